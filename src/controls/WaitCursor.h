#pragma once
// The hourglass while a window probes, adds, joins or checks for updates; restored on every way out.

#include <QApplication>

namespace vidmaro {

class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;

    // Runs f (a message, say) with the normal cursor, then shows the hourglass again.
    template <typename F> auto normalCursorFor(F &&f)
    {
        QApplication::restoreOverrideCursor();
        struct Again {
            ~Again() { QApplication::setOverrideCursor(Qt::WaitCursor); }
        } again;
        return f();
    }
};

} // namespace vidmaro

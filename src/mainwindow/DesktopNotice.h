#pragma once
// Telling the user that something has finished while they work in another window: the
// desktop's notification service, and a plain window alert where none runs.

#include <QString>
#include <functional>
#include <memory>

class QDBusConnection;
class QWidget;

namespace vidmaro {

class DesktopNotice {
public:
    virtual ~DesktopNotice() = default;
    // Hands the message to the desktop's notification service. `noService` is called later
    // on this thread when no service took it.
    virtual void notify(const QString &title, const QString &text, std::function<void()> noService) = 0;
    // Draws attention to the window without a message (a blinking task bar entry).
    virtual void alert(QWidget *window) = 0;
};

// The freedesktop notification service over the session bus (or the given bus);
// QApplication::alert as the alert.
std::unique_ptr<DesktopNotice> freedesktopNotice();
std::unique_ptr<DesktopNotice> freedesktopNotice(const QDBusConnection &bus);

// The notification, and the window alert when no service takes it.
void announce(DesktopNotice &notice, QWidget *window, const QString &title, const QString &text);

} // namespace vidmaro

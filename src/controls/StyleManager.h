#pragma once
// Window styles: the operating system's own look ("*Windows" in the style box, an empty style
// name in the settings) or one of the program's 32 named styles, each the Fusion style with a
// palette of its own (and a short style sheet where the palette alone cannot give the look).

#include <QColor>
#include <QPalette>
#include <QString>
#include <QStringList>
#include <optional>

namespace vidmaro {

class StyleManager {
public:
    // The style box entry for the operating system's look.
    static inline const QString kWindowsEntry = QStringLiteral("*Windows");
    static inline const QString kRestartMessage =
        QStringLiteral("Achtung, der *Windows FormularStil ist erst nach Neustart aktiv !");

    // The 32 style names, in alphabetical order.
    static QStringList styleNames();
    // The style used in place of a stored name the manager has no style for.
    static inline const QString kDefaultStyle = QStringLiteral("Golden Graphite");
    // The manager's error message for such a name.
    static QString unknownStyleMessage(const QString &name);
    // The stored name as it is used: itself when it is a style or empty (the system's look),
    // else the default style.
    static QString usableName(const QString &stored);
    // The style box's items: "*Windows" first, then the style names (the box is sorted).
    static QStringList boxItems();
    static bool isKnown(const QString &name);

    // The style's palette and its "scWindow" colour (the palette's window colour); nothing for
    // a name that is no style.
    static std::optional<QPalette> palette(const QString &name);
    static std::optional<QColor> windowColor(const QString &name);
    // The style sheet added to the palette; empty for most styles.
    static QString styleSheet(const QString &name);

    // Applies the style to the whole application. An empty name leaves the look as it is (the
    // operating system's look at start-up). A name that is no style is treated like the empty
    // one and gives false; the caller decides whether to say so.
    static bool apply(const QString &name);

    // What a choice in the style box does: the new style name (empty for "*Windows"), whether
    // to apply it now, and the message to show first (the restart notice for "*Windows").
    struct BoxChoice {
        QString styleName;
        bool applyNow = false;
        QString message;
    };
    static BoxChoice chooseInBox(const QString &itemText);
};

} // namespace vidmaro

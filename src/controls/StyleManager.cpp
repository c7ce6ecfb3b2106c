/*
 * Turns a style name into application colours. A fixed table pairs each name with five base
 * colours, and makePalette derives a full QPalette from them, disabled shades included. apply()
 * switches the application to the Fusion style, sets that palette and a style sheet that only some
 * names have, and repolishes widgets that carry their own style sheet. The other helpers answer
 * questions about the names for a settings box: which names exist, which stored name is usable,
 * what the box lists and what choosing an entry should do. Every lookup compares names exactly,
 * case included.
 */
#include "controls/StyleManager.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

#include <array>

namespace vidmaro {

namespace {

// The few colours that make a style; the rest of the palette is derived from them.
struct StyleColours {
    const char *name;
    QRgb window;    // "scWindow": window background
    QRgb base;      // input fields, lists, grids
    QRgb text;      // text on window and base
    QRgb button;    // buttons, headers
    QRgb highlight; // selection, focus
};

// Alphabetical, as the style box lists them.
constexpr std::array<StyleColours, 32> kStyles = {{
    {"Amakrits", 0x2b2a28, 0x1f1e1d, 0xe8e0d0, 0x3a3835, 0xd2691e},
    {"Amethyst Kamri", 0xe8e0ef, 0xffffff, 0x2a1f35, 0xd9cce6, 0x8e5fb5},
    {"Aqua Graphite", 0x3c4148, 0x2b2f34, 0xe6e9ec, 0x4a5058, 0x2fb5c8},
    {"Aqua Light Slate", 0xe4e9ee, 0xfbfcfd, 0x1d2733, 0xd3dbe3, 0x2aa0b8},
    {"Auric", 0x262626, 0x1b1b1b, 0xf0e6c8, 0x333333, 0xc9a227},
    {"Carbon", 0x1e1e1e, 0x141414, 0xdcdcdc, 0x2c2c2c, 0x5a8dd6},
    {"Charcoal Dark Slate", 0x2f343a, 0x23272b, 0xd8dde2, 0x3b4148, 0x6f8ea8},
    {"Cobalt XEMedia", 0x1d2a3f, 0x14203a, 0xe1e9f5, 0x27385a, 0x2f7be0},
    {"Cyan Dusk", 0x24343a, 0x1a272c, 0xdff3f6, 0x2f4550, 0x19b5c9},
    {"Cyan Night", 0x101c22, 0x0a1418, 0xc8eef4, 0x18303a, 0x00a8c6},
    {"Emerald Light Slate", 0xe3ebe6, 0xfbfdfb, 0x1c2a22, 0xcfdcd4, 0x2e9b5f},
    {"Glossy", 0x3a3a3a, 0x2a2a2a, 0xf2f2f2, 0x505050, 0x7a9ec2},
    {"Glow", 0x2d2d30, 0x1e1e20, 0xe6e6e6, 0x3e3e42, 0x3399ff},
    {"Golden Graphite", 0x3a3b3d, 0x2c2d2f, 0xebe5d6, 0x494a4d, 0xd4a017},
    {"Iceberg Classico", 0xe9eff5, 0xffffff, 0x1a2633, 0xd5e1ed, 0x4a90d9},
    {"Lavender Classico", 0xebe8f3, 0xffffff, 0x241f33, 0xd9d3ea, 0x7b68b5},
    {"Luna", 0xece9d8, 0xffffff, 0x000000, 0xf4f3ee, 0x316ac5},
    {"Metropolis UI Black", 0x111111, 0x000000, 0xffffff, 0x1f1f1f, 0x00aba9},
    {"Obsidian", 0x1b1d23, 0x121418, 0xc9d1d9, 0x2a2e36, 0x8a6fd1},
    {"Onyx Blue", 0x23282e, 0x181c20, 0xdfe6ee, 0x30373f, 0x3d7ab8},
    {"Ruby Graphite", 0x3a3a3c, 0x2b2b2d, 0xeee4e4, 0x48484b, 0xb0203a},
    {"Sapphire Kamri", 0xe0e8f4, 0xffffff, 0x14213d, 0xc9d7ec, 0x1f4fa8},
    {"Sky", 0xdcecf8, 0xffffff, 0x0f2d4a, 0xc3def3, 0x3a9ad9},
    {"Slate Classico", 0xe2e5e9, 0xffffff, 0x20262d, 0xcdd2d8, 0x5d7185},
    {"Smokey Quartz Kamri", 0xe5e0dc, 0xfbf9f8, 0x2e2824, 0xd6cec8, 0x8c6f5e},
    {"TabletDark", 0x2b2b2b, 0x1f1f1f, 0xf0f0f0, 0x3c3c3c, 0xe07b00},
    {"Turquoise Gray", 0xd9dedf, 0xf7f9f9, 0x1e2b2c, 0xc5cdce, 0x1aa39a},
    {"Windows10 Blue", 0x1e3f66, 0x173252, 0xffffff, 0x2a5283, 0x4aa3ff},
    {"Windows10 Dark", 0x202020, 0x1a1a1a, 0xffffff, 0x333333, 0x0078d7},
    {"Windows10 Green", 0x1e4d2b, 0x173d22, 0xf2fff5, 0x2a6038, 0x3cc36b},
    {"Windows10 Purple", 0x3b2151, 0x2e1940, 0xf7f0ff, 0x4d2c69, 0x8a4fd1},
    {"Windows10 SlateGray", 0x3f4a55, 0x323b44, 0xf2f5f8, 0x4f5b67, 0x6b8cae},
}};

// Searches the table from the start, so the first exact match wins. An unknown name gives null.
const StyleColours *find(const QString &name)
{
    for (const StyleColours &s : kStyles)
        if (name == QLatin1String(s.name))
            return &s;
    return nullptr;
}

QColor mix(const QColor &a, const QColor &b, double t)
{
    // Blends each channel linearly: t 0 gives a, t 1 gives b and t 0.5 the midpoint. Alpha stays
    // at its default, opaque.
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t);
}

bool isDark(const QColor &c)
{
    // HSL lightness below one half counts as dark.
    return c.lightnessF() < 0.5;
}

QPalette makePalette(const StyleColours &s)
{
    const QColor window(s.window), base(s.base), text(s.text), button(s.button), highlight(s.highlight);
    // The window colour alone chooses dark or light derivations for the whole palette.
    const bool dark = isDark(window);
    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, mix(base, window, 0.5));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, dark ? QColor(0xff6060) : QColor(0xc00000));
    p.setColor(QPalette::Highlight, highlight);
    // A highlight with lightness below 0.6 gets white text, a lighter one black.
    p.setColor(QPalette::HighlightedText,
               isDark(highlight) || highlight.lightnessF() < 0.6 ? Qt::white : Qt::black);
    // Dark styles use a lighter button shade for tooltips. Light ones use a fixed tooltip colour
    // with black text.
    p.setColor(QPalette::ToolTipBase, dark ? button.lighter(130) : QColor(0xffffe1));
    p.setColor(QPalette::ToolTipText, dark ? text : QColor(Qt::black));
    p.setColor(QPalette::PlaceholderText, mix(text, base, 0.5));
    p.setColor(QPalette::Link, dark ? highlight.lighter(130) : highlight.darker(120));
    p.setColor(QPalette::LinkVisited, dark ? highlight.lighter(110) : highlight.darker(150));
    // Bevel shades for Fusion's frames and sliders.
    p.setColor(QPalette::Light, button.lighter(dark ? 150 : 115));
    p.setColor(QPalette::Midlight, button.lighter(dark ? 125 : 107));
    p.setColor(QPalette::Mid, button.darker(dark ? 130 : 120));
    p.setColor(QPalette::Dark, button.darker(dark ? 170 : 150));
    p.setColor(QPalette::Shadow, dark ? QColor(Qt::black) : button.darker(300));
    // Disabled text lies 55% of the way from the text colour to the window colour, so it fades
    // toward the background in dark and light styles alike.
    const QColor disabledText = mix(text, window, 0.55);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    // Disabled input fields take the window colour.
    p.setColor(QPalette::Disabled, QPalette::Base, window);
    p.setColor(QPalette::Disabled, QPalette::Highlight, mix(highlight, window, 0.6));
    return p;
}

} // namespace

QStringList StyleManager::styleNames()
{
    QStringList names;
    // Names are listed in table order.
    for (const StyleColours &s : kStyles)
        names << QLatin1String(s.name);
    return names;
}

QString StyleManager::unknownStyleMessage(const QString &name)
{
    return QStringLiteral("FormularStil \"%1\" nicht gefunden ! Es wird der Stil \"%2\" verwendet.")
        .arg(name, kDefaultStyle);
}

QString StyleManager::usableName(const QString &stored)
{
    // An empty name passes through unchanged, and apply() treats it as no style. An unknown name
    // falls back to kDefaultStyle.
    return stored.isEmpty() || isKnown(stored) ? stored : kDefaultStyle;
}

QStringList StyleManager::boxItems()
{
    QStringList items = styleNames();
    // The extra entry is sorted in among the style names, case-insensitively.
    items.prepend(kWindowsEntry);
    items.sort(Qt::CaseInsensitive);
    return items;
}

bool StyleManager::isKnown(const QString &name)
{
    return find(name) != nullptr;
}

std::optional<QPalette> StyleManager::palette(const QString &name)
{
    if (const StyleColours *s = find(name))
        return makePalette(*s);
    return std::nullopt;
}

std::optional<QColor> StyleManager::windowColor(const QString &name)
{
    if (const StyleColours *s = find(name))
        return QColor(s->window);
    return std::nullopt;
}

QString StyleManager::styleSheet(const QString &name)
{
    // Two styles are more than colours: Glossy's buttons shine, Metropolis is flat.
    if (name == QLatin1String("Glossy"))
        return QStringLiteral(
            "QPushButton, QToolButton { border: 1px solid #1e1e1e; border-radius: 4px; padding: 3px 8px;"
            " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #7a7a7a, stop:0.5 #585858,"
            " stop:0.51 #464646, stop:1 #505050); }"
            "QPushButton:hover, QToolButton:hover { border-color: #7a9ec2; }"
            "QPushButton:pressed, QToolButton:pressed, QToolButton:checked { background: #3a3a3a; }"
            "QPushButton:disabled, QToolButton:disabled { color: #8a8a8a; background: #444444; }");
    if (name == QLatin1String("Metropolis UI Black"))
        return QStringLiteral("QPushButton, QToolButton { border: 1px solid #3a3a3a; padding: 3px 8px;"
                              " background: #1f1f1f; }"
                              "QPushButton:hover, QToolButton:hover { border-color: #00aba9; }"
                              "QPushButton:pressed, QToolButton:pressed, QToolButton:checked {"
                              " background: #00aba9; color: #000000; }"
                              "QPushButton:disabled, QToolButton:disabled { color: #6a6a6a; }");
    // All other styles rely on the palette alone. The empty sheet also clears a sheet set by a
    // previous style when apply() sets it.
    return {};
}

bool StyleManager::apply(const QString &name)
{
    // An empty name changes nothing and still counts as success.
    if (name.isEmpty())
        return true;
    const StyleColours *s = find(name);
    // An unknown name fails before anything is touched.
    if (!s)
        return false;
    // Styles are a matter of widgets; a program without them has nothing to style.
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app)
        return false;
    // Fusion draws with the palette roles set here. It is created only when another style is
    // active, so repeated applies keep the current style object.
    if (QApplication::style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0)
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(makePalette(*s));
    app->setStyleSheet(styleSheet(name));
    // A widget with a style sheet of its own keeps the palette it was polished with; polished
    // again it takes the new one (else a light style's text would stand on the old dark base).
    for (QWidget *w : QApplication::allWidgets())
        if (!w->styleSheet().isEmpty())
            w->setStyleSheet(w->styleSheet());
    return true;
}

StyleManager::BoxChoice StyleManager::chooseInBox(const QString &itemText)
{
    BoxChoice choice;
    if (itemText == kWindowsEntry) {
        // The system's look cannot be restored on the fly; it comes with the next start.
        choice.message = kRestartMessage;
        return choice;
    }
    // Any other entry is taken as a style name to apply at once, with no check against the table
    // here; apply() reports whether the name was known.
    choice.styleName = itemText;
    choice.applyNow = true;
    return choice;
}

} // namespace vidmaro

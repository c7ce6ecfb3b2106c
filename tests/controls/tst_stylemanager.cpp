// Window styles: the names offered, one distinct look per name, the "scWindow" colour and the
// style box's rule for "*Windows".

#include "controls/StyleManager.h"

#include <QApplication>
#include <QPushButton>
#include <QSet>
#include <QStyle>
#include <QtTest>

using vidmaro::StyleManager;

namespace {
// The colours that tell two styles apart at a glance.
QString signature(const QPalette &p)
{
    // Each colour's name() gives a "#rrggbb" text, so two palettes produce the same signature only
    // when all five active colours match.
    QStringList parts;
    for (const auto role :
         {QPalette::Window, QPalette::Base, QPalette::WindowText, QPalette::Button, QPalette::Highlight})
        parts << p.color(QPalette::Active, role).name();
    return parts.join(u',');
}
} // namespace

class TestStyleManager : public QObject {
    Q_OBJECT

private slots:
    void names()
    {
        const QStringList expected = {"Amakrits",
                                      "Amethyst Kamri",
                                      "Aqua Graphite",
                                      "Aqua Light Slate",
                                      "Auric",
                                      "Carbon",
                                      "Charcoal Dark Slate",
                                      "Cobalt XEMedia",
                                      "Cyan Dusk",
                                      "Cyan Night",
                                      "Emerald Light Slate",
                                      "Glossy",
                                      "Glow",
                                      "Golden Graphite",
                                      "Iceberg Classico",
                                      "Lavender Classico",
                                      "Luna",
                                      "Metropolis UI Black",
                                      "Obsidian",
                                      "Onyx Blue",
                                      "Ruby Graphite",
                                      "Sapphire Kamri",
                                      "Sky",
                                      "Slate Classico",
                                      "Smokey Quartz Kamri",
                                      "TabletDark",
                                      "Turquoise Gray",
                                      "Windows10 Blue",
                                      "Windows10 Dark",
                                      "Windows10 Green",
                                      "Windows10 Purple",
                                      "Windows10 SlateGray"};
        // QCOMPARE on string lists also checks order, so styleNames() must return exactly these 32
        // names, in this sorted order.
        QCOMPARE(StyleManager::styleNames(), expected);
        const QStringList box = StyleManager::boxItems();
        // The 33 box items are the 32 style names plus "*Windows", which comes first; the plain
        // name "Windows" is not offered.
        QCOMPARE(box.size(), 33);
        QCOMPARE(box.first(), QStringLiteral("*Windows"));
        QVERIFY(!box.contains("Windows"));
        for (const QString &name : expected)
            QVERIFY(StyleManager::isKnown(name));
        // "*Windows" is a box item but not a style, so isKnown rejects it; the lookup is
        // case-sensitive, so "glow" fails even though "Glow" exists.
        QVERIFY(!StyleManager::isKnown("*Windows"));
        QVERIFY(!StyleManager::isKnown(""));
        QVERIFY(!StyleManager::isKnown("glow")); // names are exact, as stored
    }

    void distinctPalettes()
    {
        QSet<QString> signatures;
        QSet<QRgb> windowColours;
        for (const QString &name : StyleManager::styleNames()) {
            // Every offered name must yield both a palette and a window colour; the name is passed
            // to the message so that a failure shows which style broke.
            const auto palette = StyleManager::palette(name);
            QVERIFY2(palette.has_value(), qPrintable(name));
            signatures.insert(signature(*palette));
            // "scWindow" is the palette's window colour.
            const auto scWindow = StyleManager::windowColor(name);
            QVERIFY(scWindow.has_value());
            QVERIFY(scWindow->isValid());
            // windowColor must equal the Window colour of the same style's palette, so callers can
            // use either one.
            QCOMPARE(*scWindow, palette->color(QPalette::Window));
            windowColours.insert(scWindow->rgb());
            // Text must stay readable on its background, enabled and disabled.
            const auto contrast = [](const QColor &a, const QColor &b) {
                // Contrast is the absolute difference of HSL lightness, which runs from 0 to 1:
                // black text on white gives 1.0, and each style must exceed 0.5.
                return qAbs(a.lightnessF() - b.lightnessF());
            };
            QVERIFY2(contrast(palette->color(QPalette::WindowText), palette->color(QPalette::Window)) > 0.5,
                     qPrintable(name));
            QVERIFY2(contrast(palette->color(QPalette::Text), palette->color(QPalette::Base)) > 0.5,
                     qPrintable(name));
            // Disabled button text must differ from active button text, so a disabled button looks
            // different from an enabled one.
            QVERIFY2(palette->color(QPalette::Disabled, QPalette::ButtonText) !=
                         palette->color(QPalette::Active, QPalette::ButtonText),
                     qPrintable(name));
        }
        // There are 32 names, so 32 distinct signatures and 32 distinct window RGB values mean no
        // two styles share either.
        QCOMPARE(signatures.size(), 32);
        QCOMPARE(windowColours.size(), 32);
        // Unknown and empty names give empty results rather than a default palette.
        QVERIFY(!StyleManager::palette("Nebel").has_value());
        QVERIFY(!StyleManager::windowColor("Nebel").has_value());
        QVERIFY(!StyleManager::windowColor("").has_value());
    }

    void applyStyle()
    {
        // A known name returns true, switches the application to the Fusion style and installs
        // that style's palette.
        QVERIFY(StyleManager::apply("Golden Graphite"));
        QCOMPARE(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
        QCOMPARE(QApplication::palette().color(QPalette::Window),
                 *StyleManager::windowColor("Golden Graphite"));
        // A widget created after apply picks up the application palette, so its Button colour is
        // the style's own.
        QPushButton button;
        QCOMPARE(button.palette().color(QPalette::Button),
                 StyleManager::palette("Golden Graphite")->color(QPalette::Button));

        // Glossy installs a style sheet and Sky has none, so applying Sky after Glossy must clear
        // the earlier sheet.
        QVERIFY(StyleManager::apply("Glossy"));
        QVERIFY(!qApp->styleSheet().isEmpty());
        QVERIFY(StyleManager::apply("Sky"));
        QVERIFY(qApp->styleSheet().isEmpty()); // the sheet of the style before does not stay
        QCOMPARE(QApplication::palette().color(QPalette::Window), *StyleManager::windowColor("Sky"));

        // An unknown name changes nothing; an empty one keeps the look as it is.
        QVERIFY(!StyleManager::apply("Nebel"));
        // The unknown name returned false, so the palette is still Sky's.
        QCOMPARE(QApplication::palette().color(QPalette::Window), *StyleManager::windowColor("Sky"));
        // An empty name counts as success (true) but changes nothing.
        QVERIFY(StyleManager::apply(""));
        QCOMPARE(QApplication::palette().color(QPalette::Window), *StyleManager::windowColor("Sky"));
    }

    void boxChoice_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("styleName");
        QTest::addColumn<bool>("applyNow");
        QTest::addColumn<QString>("message");
        // Choosing "*Windows" selects no style, applies nothing at once and returns a restart
        // notice; any real style name is applied at once with no message.
        QTest::newRow("windows") << "*Windows"
                                 << "" << false
                                 << "Achtung, der *Windows FormularStil ist erst nach Neustart aktiv !";
        QTest::newRow("style") << "Carbon"
                               << "Carbon" << true << "";
        QTest::newRow("another style") << "Windows10 Dark"
                                       << "Windows10 Dark" << true << "";
    }

    void boxChoice()
    {
        QFETCH(QString, item);
        QFETCH(QString, styleName);
        QFETCH(bool, applyNow);
        QFETCH(QString, message);
        // chooseInBox only turns a box item into a decision; it does not apply anything itself.
        const StyleManager::BoxChoice choice = StyleManager::chooseInBox(item);
        QCOMPARE(choice.styleName, styleName);
        QCOMPARE(choice.applyNow, applyNow);
        QCOMPARE(choice.message, message);
    }
};

QTEST_MAIN(TestStyleManager)
#include "tst_stylemanager.moc"

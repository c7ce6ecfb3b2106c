// Every window style, and the system's look, with the main window and the edit window shown:
// the header texts of the job grid and of the cut list, and the format button's picture, stand
// out from their background. Each style is applied after a style of the opposite brightness, so
// colours left over from the style before show up. With VIDMARO_STYLE_SHOTS set to a folder, the
// pictures of both windows are saved there to be looked at.

#include "ScriptedPrompt.h"
#include "app/Startup.h"
#include "controls/StyleManager.h"
#include "editwindow/TfrmOption.h"
#include "mainwindow/TfrmConverter.h"

#include <QApplication>
#include <QDir>
#include <QHash>
#include <QStyle>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>
#include <cmath>

using namespace vidmaro;

namespace {

double luminance(QRgb c)
{
    const auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast of what is drawn in an area against the area's background: the most common
// colour is the background, the pixel standing out most from it the text or picture.
double drawnContrast(const QImage &img, const QRect &area)
{
    const QRect r = area.intersected(img.rect());
    QHash<QRgb, int> counts;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            ++counts[img.pixel(x, y) | 0xff000000u];
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    double best = 1.0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        best = std::max(best, contrast(it.key(), background));
    return best;
}

QRect inWindow(QWidget *window, QWidget *child, const QRect &rect)
{
    return QRect(child->mapTo(window, rect.topLeft()), rect.size());
}

} // namespace

class TestStyleSweep : public QObject {
    Q_OBJECT

private slots:
    void everyStyleReadable()
    {
        QTemporaryDir dir;
        ScriptedPrompt prompt;
        StartupOptions options;
        options.programFolder = QDir::toNativeSeparators(dir.path()) + QDir::separator();
        options.settingsBaseName = QStringLiteral("Vidmaro");
        options.showMainWindow = false;
        Startup startup(prompt, options);
        TfrmConverter *main = startup.mainWindow();
        TfrmOption *edit = startup.ctx.windows.optionForm;
        main->resize(1000, 740);
        main->show();
        edit->show();
        QVERIFY(QTest::qWaitForWindowExposed(main));
        QVERIFY(QTest::qWaitForWindowExposed(edit));
        const QString shots = qEnvironmentVariable("VIDMARO_STYLE_SHOTS");
        if (!shots.isEmpty())
            QDir().mkpath(shots);

        const QPalette systemPalette = QApplication::style()->standardPalette();
        QStringList looks = StyleManager::styleNames();
        looks.prepend(StyleManager::kWindowsEntry);
        QStringList unreadable;
        for (const QString &look : looks) {
            const bool system = look == StyleManager::kWindowsEntry;
            const QColor window =
                system ? systemPalette.color(QPalette::Window) : *StyleManager::windowColor(look);
            // First a style of the other brightness, then the one looked at.
            StyleManager::apply(window.lightnessF() < 0.5 ? QStringLiteral("Luna")
                                                          : QStringLiteral("Carbon"));
            QCoreApplication::processEvents();
            if (system) {
                // As after a restart: every widget polished in the system's colours.
                qApp->setStyleSheet(QString());
                QApplication::setPalette(systemPalette);
                for (QWidget *w : QApplication::allWidgets())
                    if (!w->styleSheet().isEmpty())
                        w->setStyleSheet(w->styleSheet());
            } else {
                QVERIFY(StyleManager::apply(look));
            }
            QCoreApplication::processEvents();

            const QImage mainShot = main->grab().toImage();
            const QImage editShot = edit->grab().toImage();
            if (!shots.isEmpty()) {
                QString name = look;
                name.replace(QLatin1Char(' '), QLatin1Char('_')).remove(QLatin1Char('*'));
                mainShot.save(shots + QStringLiteral("/main_") + name + QStringLiteral(".png"));
                editShot.save(shots + QStringLiteral("/edit_") + name + QStringLiteral(".png"));
            }
            QTableWidget *jobs = main->Convert_Grid;
            QTableWidget *cuts = edit->CutList_StringGrid;
            const struct {
                const char *what;
                double value;
            } checks[] = {
                {"job grid header",
                 drawnContrast(mainShot,
                               inWindow(main, jobs->viewport(), jobs->visualItemRect(jobs->item(0, 1))))},
                {"format button picture",
                 drawnContrast(mainShot, inWindow(main, main->Format_BitBtn,
                                                  main->Format_BitBtn->rect().adjusted(4, 4, -4, -4)))},
                {"cut list header",
                 drawnContrast(editShot,
                               inWindow(edit, cuts->viewport(), cuts->visualItemRect(cuts->item(0, 1))))},
            };
            // Lists with a style sheet of their own take the style's colours as well.
            const QPalette app = QApplication::palette();
            for (QWidget *list : {static_cast<QWidget *>(cuts), static_cast<QWidget *>(main->lvfiles)})
                if (list->palette().color(QPalette::Base) != app.color(QPalette::Base) ||
                    list->palette().color(QPalette::Text) != app.color(QPalette::Text))
                    unreadable << QStringLiteral("%1: %2 keeps other colours")
                                      .arg(look, list == cuts ? QStringLiteral("cut list")
                                                              : QStringLiteral("task list"));
            for (const auto &c : checks)
                if (c.value < 3.0)
                    unreadable << QStringLiteral("%1: %2 %3")
                                      .arg(look, QLatin1String(c.what))
                                      .arg(c.value, 0, 'f', 2);
        }
        QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join(QStringLiteral("; "))));
        edit->hide();
        main->hide();
    }
};

QTEST_MAIN(TestStyleSweep)
#include "tst_stylesweep.moc"

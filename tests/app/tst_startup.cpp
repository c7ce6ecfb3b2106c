// Program start: style before the windows, the windows in their order, the first start without
// a settings file and what the end of the program leaves in the settings file.

#include "ScriptedPrompt.h"
#include "app/Startup.h"
#include "common/IniFile.h"
#include "controls/StyleManager.h"
#include "editwindow/TfrmOption.h"
#include "helpwindows/THelpForm.h"
#include "helpwindows/TPicture_Form.h"
#include "logwindow/TLogForm.h"
#include "mainwindow/TfrmConverter.h"
#include "params/FormatPresets.h"
#include "params/TParam_Form.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

using namespace vidmaro;

namespace {

QString folderOf(const QTemporaryDir &dir)
{
    return QDir::toNativeSeparators(dir.path()) + QDir::separator();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The windows the main window owns as dialogs, in the order they were given to it.
QList<QWidget *> ownedWindows(TfrmConverter *main)
{
    QList<QWidget *> out;
    for (QObject *child : main->children()) {
        auto *dialog = qobject_cast<QDialog *>(child);
        if (dialog && !qobject_cast<QFileDialog *>(dialog))
            out << dialog;
    }
    return out;
}

} // namespace

class TestStartup : public QObject {
    Q_OBJECT

private slots:
    void paths()
    {
        QVERIFY(executableFolder().endsWith(QDir::separator()));
        QCOMPARE(executableFolder(),
                 QDir::toNativeSeparators(QCoreApplication::applicationDirPath()) + QDir::separator());
        QCOMPARE(settingsFilePath("/opt/v/", "Vidmaro"), QStringLiteral("/opt/v/Vidmaro.ini"));
        // The settings file is named after the executable when start-up is not told otherwise.
        QTemporaryDir dir;
        ScriptedPrompt prompt;
        StartupOptions options;
        options.programFolder = dir.path(); // without the separator: start-up adds it
        options.showMainWindow = false;
        Startup s(prompt, options);
        QCOMPARE(s.values.programFolder, folderOf(dir));
        QCOMPARE(s.values.settingsFile,
                 folderOf(dir) + QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName() +
                     ".ini");
    }

    void firstStart()
    {
        QTemporaryDir dir;
        ScriptedPrompt prompt;
        StartupOptions options;
        options.programFolder = folderOf(dir);
        options.settingsBaseName = QStringLiteral("Vidmaro");
        const QString ini = folderOf(dir) + "Vidmaro.ini";
        {
            Startup s(prompt, options);
            TfrmConverter *w = s.mainWindow();
            QVERIFY(w);

            // The Glow look applied while the style box shows the main window's default.
            QCOMPARE(s.startupStyle, QStringLiteral("Glow"));
            QVERIFY(s.startupStyleApplied);
            QCOMPARE(QApplication::palette().color(QPalette::Window), *StyleManager::windowColor("Glow"));
            QCOMPARE(w->Style_ComboBox->currentText(), QStringLiteral("Golden Graphite"));
            QCOMPARE(s.values.styleName, QStringLiteral("Golden Graphite"));

            // Windows in their order, each reachable through the context.
            const QList<QWidget *> owned = ownedWindows(w);
            QCOMPARE(owned.size(), 5);
            QCOMPARE(owned[0], static_cast<QWidget *>(s.ctx.windows.paramForm));
            QCOMPARE(owned[1], static_cast<QWidget *>(s.ctx.windows.optionForm));
            QCOMPARE(owned[2], static_cast<QWidget *>(s.ctx.windows.logForm));
            QCOMPARE(owned[3], static_cast<QWidget *>(s.ctx.windows.pictureForm));
            QCOMPARE(owned[4], static_cast<QWidget *>(s.ctx.windows.helpForm));
            QVERIFY(qobject_cast<TParam_Form *>(owned[0]));
            QVERIFY(qobject_cast<TfrmOption *>(owned[1]));
            QVERIFY(qobject_cast<TLogForm *>(owned[2]));
            QVERIFY(qobject_cast<TPicture_Form *>(owned[3]));
            QVERIFY(qobject_cast<THelpForm *>(owned[4]));
            QCOMPARE(s.ctx.windows.converter, w);
            for (QWidget *other : owned)
                QVERIFY(!other->isVisible());

            // Main window from the defaults.
            QVERIFY(w->isVisible());
            QCOMPARE(w->pos(), QPoint(10, 10));
            QCOMPARE(w->size(), QSize(1000, 740));
            QCOMPARE(w->edtOutPath_Dir->text(), folderOf(dir));
            QCOMPARE(w->OutFormat_AdvEdit->text(), QStringLiteral("HD 720p 1280x720   H.264/AAC"));
            QCOMPARE(s.values.presetFormatIndex, 1);
            QCOMPARE(s.values.presetSizeIndex, 3);
            QCOMPARE(QDir(w->Opendialog1->directory()), QDir(folderOf(dir)));

            // The first activation starts the start-up timer once and fetches the range bar colour.
            QVERIFY(s.values.startupGuard);
            QVERIFY(s.values.FirstActivation);
            QVERIFY(!w->Timer1.isActive());
            w->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(w));
            QVERIFY(!s.values.FirstActivation);
            QVERIFY(w->Timer1.isActive());
            QCOMPARE(w->Timer1.interval(), 1000);
            QCOMPARE(s.values.RangeBarColor, *StyleManager::windowColor("Golden Graphite"));
            // A second later the last preset choice (1, 3) is applied again.
            QCOMPARE(w->OutFormat_AdvEdit->text(), QStringLiteral("HD 720p 1280x720   H.264/AAC"));
            QTRY_VERIFY_WITH_TIMEOUT(!w->Timer1.isActive(), 3000);
            QCOMPARE(w->OutFormat_AdvEdit->text(), presetFormatText(1, 3));
            QCOMPARE(s.values.presetFormatIndex, 1);
            QCOMPARE(s.values.presetSizeIndex, 3);
            // The main window's section is written at the end only.
            QVERIFY(!IniFile(ini).hasSection("Frm"));

            w->close();
            QVERIFY(!w->isVisible());
        }
        QVERIFY(prompt.shown.isEmpty());

        const IniFile file(ini);
        QVERIFY(file.hasSection("Frm"));
        QCOMPARE(file.readString("Frm", "Style", ""), QStringLiteral("Golden Graphite"));
        QCOMPARE(file.readInteger("Frm", "Top", -1), 10);
        QCOMPARE(file.readInteger("Frm", "Left", -1), 10);
        QCOMPARE(file.readInteger("Frm", "Width", -1), 1000);
        QCOMPARE(file.readInteger("Frm", "Height", -1), 740);
        QCOMPARE(file.readString("Frm", "OutPath", ""), folderOf(dir));
        QCOMPARE(file.readString("Frm", "OutFormat", ""), presetFormatText(1, 3));
        QCOMPARE(file.readInteger("Frm", "OutFormatIndex", -1), 1);
        QCOMPARE(file.readInteger("Frm", "OutSizeIndex", -1), 3);
        // The preset choice wrote the parameter window's section as well.
        QVERIFY(file.hasSection("ParamFrm"));
        // The dialogs were not used: their folders are kept as read (the program folder by
        // default), never written empty.
        QVERIFY(file.hasKey("Frm", "OpenDir1"));
        QCOMPARE(file.readString("Frm", "OpenDir1", "x"), folderOf(dir));
        QCOMPARE(file.readString("Frm", "OpenDir2", "x"), folderOf(dir));

        // The next start applies the stored style.
        ScriptedPrompt prompt2;
        Startup again(prompt2, options);
        QCOMPARE(again.startupStyle, QStringLiteral("Golden Graphite"));
        QCOMPARE(QApplication::palette().color(QPalette::Window),
                 *StyleManager::windowColor("Golden Graphite"));
        // An empty stored folder gives the system's default folder to the video dialog.
        QVERIFY(again.mainWindow()->Opendialog1->directory().exists());
    }

    // The edit window's option records reach the main window's output folder, overwrite box and
    // hidden option label through the link start-up sets.
    void editWindowLinkedToMainWindow()
    {
        QTemporaryDir dir;
        ScriptedPrompt prompt;
        StartupOptions options;
        options.programFolder = folderOf(dir);
        options.settingsBaseName = QStringLiteral("Vidmaro");
        options.showMainWindow = false;
        Startup s(prompt, options);
        TfrmConverter *w = s.mainWindow();
        TfrmOption *edit = s.ctx.windows.optionForm;
        const QString out = folderOf(dir) + QStringLiteral("out dir/");
        QVERIFY(QDir().mkpath(out));
        w->edtOutPath_Dir->setText(out);
        QFile existing(out + QStringLiteral("_New.mp4"));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.close();

        w->Overwrite_CheckBox->setChecked(false);
        const TInputOptions in = edit->InputOptions();
        const TOutputOptions rec = edit->OutputOptions();
        QCOMPARE(rec.FileName, out + QStringLiteral("_New1.mp4"));
        QCOMPARE(edit->outputfile, rec.FileName);
        QCOMPARE(w->Param_Label->text(), QString::fromUtf8(in.Options + rec.Options));
        w->Overwrite_CheckBox->setChecked(true);
        QCOMPARE(edit->OutputOptions().FileName, out + QStringLiteral("_New.mp4"));
    }

    void storedSettings()
    {
        QTemporaryDir dir;
        const QString ini = folderOf(dir) + "Vidmaro.ini";
        writeFile(ini, "[Frm]\r\nTop=40\r\nLeft=30\r\nWidth=1100\r\nHeight=650\r\nOutPath=/srv/out/\r\n"
                       "OutFormat=DVD\r\nOutFormatIndex=4\r\nOutSizeIndex=2\r\nStyle=Sky\r\n");
        ScriptedPrompt prompt;
        StartupOptions options;
        options.programFolder = folderOf(dir);
        options.settingsBaseName = QStringLiteral("Vidmaro");
        Startup s(prompt, options);
        TfrmConverter *w = s.mainWindow();
        QCOMPARE(s.startupStyle, QStringLiteral("Sky"));
        QCOMPARE(QApplication::palette().color(QPalette::Window), *StyleManager::windowColor("Sky"));
        QCOMPARE(w->pos(), QPoint(30, 40));
        QCOMPARE(w->size(), QSize(1100, 650));
        QCOMPARE(w->edtOutPath_Dir->text(), QStringLiteral("/srv/out/"));
        QCOMPARE(w->OutFormat_AdvEdit->text(), QStringLiteral("DVD"));
        QCOMPARE(s.values.presetFormatIndex, 4);
        QCOMPARE(s.values.presetSizeIndex, 2);
        QCOMPARE(w->Style_ComboBox->currentText(), QStringLiteral("Sky"));
    }

    void styleNameVariants_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("boxText");
        // "Style=" after "*Windows" was chosen: no style, the box shows "*Windows".
        QTest::newRow("windows look") << QByteArray("Style=\n") << "*Windows";
    }

    void styleNameVariants()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, boxText);
        QTemporaryDir dir;
        const QString ini = folderOf(dir) + "Vidmaro.ini";
        writeFile(ini, "[Frm]\n" + stored);
        // A known look before the start, which must stay.
        StyleManager::apply("Carbon");
        ScriptedPrompt prompt;
        StartupOptions options;
        options.programFolder = folderOf(dir);
        options.settingsBaseName = QStringLiteral("Vidmaro");
        const QString storedName = QString::fromUtf8(stored.mid(6).trimmed());
        {
            Startup s(prompt, options);
            TfrmConverter *w = s.mainWindow();
            // The look before the start stays in both cases.
            QVERIFY(!s.startupStyleApplied);
            QCOMPARE(QApplication::palette().color(QPalette::Window), *StyleManager::windowColor("Carbon"));
            QCOMPARE(w->Style_ComboBox->currentText(), boxText);
            const QColor before = s.values.RangeBarColor;
            w->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(w));
            QCOMPARE(s.values.RangeBarColor, before);
            w->close();
        }
        QVERIFY(prompt.shown.isEmpty());
        // The name goes back as it was read.
        QCOMPARE(IniFile(ini).readString("Frm", "Style", "x"), storedName);
    }

    // A stored name no style has: the style manager's error once, then the default style,
    // which is also what the settings get back.
    void unknownStyleName()
    {
        QTemporaryDir dir;
        const QString ini = folderOf(dir) + "Vidmaro.ini";
        writeFile(ini, "[Frm]\nStyle=Nebel\n");
        StyleManager::apply("Carbon");
        ScriptedPrompt prompt;
        StartupOptions options;
        options.programFolder = folderOf(dir);
        options.settingsBaseName = QStringLiteral("Vidmaro");
        {
            Startup s(prompt, options);
            TfrmConverter *w = s.mainWindow();
            QCOMPARE(prompt.texts(), QStringList{StyleManager::unknownStyleMessage("Nebel")});
            QCOMPARE(prompt.shown[0].kind, ScriptedPrompt::Warning);
            QVERIFY(prompt.shown[0].text.contains("Nebel"));
            QVERIFY(s.startupStyleApplied);
            QCOMPARE(QApplication::palette().color(QPalette::Window),
                     *StyleManager::windowColor(StyleManager::kDefaultStyle));
            QCOMPARE(w->Style_ComboBox->currentText(), StyleManager::kDefaultStyle);
            w->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(w));
            QCOMPARE(s.values.RangeBarColor, *StyleManager::windowColor(StyleManager::kDefaultStyle));
            w->close();
        }
        QCOMPARE(prompt.shown.size(), 1);
        QCOMPARE(IniFile(ini).readString("Frm", "Style", "x"), StyleManager::kDefaultStyle);
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"

// The output parameter window: controls, defaults, speed, task count, first-time note, format
// text for the main window, chosen stream parameters, log button.

#include "ScriptedPrompt.h"
#include "common/ProgramValues.h"
#include "engine/TFFLogger.h"
#include "logwindow/TLogForm.h"
#include "params/ParamRadioGroup.h"
#include "params/TParam_Form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace vidmaro;

namespace {

// Each test builds its own fixture, so the settings file lies in a fresh temporary directory and
// starts out missing. This gives the window's defaults and its first-time note.
struct Fixture {
    QTemporaryDir dir;
    ProgramValues values;
    ScriptedPrompt prompt;
    // Members are built in declaration order, so the context is declared after values and prompt
    // and receives objects that already exist.
    AppContext ctx{values, prompt, {}};
    // The body runs after all members are built, so the settings path is set before any window
    // reads it.
    Fixture() { values.settingsFile = dir.filePath(QStringLiteral("Vidmaro.ini")); }
};

// The exact notice the window shows through the prompt on its first show while its settings still
// mark it new.
const QString firstTimeNote = QStringLiteral(
    "Die Einstellungen in diesen Formular sind für erfahrene Video Bearbeiter vorgesehen !\n"
    "Für einfaches konvertieren/verbinden reicht es, das Videoformat im Hauptformular auszuwählen.");

// Radio buttons take clicks on their indicator and text only, not on empty column space.
QPoint onIndicator(QWidget *b)
{
    // Six pixels from the left edge at half height lands on the round indicator.
    return QPoint(6, b->height() / 2);
}

} // namespace

class TestParamForm : public QObject {
    Q_OBJECT
private slots:
    void controlsAndItems();
    void defaultsWithoutSettings();
    void speed_data();
    void speed();
    void rightClickResetsSpeed();
    void taskCountLimitedByProcessors();
    void firstTimeNoteOnce();
    void formatTextWhileVisible_data();
    void formatTextWhileVisible();
    void noFormatTextWhileHidden();
    void volumeField();
    void choicesRoundTrip();
    void escapeCloses();
    void logButtonOpensLogWindow();
    void settingsItemNumbersBeyondLastItem();
    void settingsWrittenOnClose();
    void settingsReadAgainKeepsVolume();
    void screenshot();
};

// The list order checked here fixes the item numbers that the other tests and the stored settings
// use. For example, format 8 is MP4, frame size 7 is 320x240, and video codec 4 is QSV.
void TestParamForm::controlsAndItems()
{
    Fixture f;
    TParam_Form w(f.ctx);
    QCOMPARE(w.windowTitle(), QStringLiteral("Video Ausgabeparameter"));
    QCOMPARE(w.grpFormats->title(), QStringLiteral(" Output Formats "));
    QCOMPARE(w.grpFormats->items(), QStringList({"VCD", "DVD", "3GP", "AVI",  "FLV",  "iPod", "MKV", "MOV",
                                                 "MP4", "OGG", "PSP", "RM10", "RM20", "SWF",  "WMV", "WebM",
                                                 "M1V", "M2V", "AAC", "AC3",  "MP2",  "MP3",  "WAV", "WMA"}));
    QCOMPARE(w.grpNorm->items(), QStringList({"Quelle", "PAL", "NTSC"}));
    QCOMPARE(w.grpAspectRatio->items(), QStringList({"Quelle", "4:3", "16:9", "37:20", "47:20"}));
    QStringList sizes;
    for (int i = 0; i < w.cboFrameSize->count(); ++i)
        sizes << w.cboFrameSize->itemText(i);
    QCOMPARE(sizes, QStringList({"Quelle", "2560x2048 - qXGa", "1920x1080 - FullHD", "1280x960   - HD",
                                 "1280x720   - HD", "720x576 - DVD", "640x480 - TV", "320x240 - Mobile"}));
    QCOMPARE(w.grpFrameRate->items(),
             QStringList({"Quelle", "10", "12", "15", "24", "25", "30", "50", "60"}));
    QCOMPARE(w.grpAudioChannels->items(), QStringList({"Quelle", "Mono", "Stereo", "Ohne"}));
    QCOMPARE(w.grpAudioSampleRate->items(), QStringList({"Quelle", "8000", "11025", "22050", "44100"}));
    QCOMPARE(w.grpVideoCodec->items(), QStringList({"Quelle", "DivX", "XviD", "H264", "QSV"}));
    QCOMPARE(w.grpAudioCodec->items(), QStringList({"Quelle", "AAC", "AC3", "FLAC", "MP3"}));
    QCOMPARE(w.grpPriority->items(), QStringList({"Leerlauf", "Niedrig", "Gering", "Normal"}));
    QStringList videoRates, audioRates;
    for (int i = 0; i < w.edtVideoBitRate->count(); ++i)
        videoRates << w.edtVideoBitRate->itemText(i);
    for (int i = 0; i < w.edtAudioBitRate->count(); ++i)
        audioRates << w.edtAudioBitRate->itemText(i);
    QCOMPARE(videoRates,
             QStringList({"512", "768", "1024", "1536", "2048", "2560", "3072", "4096", "8192", "16384"}));
    QCOMPARE(audioRates, QStringList({"96", "128", "192"}));
    // Both bit rate combos are editable, so texts outside the lists, such as "777", "abc" or an
    // empty one, can be held.
    QVERIFY(w.edtVideoBitRate->isEditable());
    QVERIFY(w.edtAudioBitRate->isEditable());
    // The range -9 to 15 matches the speed factors 0.1 to 4 of the speed text rule.
    QCOMPARE(w.Speed_AdvTrackBar->minimum(), -9);
    QCOMPARE(w.Speed_AdvTrackBar->maximum(), 15);
    QCOMPARE(w.chkAudioVolume->text(), QStringLiteral("Volume"));
    QCOMPARE(w.edtAudioVolume->toolTip(), QStringLiteral("256=normal"));
    QCOMPARE(w.Speed_AdvTrackBar->toolTip(), QStringLiteral("Speed schnell < 0, langsam > 0"));
    QCOMPARE(w.chkThreadMode->text(), QStringLiteral("Thread Modus"));
    QCOMPARE(w.TaskCount_SpinEdit->toolTip(),
             QStringLiteral("Anzahl gleichzeitig zu bearbeitender Video, CPU abhängig."));
    QCOMPARE(w.Button1->text(), QStringLiteral("LogForm"));
    QCOMPARE(w.Button1->toolTip(), QStringLiteral("Show Logform"));
    QCOMPARE(w.btnOk->text(), QStringLiteral("OK"));
    // OK is the default button, so Enter in the dialog triggers it.
    QVERIFY(w.btnOk->isDefault());
}

void TestParamForm::defaultsWithoutSettings()
{
    Fixture f;
    TParam_Form w(f.ctx);
    // Without a settings file the window sits at 100,100 and stays marked new until first shown.
    QCOMPARE(w.pos(), QPoint(100, 100));
    QCOMPARE(w.grpFormats->itemIndex(), 8);
    QCOMPARE(w.grpNorm->itemIndex(), 1);
    QCOMPARE(w.grpAspectRatio->itemIndex(), 0);
    QCOMPARE(w.cboFrameSize->currentIndex(), 0);
    QCOMPARE(w.grpFrameRate->itemIndex(), 0);
    QVERIFY(!w.chkAudioVolume->isChecked());
    QCOMPARE(w.edtAudioVolume->text(), QStringLiteral("256"));
    QVERIFY(!w.edtAudioVolume->isEnabled());
    QCOMPARE(w.grpAudioChannels->itemIndex(), 0);
    QCOMPARE(w.grpAudioSampleRate->itemIndex(), 0);
    QCOMPARE(w.grpVideoCodec->itemIndex(), 0);
    QCOMPARE(w.grpAudioCodec->itemIndex(), 0);
    QCOMPARE(w.edtVideoBitRate->currentText(), QStringLiteral("2048"));
    QCOMPARE(w.edtAudioBitRate->currentText(), QStringLiteral("128"));
    QCOMPARE(w.Speed_AdvTrackBar->value(), 0);
    QCOMPARE(w.Label1->text(), QStringLiteral("Videospeed: 1 = Original"));
    QCOMPARE(w.chkSpeedAudio->text(), QStringLiteral("Ton anpassen"));
    QVERIFY(!w.chkSpeedAudio->isChecked());
    QCOMPARE(w.chkKeepMetadata->text(), QStringLiteral("Metadaten übernehmen"));
    QVERIFY(w.chkKeepMetadata->isChecked());
    QCOMPARE(w.grpAudioTracks->title(), QStringLiteral(" Tonspuren "));
    QCOMPARE(w.grpAudioTracks->items(), QStringList({"erste", "alle"}));
    QCOMPARE(w.grpAudioTracks->itemIndex(), 1);
    QCOMPARE(w.grpSubtitles->title(), QStringLiteral(" Untertitel "));
    QCOMPARE(w.grpSubtitles->items(), QStringList({"ohne", "übernehmen", "einbrennen"}));
    QCOMPARE(w.grpSubtitles->itemIndex(), 1);
    QVERIFY(w.chkThreadMode->isChecked());
    QCOMPARE(w.TaskCount_SpinEdit->value(), 1);
    QCOMPARE(w.grpPriority->itemIndex(), 3);
    QVERIFY(w.isNew());
    // Building the window already writes the factor "1" into the shared program values.
    QCOMPARE(f.values.speedFactor, QStringLiteral("1"));
    // The untouched window's choices equal a default ParamChoices, which ties the widget defaults
    // to the rule defaults.
    QCOMPARE(w.choices(), ParamChoices());
}

void TestParamForm::speed_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("factor");
    QTest::addColumn<QString>("label");
    QTest::newRow("-3") << -3 << "0.7"
                        << "Videospeed: Original*0.7 = schneller";
    QTest::newRow("2") << 2 << "1.4"
                       << "Videospeed: Original*1.4 = langsamer";
    QTest::newRow("15") << 15 << "4"
                        << "Videospeed: Original*4 = langsamer";
    QTest::newRow("-9") << -9 << "0.1"
                        << "Videospeed: Original*0.1 = schneller";
}

void TestParamForm::speed()
{
    QFETCH(int, position);
    QFETCH(QString, factor);
    QFETCH(QString, label);
    Fixture f;
    TParam_Form w(f.ctx);
    // Setting the value in code, with no click, updates the caption, the value label and the
    // shared speed factor together.
    w.Speed_AdvTrackBar->setValue(position);
    QCOMPARE(w.Label1->text(), label);
    QCOMPARE(w.Speed_ValueLabel->text(), factor);
    QCOMPARE(f.values.speedFactor, factor);
    // choices().speed holds the raw slider position, not the factor text.
    QCOMPARE(w.choices().speed, position);
}

void TestParamForm::rightClickResetsSpeed()
{
    Fixture f;
    TParam_Form w(f.ctx);
    w.show();
    // Drops the first-time note that show() raised, so the prompt list holds only what follows.
    f.prompt.shown.clear();
    w.Speed_AdvTrackBar->setValue(-3);
    QTest::mouseClick(w.Speed_AdvTrackBar, Qt::LeftButton, {}, QPoint(2, w.Speed_AdvTrackBar->height() / 2));
    // After the left click the value must be nonzero, so the 0 checked later can come only from
    // the right click.
    QVERIFY(w.Speed_AdvTrackBar->value() != 0);
    // Right press and release at the far right end must bring the slider to 0, and all three speed
    // outputs must return to the original.
    QTest::mousePress(w.Speed_AdvTrackBar, Qt::RightButton, {}, QPoint(w.Speed_AdvTrackBar->width() - 2, 5));
    QTest::mouseRelease(w.Speed_AdvTrackBar, Qt::RightButton, {},
                        QPoint(w.Speed_AdvTrackBar->width() - 2, 5));
    QCOMPARE(w.Speed_AdvTrackBar->value(), 0);
    QCOMPARE(w.Label1->text(), QStringLiteral("Videospeed: 1 = Original"));
    QCOMPARE(w.Speed_ValueLabel->text(), QStringLiteral("1"));
    QCOMPARE(f.values.speedFactor, QStringLiteral("1"));
}

void TestParamForm::taskCountLimitedByProcessors()
{
    Fixture f;
    TParam_Form w(f.ctx);
    // The maximum starts at the ideal thread count and is never below 1.
    QCOMPARE(w.TaskCount_SpinEdit->maximum(), std::max(1, QThread::idealThreadCount()));
    QCOMPARE(w.TaskCount_SpinEdit->minimum(), 1);
    // setProcessorCount(4) lowers the maximum to 4. The spin box then clamps 10 to 4 and 0 to the
    // minimum 1.
    w.setProcessorCount(4);
    w.TaskCount_SpinEdit->setValue(10);
    QCOMPARE(w.TaskCount_SpinEdit->value(), 4);
    w.TaskCount_SpinEdit->setValue(0);
    QCOMPARE(w.TaskCount_SpinEdit->value(), 1);
}

void TestParamForm::firstTimeNoteOnce()
{
    Fixture f;
    TParam_Form w(f.ctx);
    w.show();
    // The first show raises exactly one prompt, of kind Notice, and clears the new mark. A later
    // hide and show adds none.
    QCOMPARE(f.prompt.texts(), QStringList{firstTimeNote});
    QCOMPARE(f.prompt.shown.first().kind, ScriptedPrompt::Notice);
    QVERIFY(!w.isNew());
    w.hide();
    w.show();
    QCOMPARE(f.prompt.shown.size(), 1);
}

void TestParamForm::formatTextWhileVisible_data()
{
    // Names which widget the row changes: "video", "audio", "format", or anything else for the
    // frame size combo.
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("item");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("chosenVideo");
    QTest::addColumn<QString>("chosenAudio");
    QTest::addColumn<QString>("chosenSize");
    QTest::newRow("video encoder") << "video" << 3
                                   << "lt. Einstellungs Formular = mp4 / Codecs: h264 / quelle / Size: quelle"
                                   << "h264"
                                   << "quelle"
                                   << "quelle";
    QTest::newRow("audio encoder") << "audio" << 2
                                   << "lt. Einstellungs Formular = mp4 / Codecs: quelle / ac3 / Size: quelle"
                                   << "quelle"
                                   << "ac3"
                                   << "quelle";
    QTest::newRow("format") << "format" << 6
                            << "lt. Einstellungs Formular = mkv / Codecs: quelle / quelle / Size: quelle"
                            << "quelle"
                            << "quelle"
                            << "quelle";
    QTest::newRow("frame size")
        << "size" << 2
        << "lt. Einstellungs Formular = mp4 / Codecs: quelle / quelle / Size: 1920x1080 - fullhd"
        << "quelle"
        << "quelle"
        << "1920x1080 - fullhd";
}

void TestParamForm::formatTextWhileVisible()
{
    QFETCH(QString, control);
    QFETCH(int, item);
    Fixture f;
    TParam_Form w(f.ctx);
    w.show();
    // Waits for exposure so the clicks reach a visible window; only user changes there send the
    // signal.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The spy is created after show, so only the change below is counted.
    QSignalSpy spy(&w, &TParam_Form::formatTextChanged);
    if (control == QLatin1String("video"))
        QTest::mouseClick(w.grpVideoCodec->button(item), Qt::LeftButton, {},
                          onIndicator(w.grpVideoCodec->button(item)));
    else if (control == QLatin1String("audio"))
        QTest::mouseClick(w.grpAudioCodec->button(item), Qt::LeftButton, {},
                          onIndicator(w.grpAudioCodec->button(item)));
    else if (control == QLatin1String("format"))
        QTest::mouseClick(w.grpFormats->button(item), Qt::LeftButton, {},
                          onIndicator(w.grpFormats->button(item)));
    else {
        // The combo gets focus so the Down key below reaches it.
        w.cboFrameSize->setFocus();
        // The index is first set in code one below the target, which must send nothing. The Down
        // key then makes the user change, for example 1 and Down to 2, FullHD.
        w.cboFrameSize->setCurrentIndex(item - 1);
        QTest::keyClick(w.cboFrameSize, Qt::Key_Down);
        QCOMPARE(w.cboFrameSize->currentIndex(), item);
    }
    // Exactly one signal, so the code-set index above added none.
    QCOMPARE(spy.size(), 1);
    // The signal's first argument is the format text. The chosen stream values in the program
    // values follow the same change.
    QTEST(spy.first().first().toString(), "text");
    QTEST(f.values.chosenVideoCodec, "chosenVideo");
    QTEST(f.values.chosenAudioCodec, "chosenAudio");
    QTEST(f.values.chosenFrameSize, "chosenSize");
}

void TestParamForm::noFormatTextWhileHidden()
{
    Fixture f;
    TParam_Form w(f.ctx);
    QSignalSpy spy(&w, &TParam_Form::formatTextChanged);
    // Programmatic changes (presets, settings) are no user changes.
    ParamChoices c = w.choices();
    c.videoCodec = 2;
    // setChoices on the hidden window sends no text.
    w.setChoices(c);
    QCOMPARE(spy.size(), 0);
    // A click reaching the hidden window still records the chosen encoders.
    w.grpVideoCodec->button(4)->click();
    QCOMPARE(spy.size(), 0);
    // Button 4 of the video codecs is QSV, recorded lower-cased as "qsv" even though no signal
    // went out.
    QCOMPARE(f.values.chosenVideoCodec, QStringLiteral("qsv"));
}

void TestParamForm::volumeField()
{
    Fixture f;
    TParam_Form w(f.ctx);
    w.show();
    QVERIFY(!w.edtAudioVolume->isEnabled());
    // Checking Volume enables the edit field, and unchecking it further down disables the field
    // again.
    QTest::mouseClick(w.chkAudioVolume, Qt::LeftButton);
    QVERIFY(w.chkAudioVolume->isChecked());
    QVERIFY(w.edtAudioVolume->isEnabled());
    w.edtAudioVolume->clear();
    // The typed "3a-2.0" ends up as "320": the letter, minus and dot are refused, and only the
    // digits stay.
    QTest::keyClicks(w.edtAudioVolume, QStringLiteral("3a-2.0"));
    QCOMPARE(w.edtAudioVolume->text(), QStringLiteral("320"));
    QCOMPARE(w.choices().volumeText, QStringLiteral("320"));
    QVERIFY(w.choices().volumeChecked);
    QTest::mouseClick(w.chkAudioVolume, Qt::LeftButton);
    QVERIFY(!w.edtAudioVolume->isEnabled());
}

void TestParamForm::choicesRoundTrip()
{
    Fixture f;
    TParam_Form w(f.ctx);
    // A processor count of 8 lets task count 5 stay within the spin box maximum instead of being
    // clamped.
    w.setProcessorCount(8);
    ParamChoices c;
    // Every list field takes its last item, and the bit rates take texts outside their lists. This
    // shows that each value is put in its control and read back unchanged.
    c.format = 23;
    c.norm = 2;
    c.aspectRatio = 4;
    c.frameSize = 7;
    c.frameRate = 8;
    c.volumeChecked = true;
    c.volumeText = QStringLiteral("300");
    c.audioChannels = 3;
    c.audioSampleRate = 4;
    c.videoCodec = 4;
    c.audioCodec = 4;
    c.videoBitRate = QStringLiteral("777");
    c.audioBitRate = QString();
    c.speed = -9;
    c.speedAudio = true;
    c.keepMetadata = false;
    c.audioTracks = 0;
    c.subtitles = 2;
    c.threadMode = false;
    c.taskCount = 5;
    c.priority = 0;
    w.setChoices(c);
    QCOMPARE(w.choices(), c);
    // Speed -9 also drives the caption, as 1 - 0.9 = 0.1.
    QCOMPARE(w.Label1->text(), QStringLiteral("Videospeed: Original*0.1 = schneller"));
    // -1 selects nothing.
    c.format = -1;
    c.frameSize = -1;
    w.setChoices(c);
    // Both a radio group and the combo report -1 when nothing is selected.
    QCOMPARE(w.grpFormats->itemIndex(), -1);
    QCOMPARE(w.cboFrameSize->currentIndex(), -1);
}

void TestParamForm::escapeCloses()
{
    Fixture f;
    TParam_Form w(f.ctx);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Escape closes through the dialog's reject path, leaving the result Rejected.
    QTest::keyClick(&w, Qt::Key_Escape);
    QVERIFY(!w.isVisible());
    QCOMPARE(w.result(), int(QDialog::Rejected));
}

void TestParamForm::logButtonOpensLogWindow()
{
    Fixture f;
    TFFLogger logger;
    TLogForm log(f.ctx, logger);
    // The log window is registered in the shared context, where the form's button looks for it.
    f.ctx.windows.logForm = &log;
    TParam_Form w(f.ctx);
    w.show();
    bool wasModal = false;
    // A zero-delay timer fires only once an event loop turns. If the click opens the log window
    // modally and waits, the timer fires inside that wait, records whether the window is visible
    // and modal, and rejects it so the click can return.
    QTimer::singleShot(0, &log, [&] {
        wasModal = log.isVisible() && log.isModal();
        log.reject();
    });
    QTest::mouseClick(w.Button1, Qt::LeftButton);
    QVERIFY(wasModal);
    QVERIFY(!log.isVisible());
}

namespace {
// Writes raw bytes, so the CRLF line ends in the test's text reach the file exactly as given.
void writeFile(const QString &path, const QByteArray &text)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}
// Gives an empty string when the file can't be opened, so a missing file fails the later contains
// checks, which print the text.
QString readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}
} // namespace

void TestParamForm::settingsItemNumbersBeyondLastItem()
{
    Fixture f;
    // The values lie beyond the lists, below them, or are not numbers. Each check below shows how
    // one of them is read back.
    writeFile(f.values.settingsFile,
              "[ParamFrm]\r\nTop=33\r\nLeft=44\r\nnew=0\r\nVFormat=99\r\nVCDFormat=3\r\n"
              "AudioFormat=-1\r\nAudioRate=2\r\nVideoSize=8\r\nVideoFrRate=9\r\n"
              "VideoRatio=5\r\nVideoBitRate=abc\r\nVideoCodec=5\r\nAudioBitRate=\r\n"
              "AudioCodec=x\r\nThreadMode=0\r\nTaskCount=999\r\nThreadPriority=4\r\n");
    TParam_Form w(f.ctx);
    // Left=44 becomes x and Top=33 becomes y.
    QCOMPARE(w.pos(), QPoint(44, 33));
    QVERIFY(!w.isNew());
    // VFormat 99 clamps to 23, the last of 24 formats. VCDFormat 3 feeds the norm group and clamps
    // to 2.
    QCOMPARE(w.grpFormats->itemIndex(), 23);
    QCOMPARE(w.grpNorm->itemIndex(), 2);
    // AudioFormat feeds the audio channel group, where -1 selects nothing rather than the default.
    QCOMPARE(w.grpAudioChannels->itemIndex(), -1);
    QCOMPARE(w.grpAudioSampleRate->itemIndex(), 2);
    // VideoSize 8 of eight sizes gives 7, VideoFrRate 9 gives 8, and VideoRatio 5 gives 4.
    QCOMPARE(w.cboFrameSize->currentIndex(), 7);
    QCOMPARE(w.grpFrameRate->itemIndex(), 8);
    QCOMPARE(w.grpAspectRatio->itemIndex(), 4);
    // Bit rates are read as text, so "abc" and an empty value are kept as written.
    QCOMPARE(w.edtVideoBitRate->currentText(), QStringLiteral("abc"));
    QCOMPARE(w.grpVideoCodec->itemIndex(), 4);
    QCOMPARE(w.edtAudioBitRate->currentText(), QString());
    QCOMPARE(w.grpAudioCodec->itemIndex(), 0); // no integer: the default
    QVERIFY(!w.chkThreadMode->isChecked());
    // TaskCount 999 clamps to the spin box maximum, and ThreadPriority 4 lands on the last item,
    // Normal.
    QCOMPARE(w.TaskCount_SpinEdit->value(), w.TaskCount_SpinEdit->maximum());
    QCOMPARE(w.grpPriority->itemIndex(), 3);
    QCOMPARE(w.grpPriority->button(3)->text(), QStringLiteral("Normal"));
    QCOMPARE(w.Speed_AdvTrackBar->value(), 0);
    // Reading alone already records the chosen encoders and size: video codec 5 clamps to 4, QSV,
    // and size 7 is "320x240 - mobile".
    QCOMPARE(f.values.chosenVideoCodec, QStringLiteral("qsv"));
    QCOMPARE(f.values.chosenFrameSize, QStringLiteral("320x240 - mobile"));
    w.show();
    QVERIFY(f.prompt.shown.isEmpty()); // "new" was cleared before
}

void TestParamForm::settingsWrittenOnClose()
{
    Fixture f;
    {
        // The window lives in an inner scope, so it is closed with OK and destroyed before the
        // file is read.
        TParam_Form w(f.ctx);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        ParamChoices c = w.choices();
        c.format = 6;
        c.audioBitRate = QStringLiteral("192");
        c.priority = 0;
        c.volumeChecked = true;
        c.speed = 3;
        w.setChoices(c);
        // The clicks toggle both checkboxes from their defaults: "Ton anpassen" goes from off to
        // on and "Metadaten übernehmen" from on to off.
        QTest::mouseClick(w.chkSpeedAudio, Qt::LeftButton);
        QTest::mouseClick(w.chkKeepMetadata, Qt::LeftButton);
        // On the radio buttons' circles (a wide button takes clicks on its circle and text only).
        for (QWidget *b : {static_cast<QWidget *>(w.grpAudioTracks->button(0)),
                           static_cast<QWidget *>(w.grpSubtitles->button(2))})
            QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
        // OK closes the window, and the section checked below comes from this close.
        QTest::mouseClick(w.btnOk, Qt::LeftButton);
        QVERIFY(!w.isVisible());
    }
    const QString text = readFile(f.values.settingsFile);
    QVERIFY2(text.contains(QStringLiteral("[ParamFrm]")), qPrintable(text));
    QStringList keys;
    // Splits on any run of CR and LF characters and keeps the text before "=" of each line, giving
    // the keys in written order.
    for (const QString &line : text.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts))
        if (line.contains(QLatin1Char('=')))
            keys << line.section(QLatin1Char('='), 0, 0);
    // The key order is fixed, ending with SpeedAudio, KeepMetadata, AudioTracks and Subtitles
    // after the thread keys.
    QCOMPARE(keys,
             QStringList({"Top",          "Left",           "new",          "VFormat",      "VCDFormat",
                          "AudioFormat",  "AudioRate",      "VideoSize",    "VideoFrRate",  "VideoRatio",
                          "VideoBitRate", "VideoCodec",     "AudioBitRate", "AudioCodec",   "ThreadMode",
                          "TaskCount",    "ThreadPriority", "SpeedAudio",   "KeepMetadata", "AudioTracks",
                          "Subtitles"}));
    // Each expected pair traces back to a change above: format 6, audio bit rate 192, priority 0,
    // thread mode still on by default, the two toggled checkboxes and the clicked radio items 0
    // and 2.
    for (const char *kv : {"new=0", "VFormat=6", "AudioBitRate=192", "ThreadPriority=0", "ThreadMode=1",
                           "SpeedAudio=1", "KeepMetadata=0", "AudioTracks=0", "Subtitles=2"})
        QVERIFY2(text.contains(QLatin1String(kv)), kv);
    // The volume and the speed itself are not kept; "Ton anpassen" is.
    QVERIFY(!text.contains(QLatin1String("Vol")));
    QVERIFY(!keys.contains(QLatin1String("Speed")));

    // The next start: the stored choices, no note, volume and speed from scratch.
    TParam_Form again(f.ctx);
    // A second window on the same file reads back every stored choice.
    QCOMPARE(again.grpFormats->itemIndex(), 6);
    QCOMPARE(again.edtAudioBitRate->currentText(), QStringLiteral("192"));
    QCOMPARE(again.grpPriority->itemIndex(), 0);
    QVERIFY(!again.chkAudioVolume->isChecked());
    QCOMPARE(again.Speed_AdvTrackBar->value(), 0);
    QVERIFY(again.chkSpeedAudio->isChecked());
    QVERIFY(!again.chkKeepMetadata->isChecked());
    QCOMPARE(again.grpAudioTracks->itemIndex(), 0);
    QCOMPARE(again.grpSubtitles->itemIndex(), 2);
    again.show();
    // Still only the first window's note: new=0 was written, so this show raises none.
    QVERIFY(f.prompt.texts() == QStringList{firstTimeNote});
}

void TestParamForm::settingsReadAgainKeepsVolume()
{
    Fixture f;
    TParam_Form w(f.ctx);
    ParamChoices c = w.choices();
    c.volumeChecked = true;
    c.volumeText = QStringLiteral("400");
    c.speed = -2;
    w.setChoices(c);
    // One write and one read of the section on the same window.
    w.RW_Ini(false);
    w.RW_Ini(true);
    // The volume state survives the read because it comes from the window's current choices. The
    // speed goes back to 0 and its factor to "1".
    QVERIFY(w.chkAudioVolume->isChecked());
    QCOMPARE(w.edtAudioVolume->text(), QStringLiteral("400"));
    QCOMPARE(w.Speed_AdvTrackBar->value(), 0);
    QCOMPARE(f.values.speedFactor, QStringLiteral("1"));
}

void TestParamForm::screenshot()
{
    // Not a check of looks: the window must lay out without overlapping its groups.
    Fixture f;
    TParam_Form w(f.ctx);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The formats group must not overlap the norm, video codec or audio channel groups.
    const QRect formats = w.grpFormats->geometry();
    for (QWidget *g : {static_cast<QWidget *>(w.grpNorm), static_cast<QWidget *>(w.grpVideoCodec),
                       static_cast<QWidget *>(w.grpAudioChannels)})
        QVERIFY(!formats.intersects(g->geometry()));
    // "Ton anpassen" stands on the speed bar's line, right of it and its value, fully shown.
    QVERIFY(w.chkSpeedAudio->isVisible());
    const QRect bar = w.Speed_AdvTrackBar->geometry();
    const QRect box = w.chkSpeedAudio->geometry();
    // Same parent first, so the rectangles compared next share one coordinate frame.
    QCOMPARE(w.chkSpeedAudio->parentWidget(), w.Speed_AdvTrackBar->parentWidget());
    // The box starts right of the value label and overlaps the bar vertically, so it stands on the
    // same line.
    QVERIFY(box.left() >= w.Speed_ValueLabel->geometry().right());
    QVERIFY(box.top() < bar.bottom() && box.bottom() > bar.top());
    // The box is at least as wide as its size hint, so its text is not cut.
    QVERIFY(box.width() >= w.chkSpeedAudio->sizeHint().width());
    // "Metadaten übernehmen" in a group of its own, fully shown, clear of the other groups.
    QVERIFY(w.chkKeepMetadata->isVisible());
    // The same width rule applies to the metadata box. Its parent group must then be clear of the
    // priority, audio codec, speed and thread groups.
    QVERIFY(w.chkKeepMetadata->width() >= w.chkKeepMetadata->sizeHint().width());
    const QWidget *metadataGroup = w.chkKeepMetadata->parentWidget();
    for (QWidget *g : {static_cast<QWidget *>(w.grpPriority), static_cast<QWidget *>(w.grpAudioCodec),
                       w.Speed_AdvTrackBar->parentWidget(), w.chkThreadMode->parentWidget()})
        QVERIFY(!metadataGroup->geometry().intersects(g->geometry()));
    // "Tonspuren" and "Untertitel" fully shown, clear of each other and of the audio groups.
    for (vidmaro::ParamRadioGroup *g : {w.grpAudioTracks, w.grpSubtitles}) {
        QVERIFY(g->isVisible());
        // Every radio button is at least as wide as its size hint, so no caption is cut.
        for (int i = 0; i < g->count(); ++i)
            QVERIFY(g->button(i)->width() >= g->button(i)->sizeHint().width());
        for (QWidget *other :
             {static_cast<QWidget *>(w.grpAudioChannels), static_cast<QWidget *>(w.grpAudioSampleRate),
              w.edtAudioBitRate->parentWidget(), static_cast<QWidget *>(w.grpVideoCodec)})
            QVERIFY(!g->geometry().intersects(other->geometry()));
    }
    QVERIFY(!w.grpAudioTracks->geometry().intersects(w.grpSubtitles->geometry()));
    // The image is saved only when VIDMARO_SCREENSHOT_DIR is set; otherwise only the layout is
    // checked.
    const QString out = qEnvironmentVariable("VIDMARO_SCREENSHOT_DIR");
    if (!out.isEmpty())
        w.grab().save(out + QStringLiteral("/paramform.png"));
}

// QTEST_MAIN creates a full application, which the widgets, clicks and key presses need.
QTEST_MAIN(TestParamForm)
#include "tst_paramform.moc"

// The command line and the windows give the same option texts for the same choices: each row
// sets the real parameter and edit windows (offscreen) as a user would and reads the edit
// window's option records, and runs `vidmaro convert --dry-run --json` with the matching
// options; input options, output options and target name must be equal.

#include "ScriptedPrompt.h"
#include "TestMedia.h"
#include "common/AppContext.h"
#include "common/ProgramValues.h"
#include "controls/RadioGroup.h"
#include "editwindow/TfrmOption.h"
#include "engine/TFFDecoder.h"
#include "helper_cli.h"
#include "params/FormatPresets.h"
#include "params/ParamRadioGroup.h"
#include "params/TParam_Form.h"
#include "rules/ParamChoices.h"

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

using namespace vidmaro;

namespace {

// Members are initialized in declaration order, so values and prompt exist before ctx is built
// from them; the windows are made later in sameTexts.
struct Windows {
    ProgramValues values;
    ScriptedPrompt prompt;
    AppContext ctx{values, prompt, {}};
    std::unique_ptr<TParam_Form> param;
    std::unique_ptr<TfrmOption> edit;
    std::unique_ptr<FormatPresets> presets;
    // The decoder holds the loaded source, so the edit window can take the video's duration from
    // it.
    TFFDecoder decoder;
};

using SetWindows = std::function<void(Windows &)>;

} // namespace

// Registering the function type lets it serve as a QTest data column.
Q_DECLARE_METATYPE(SetWindows)

class TestSameOptions : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void sameTexts_data();
    void sameTexts();

private:
    // The fields are set once in initTestCase and shared by every row; FOut receives the target
    // names.
    QString FSource;
    QString FWatermark;
    QTemporaryDir FOut;
};

void TestSameOptions::initTestCase()
{
    // Skipping in initTestCase skips every row, since both the clip and the command line rely on
    // ffmpeg.
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        QSKIP("ffmpeg tool not installed");
    // MP2 sound: no chosen audio encoder is "mp2", so no run copies the sound and both sides build
    // the same encoder pieces without a probe of their own.
    FSource = testmedia::fixture(QStringLiteral("same_src.avi"),
                                 {"-f", "lavfi", "-i", "testsrc2=size=176x144:rate=25:duration=4", "-f",
                                  "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=4", "-c:v",
                                  "mpeg4", "-c:a", "mp2", "-shortest"});
    QVERIFY(!FSource.isEmpty());
    // The watermark is a 16x16 red PNG written next to the test media.
    FWatermark = QDir(testmedia::dataDir()).absoluteFilePath(QStringLiteral("same logo.png"));
    QImage logo(16, 16, QImage::Format_ARGB32);
    logo.fill(Qt::red);
    QVERIFY(logo.save(FWatermark));
    QVERIFY(FOut.isValid());
}

void TestSameOptions::sameTexts_data()
{
    QTest::addColumn<QStringList>("cli");
    QTest::addColumn<SetWindows>("windows");

    // One row per format of the parameter window.
    const QStringList formats = ParamItems::formats();
    // One row is added per format index: the command line gets the lower-case name, and the lambda
    // captures i by value.
    for (int i = 0; i < formats.size(); ++i)
        QTest::addRow("format %s", qPrintable(formats[i]))
            << QStringList{"--format", formats[i].toLower()}
            << SetWindows([i](Windows &w) { w.param->grpFormats->setItemIndex(i); });

    // Presets through the main window's menu action.
    const struct {
        const char *name;
        int format, size;
    } presets[] = {{"MP4/HD 720p 1280x720", 1, 4}, {"avi/wie", 0, 0},
                   {"OGV/HD 1080", 10, 2},         {"DVD/DVD-Qualität NTSC", 8, 2},
                   {"3GP/HD 720p 1280x950", 4, 3}, {"WMV/mobile", 3, 7}};
    for (const auto &p : presets) {
        // The indices are copied into plain ints so the lambda keeps values rather than a
        // reference into the loop.
        const int f = p.format, s = p.size;
        QTest::addRow("preset %s", p.name)
            << QStringList{"--preset", QString::fromUtf8(p.name)}
            << SetWindows([f, s](Windows &w) { QVERIFY(w.presets->applyChoice(f, s)); });
    }
    // The command line names --size before --preset, while the windows set the size after the
    // preset, so an own size must outlast a preset given later on the command line.
    QTest::newRow("preset, then own sizes and codecs")
        << QStringList{"--size", "640x480", "--preset", "MKV/TV", "--acodec", "mp3"}
        << SetWindows([](Windows &w) {
               QVERIFY(w.presets->applyChoice(2, 6));
               w.param->cboFrameSize->setCurrentIndex(6);
               w.param->grpAudioCodec->setItemIndex(4);
           });

    // Each option maps to one window control; 320x240 is index 7 of cboFrameSize, the same index
    // the crop-and-pad row uses.
    QTest::newRow("every parameter") << QStringList{"--size",       "320x240", "--rate",     "25",
                                                    "--aspect",     "16:9",    "--vcodec",   "xvid",
                                                    "--acodec",     "mp3",     "--vbitrate", "1000",
                                                    "--abitrate",   "96",      "--channels", "mono",
                                                    "--samplerate", "22050",   "--volume",   "300",
                                                    "--speed",      "2",       "--format",   "avi"}
                                     << SetWindows([](Windows &w) {
                                            TParam_Form &p = *w.param;
                                            p.cboFrameSize->setCurrentIndex(7);
                                            p.grpFrameRate->setItemIndex(5);
                                            p.grpAspectRatio->setItemIndex(2);
                                            p.grpVideoCodec->setItemIndex(2);
                                            p.grpAudioCodec->setItemIndex(4);
                                            p.edtVideoBitRate->setEditText(QStringLiteral("1000"));
                                            p.edtAudioBitRate->setEditText(QStringLiteral("96"));
                                            p.grpAudioChannels->setItemIndex(1);
                                            p.grpAudioSampleRate->setItemIndex(3);
                                            p.chkAudioVolume->setChecked(true);
                                            p.edtAudioVolume->setText(QStringLiteral("300"));
                                            p.Speed_AdvTrackBar->setValue(2);
                                            p.grpFormats->setItemIndex(3);
                                        });
    // Index 3 of the channel group matches "ohne", and index 1 of the video codecs matches "divx".
    QTest::newRow("no sound, DivX, faster")
        << QStringList{"--channels", "ohne", "--vcodec", "divx", "--speed", "-9"}
        << SetWindows([](Windows &w) {
               w.param->grpAudioChannels->setItemIndex(3);
               w.param->grpVideoCodec->setItemIndex(1);
               w.param->Speed_AdvTrackBar->setValue(-9);
           });

    // "Ton anpassen", over a range: the sound's tempo chain and the stretched length.
    QTest::newRow("sound follows the speed")
        << QStringList{"--speed", "-8", "--speed-sound", "--range", "1-2.5"} << SetWindows([](Windows &w) {
               w.param->Speed_AdvTrackBar->setValue(-8);
               w.param->chkSpeedAudio->setChecked(true);
               // Times are in microseconds: "1-2.5" becomes 1000000 to 2500000.
               w.edit->FStartTime = 1000000;
               w.edit->FEndTime = 2500000;
           });

    // "Metadaten übernehmen" unticked, also with a range.
    QTest::newRow("no metadata") << QStringList{"--no-metadata"}
                                 << SetWindows([](Windows &w) { w.param->chkKeepMetadata->setChecked(false); });
    QTest::newRow("no metadata, range, MKV")
        << QStringList{"--format", "mkv", "--no-metadata", "--range", "1-2.5"} << SetWindows([](Windows &w) {
               // The MKV index is looked up by name instead of fixed, so the row does not depend
               // on the format order.
               w.param->grpFormats->setItemIndex(ParamItems::formats().indexOf(QStringLiteral("MKV")));
               w.param->chkKeepMetadata->setChecked(false);
               w.edit->FStartTime = 1000000;
               w.edit->FEndTime = 2500000;
           });

    // Ranges of the cut list.
    QTest::newRow("range inside") << QStringList{"--range", "1-2.5"} << SetWindows([](Windows &w) {
        w.edit->FStartTime = 1000000;
        w.edit->FEndTime = 2500000;
    });
    QTest::newRow("range from the start") << QStringList{"--range", "0-1.2"} << SetWindows([](Windows &w) {
        w.edit->FStartTime = 0;
        w.edit->FEndTime = 1200000;
    });
    // The minute form converts the same way: "0:01.5" is 1500000 and "0:03" is 3000000.
    QTest::newRow("range as minutes") << QStringList{"--range", "0:01.5-0:03"} << SetWindows([](Windows &w) {
        w.edit->FStartTime = 1500000;
        w.edit->FEndTime = 3000000;
    });

    // Picture settings of the edit window.
    QTest::newRow("filters")
        << QStringList{"--flip",   "v",  "--flip",       "h",  "--negate",     "--deinterlace",
                       "--rotate", "90", "--brightness", "30", "--saturation", "-20",
                       "--hue",    "50"}
        << SetWindows([](Windows &w) {
               // Each filter takes effect only with its checkbox ticked, so every value is set
               // together with its check.
               TfrmOption &e = *w.edit;
               e.chkVertFlip->setChecked(true);
               e.chkHoriFlip->setChecked(true);
               e.chkNegate->setChecked(true);
               e.chkDeinterlace->setChecked(true);
               e.chkRotate->setChecked(true);
               e.edtRotate->setText(QStringLiteral("90"));
               e.chkBrightness->setChecked(true);
               e.Bright_AdvTrackBar->setValue(30);
               e.chkSaturation->setChecked(true);
               e.Sat_AdvTrackBar->setValue(-20);
               e.chkHue->setChecked(true);
               e.Hue_AdvTrackBar->setValue(50);
           });
    // Crop "10,10,20,20" maps to top, bottom, left and right, and pad "4,4,9,8,red" maps to the
    // same sides plus the colour, as the setters below show.
    QTest::newRow("crop and pad") << QStringList{"--crop",      "10,10,20,20", "--pad",
                                                 "4,4,9,8,red", "--size",      "320x240"}
                                  << SetWindows([](Windows &w) {
                                         TfrmOption &e = *w.edit;
                                         e.chkCrop->setChecked(true);
                                         e.edtCropTop->setValue(10);
                                         e.edtCropBottom->setValue(10);
                                         e.edtCropLeft->setValue(20);
                                         e.edtCropRight->setValue(20);
                                         e.chkPad->setChecked(true);
                                         e.edtPadTop->setValue(4);
                                         e.edtPadBottom->setValue(4);
                                         e.edtPadLeft->setValue(9);
                                         e.edtPadRight->setValue(8);
                                         e.Color_ComboBox->setCurrentText(QStringLiteral("red"));
                                         w.param->cboFrameSize->setCurrentIndex(7);
                                     });

    // Text and watermark.
    QTest::newRow("text") << QStringList{"--text", "Hallo Welt", "--text-pos", "re_unten"}
                          << SetWindows([](Windows &w) {
                                 // The text needs its checkbox ticked; the position "re_unten"
                                 // corresponds to TextPosition index 4.
                                 w.edit->VideoOutputHook_CheckBox->setChecked(true);
                                 w.edit->My_TextEdit->setText(QStringLiteral("Hallo Welt"));
                                 w.edit->TextPosition->setItemIndex(4);
                             });
    QTest::newRow("watermark with a flip and a range")
        << QStringList{"--watermark", "%W", "--watermark-pos", "re-unten", "--flip", "v", "--range", "1-3"}
        << SetWindows([](Windows &w) {
               // watermarkPath is set to FWatermark in sameTexts, and "%W" is replaced by the same
               // path, so both sides name one file.
               w.edit->Watermark_FileName->setText(w.values.watermarkPath);
               // The watermark position "re-unten" is index 5 and "mittig" is index 3.
               w.edit->WatermarkPosition->setItemIndex(5);
               w.edit->chkVertFlip->setChecked(true);
               w.edit->FStartTime = 1000000;
               w.edit->FEndTime = 3000000;
           });
    QTest::newRow("watermark alone, centred")
        << QStringList{"--watermark", "%W", "--watermark-pos", "mittig"} << SetWindows([](Windows &w) {
               w.edit->Watermark_FileName->setText(w.values.watermarkPath);
               w.edit->WatermarkPosition->setItemIndex(3);
           });
}

void TestSameOptions::sameTexts()
{
    QFETCH(QStringList, cli);
    QFETCH(SetWindows, windows);
    // The edit window gets the output folder with a trailing '/', while the command line gets
    // FOut.path() without it, and the target names must still match.
    const QString outDir = FOut.path() + QLatin1Char('/');

    // The windows, as start-up makes them, with the command line's baseline choices (the
    // parameter window's defaults without any stored settings, but the norm on "Quelle": the
    // command line takes it from the source unless told).
    Windows w;
    // The watermark path is set before the windows that read values are made.
    w.values.watermarkPath = FWatermark;
    w.param = std::make_unique<TParam_Form>(w.ctx);
    // Each window is registered in ctx right after it is made, before the next window taking ctx
    // is built.
    w.ctx.windows.paramForm = w.param.get();
    ParamChoices baseline;
    // norm 0 stands for "Quelle"; the other baseline choices are ParamChoices' defaults.
    baseline.norm = 0;
    w.param->setChoices(baseline);
    w.edit = std::make_unique<TfrmOption>(w.ctx);
    w.ctx.windows.optionForm = w.edit.get();
    // The edit window asks this function for the output folder, so targets go into FOut.
    w.edit->MainLink.outputFolder = [outDir] { return outDir; };
    w.presets = std::make_unique<FormatPresets>(w.ctx, *w.param);
    // The decoder must be loaded and passed to the edit window before FDuration is read for the
    // whole-video range.
    QVERIFY(w.decoder.LoadFile(FSource));
    w.edit->SetDecoder(&w.decoder);
    // The job's range over the whole video, as adding stores it.
    w.edit->CutList_StringGrid->setRowCount(3);
    w.edit->FStartTime = 0;
    w.edit->FEndTime = w.edit->FDuration;
    // The row's setter runs last, so it can replace the baseline and the whole-video range.
    windows(w);
    // The options are read only after every control is set, in the form the edit window would hand
    // over for conversion.
    const TInputOptions input = w.edit->InputOptions();
    const TOutputOptions output = w.edit->OutputOptions();

    cli.replaceInStrings(QStringLiteral("%W"), FWatermark);
    // --dry-run converts nothing, --json makes the output parseable events, and the source comes
    // last, as in a user's call.
    const clitest::CliResult r = clitest::runCli(
        QStringList{"convert", "--dry-run", "--json", "--out", FOut.path()} + cli + QStringList{FSource});
    // On failure the command line's error text is printed.
    QVERIFY2(r.exitCode == 0, r.err.constData());
    // One source file gives exactly one task event, and its fields are compared below.
    const QList<QJsonObject> tasks = r.events(QStringLiteral("task"));
    QCOMPARE(tasks.size(), 1);
    const QJsonObject t = tasks.first();
    QCOMPARE(t.value(QStringLiteral("inputOptions")).toString(), QString::fromUtf8(input.Options));
    QCOMPARE(t.value(QStringLiteral("outputOptions")).toString(), QString::fromUtf8(output.Options));
    // The target file name must be identical, including the output folder.
    QCOMPARE(t.value(QStringLiteral("target")).toString(), output.FileName);
    // A dry run converts nothing.
    QVERIFY(!QFileInfo::exists(output.FileName));
}

// QTEST_MAIN creates the application object and runs every slot of TestSameOptions.
QTEST_MAIN(TestSameOptions)
#include "tst_sameoptions.moc"

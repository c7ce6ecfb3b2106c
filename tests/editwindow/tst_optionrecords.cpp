// The edit window's option records read from the real windows: the parameter window's choices,
// the edit window's controls and range, the run's copy flags and the main window's link.

#include "ScriptedPrompt.h"
#include "TestMedia.h"
#include "helper_fakesource.h"

#include "common/ProgramValues.h"
#include "editwindow/TfrmOption.h"
#include "params/TParam_Form.h"
#include "controls/RangeSlider.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

using namespace vidmaro;

namespace {
// Sets up one fresh edit window per test. Values and prompt are declared before ctx, so they are
// built before ctx takes them. The parameter window is made and registered in ctx before the
// option window is created. The MainLink lambdas route the output folder, the overwrite flag and
// the parameter label into this struct.
struct Env {
    ProgramValues values;
    ScriptedPrompt prompt;
    AppContext ctx{values, prompt, {}};
    std::unique_ptr<TParam_Form> params;
    std::unique_ptr<TfrmOption> w;
    std::shared_ptr<FakeSource> src = std::make_shared<FakeSource>();
    QTemporaryDir out;
    QString label;
    bool overwrite = false;

    Env()
    {
        values.programFolder = testmedia::dataDir() + QLatin1Char('/');
        values.settingsFile = values.programFolder + QStringLiteral("records.ini");
        // Deleting the settings file first keeps a file left by an earlier run from carrying over
        // into this one.
        QFile::remove(values.settingsFile);
        params = std::make_unique<TParam_Form>(ctx);
        ctx.windows.paramForm = params.get();
        w = std::make_unique<TfrmOption>(ctx);
        ctx.windows.optionForm = w.get();
        w->MainLink.outputFolder = [this] { return out.path() + QLatin1Char('/'); };
        w->MainLink.overwrite = [this] { return overwrite; };
        w->MainLink.setParamLabel = [this](const QString &t) { label = t; };
        w->MainLink.appendParamLabel = [this](const QString &t) { label += t; };
        // 60 s at 25 fps, as the add command attaches it.
        src->name = QStringLiteral("/videos/clip.mp4");
        src->frames = 1500;
        w->SetFrameSource(src);
        w->New = true;
        w->FormShow();
        w->FormActivate();
        values.ActiveThumb = 2;
        // With the right thumb at Max, the selection ends at the clip's end: 1500 frames at 25 fps
        // is 60 s, read back as FEndTime 60000000 microseconds.
        w->RangeSlider2->setRightPosition(w->RangeSlider2->Max());
        QObject addCommand;
        w->SelStartEnd_ButtonMouseDown(&addCommand);
    }
    // Reads all current choices, lets the caller change only the fields it needs and writes the
    // whole set back, so every other field keeps its value.
    void choose(const std::function<void(ParamChoices &)> &edit)
    {
        ParamChoices c = params->choices();
        edit(c);
        params->setChoices(c);
    }
};
} // namespace

class TestOptionRecords : public QObject {
    Q_OBJECT
private slots:
    void wholeVideoWithDefaults();
    void rangeToMp3();
    void editControlsBecomeFilters();
    void copyFlagsAndTextOverlay();
    void existingTargetIsNumbered();
};

void TestOptionRecords::wholeVideoWithDefaults()
{
    Env e;
    QCOMPARE(e.w->FStartTime, 0);
    QCOMPARE(e.w->FEndTime, 60000000);
    const TOutputOptions out = e.w->OutputOptions();
    const TInputOptions in = e.w->InputOptions();
    QCOMPARE(in.FileName, QStringLiteral("/videos/clip.mp4"));
    QCOMPARE(in.Options, QByteArray());
    QCOMPARE(out.Options,
             QByteArray(" -b:a 128k -b:v 2048k -pix_fmt yuv420p -max_muxing_queue_size 4096 -sn"));
    QCOMPARE(out.FileName, e.out.path() + QStringLiteral("/clip_New.mp4"));
    // Reading the output options also leaves the chosen file name in the window's outputfile.
    QCOMPARE(e.w->outputfile, out.FileName);
    QVERIFY(!out.VideoOutputHook);
    // Output first, then input: the label ends up holding only the input text, which the
    // second pair of reads (for the log) completes.
    QCOMPARE(e.label, QString());
    e.w->InputOptions();
    e.w->OutputOptions();
    QCOMPARE(e.label,
             QStringLiteral(" -b:a 128k -b:v 2048k -pix_fmt yuv420p -max_muxing_queue_size 4096 -sn"));
}

void TestOptionRecords::rangeToMp3()
{
    Env e;
    e.choose([](ParamChoices &c) { c.format = ParamItems::formats().indexOf(QStringLiteral("MP3")); });
    // Times are in microseconds: 12.5 s to 40 s gives "-ss 12.5" on the input and a length of 40 -
    // 12.5 = 27.5 s on the output.
    e.w->FStartTime = 12500000;
    e.w->FEndTime = 40000000;
    const TInputOptions in = e.w->InputOptions();
    const TOutputOptions out = e.w->OutputOptions();
    QCOMPARE(in.Options, QByteArray(" -ss 12.5 -vn"));
    QVERIFY2(out.Options.contains(" -t 27.5 "), out.Options.constData());
    QVERIFY(out.FileName.endsWith(QStringLiteral("/clip_New.mp3")));
    // Here the input is read before the output, so the label holds both option texts in that
    // order.
    QCOMPARE(e.label, QString::fromUtf8(in.Options + out.Options));
}

void TestOptionRecords::editControlsBecomeFilters()
{
    Env e;
    e.w->chkCrop->setChecked(true);
    // Cropping 4 from the left and 2 from the top of 64x48 leaves 60x46 at offset 4:2, and
    // rotate's 90 degrees are written as radians, pi/2.
    e.w->edtCropLeft->setValue(4);
    e.w->edtCropTop->setValue(2);
    e.w->chkHoriFlip->setChecked(true);
    e.w->chkRotate->setChecked(true);
    e.w->edtRotate->setText(QStringLiteral("90"));
    e.choose([](ParamChoices &c) { c.speed = 2; });
    const TOutputOptions out = e.w->OutputOptions();
    // The scripted source is 64x48.
    QVERIFY2(out.Options.contains(" -vf \"crop=60:46:4:2,hflip,rotate=1.5707963267949, setpts=1.4*PTS\""),
             out.Options.constData());
}

void TestOptionRecords::copyFlagsAndTextOverlay()
{
    Env e;
    e.choose([](ParamChoices &c) {
        c.videoCodec = ParamItems::videoCodecs().indexOf(QStringLiteral("H264"));
        c.audioCodec = ParamItems::audioCodecs().indexOf(QStringLiteral("AAC"));
    });
    // With H264 and AAC chosen and both copy flags set, each stream is copied rather than encoded.
    e.values.videoCopy = true;
    e.values.audioCopy = true;
    QByteArray opts = e.w->OutputOptions().Options;
    QVERIFY2(opts.contains(" -c:a copy ") && opts.contains(" -c:v copy "), opts.constData());

    // The text overlay needs decoded frames, so the video is encoded after all.
    e.w->VideoOutputHook_CheckBox->setChecked(true);
    const TOutputOptions out = e.w->OutputOptions();
    QVERIFY(out.VideoOutputHook);
    QVERIFY2(out.Options.contains(" -c:v h264 ") && !out.Options.contains(" -c:v copy"), out.Options.constData());
}

void TestOptionRecords::existingTargetIsNumbered()
{
    Env e;
    // Both the plain name and the first numbered name already exist, so the next free number, 2,
    // is picked; with overwrite set, the plain name is used again.
    for (const char *name : {"clip_New.mp4", "clip_New1.mp4"}) {
        QFile f(QDir(e.out.path()).filePath(QString::fromLatin1(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QCOMPARE(e.w->OutputOptions().FileName, e.out.path() + QStringLiteral("/clip_New2.mp4"));
    e.overwrite = true;
    QCOMPARE(e.w->OutputOptions().FileName, e.out.path() + QStringLiteral("/clip_New.mp4"));
}

// QTEST_MAIN supplies main, and the moc include is needed because the Q_OBJECT class is declared
// in this .cpp.
QTEST_MAIN(TestOptionRecords)
#include "tst_optionrecords.moc"

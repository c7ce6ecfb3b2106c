// The builder's option texts must mean something the ffmpeg tool (our reference for every
// option text) accepts: every preset from the start-up state, every format row, and the
// filters, run on a small fixture.

#include "TestMedia.h"
#include "rules/OptionBuilder.h"
#include "engine/OptionText.h"
#include "params/FormatPresets.h"

#include <QTemporaryDir>

extern "C" {
#include <libavcodec/avcodec.h>
}
#include <QTest>

using namespace vidmaro;

namespace {

// The engine's reading of an option text, by the engine's own splitter.
QStringList splitOptions(const QByteArray &text)
{
    std::vector<std::string> pieces;
    std::string err;
    QStringList out;
    if (!engine::splitOptionText(text, &pieces, &err))
        return {QStringLiteral("<unsplittable: %1>").arg(QString::fromStdString(err))};
    for (const std::string &p : pieces)
        out << QString::fromStdString(p);
    return out;
}

QString source()
{
    return testmedia::fixture(QStringLiteral("optionbuilder_src176.mkv"),
                              {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                               QStringLiteral("testsrc2=size=176x144:rate=25:duration=1"),
                               QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                               QStringLiteral("sine=frequency=440:sample_rate=48000:duration=1"),
                               QStringLiteral("-c:v"), QStringLiteral("mpeg4"), QStringLiteral("-c:a"),
                               QStringLiteral("mp2"), QStringLiteral("-shortest")});
}

OptionSnapshot snapshotFor(const ParamChoices &params, const QString &src, const QString &outDir)
{
    OptionSnapshot s;
    s.params = params;
    s.sourceFile = src;
    s.outputFolder = outDir + QLatin1Char('/');
    s.videoStreamIndex = 0;
    s.videoWidth = 176;
    s.videoHeight = 144;
    s.duration = 1000000;
    s.processorCount = 2;
    s.aacEncoder = availableAacEncoder();
    return s;
}

// Runs ffmpeg with the records; "" on success, else the tool's message.
QString convert(const BuiltOptions &b)
{
    QStringList args{QStringLiteral("-y"), QStringLiteral("-hide_banner"), QStringLiteral("-v"),
                     QStringLiteral("error")};
    args << splitOptions(b.input.Options) << QStringLiteral("-i") << b.input.FileName
         << splitOptions(b.output.Options) << b.output.FileName;
    QString out;
    const int rc = testmedia::runTool(QStringLiteral("ffmpeg"), args, &out);
    if (rc != 0)
        return QStringLiteral("exit %1: %2\n%3").arg(rc).arg(out, args.join(QLatin1Char(' ')));
    if (QFileInfo(b.output.FileName).size() <= 0)
        return QStringLiteral("no output file");
    return {};
}

// 3GP with the audio encoder on "Quelle" leaves the choice to the container, whose default is
// AMR-NB: an encoder many FFmpeg builds (Debian's among them) leave out.
#define expectFailureWithoutAmr(params)                                                                      \
    do {                                                                                                     \
        if ((params).format == 2 && (params).audioCodec <= 0 && !avcodec_find_encoder(AV_CODEC_ID_AMR_NB))   \
            QEXPECT_FAIL("", "no AMR-NB encoder in this FFmpeg build", Continue);                            \
    } while (false)

} // namespace

class TestOptionBuilderFfmpeg : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void presetsFromStartup_data();
    void presetsFromStartup();
    void formatRows_data();
    void formatRows();
    void filtersAndPieces();

private:
    QString FSource;
};

void TestOptionBuilderFfmpeg::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        QSKIP("ffmpeg tool not installed");
    FSource = source();
    QVERIFY(!FSource.isEmpty());
}

void TestOptionBuilderFfmpeg::presetsFromStartup_data()
{
    QTest::addColumn<int>("entry");
    QTest::addColumn<int>("quality");
    // The smallest size of each entry keeps the run short; DVD only has its two norms.
    for (const PresetEntry &e : presetEntries()) {
        if (e.hidden)
            continue;
        for (int q : {0, 7, 1, 2}) {
            const bool exists = presetChoiceExists(e.number, q);
            const bool visible = exists && !e.qualities.at(q).hidden;
            if (visible && (e.number == 8 || q != 1) && (e.number == 8 || q != 2))
                QTest::addRow("%s %d", qPrintable(e.caption), q) << e.number << q;
        }
    }
}

void TestOptionBuilderFfmpeg::presetsFromStartup()
{
    QFETCH(int, entry);
    QFETCH(int, quality);
    // The start-up timer applies MP4 / H.264 / AAC before the user picks anything.
    ParamChoices params;
    applyPresetChoice(params, 1, 3);
    applyPresetChoice(params, entry, quality);
    QTemporaryDir out;
    const QString error = convert(buildOptions(snapshotFor(params, FSource, out.path())));
    expectFailureWithoutAmr(params);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestOptionBuilderFfmpeg::formatRows_data()
{
    QTest::addColumn<int>("format");
    const QStringList formats = ParamItems::formats();
    for (int i = 0; i < formats.size(); ++i)
        QTest::newRow(qPrintable(formats.at(i))) << i;
}

void TestOptionBuilderFfmpeg::formatRows()
{
    QFETCH(int, format);
    ParamChoices params;
    params.format = format;
    QTemporaryDir out;
    const QString error = convert(buildOptions(snapshotFor(params, FSource, out.path())));
    expectFailureWithoutAmr(params);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestOptionBuilderFfmpeg::filtersAndPieces()
{
    // Every filter, the watermark, volume, aspect, channels, sample rate, frame rate and a range.
    QTemporaryDir out;
    const QString png = out.filePath(QStringLiteral("it's a [logo], x=1; y:2.png"));
    QImage logo(8, 8, QImage::Format_ARGB32);
    logo.fill(Qt::red);
    QVERIFY(logo.save(png, "PNG"));
    ParamChoices params;
    params.format = 6; // MKV
    params.audioCodec = 2;
    params.aspectRatio = 2;
    params.frameSize = 7;
    params.frameRate = 5;
    params.audioChannels = 1;
    params.audioSampleRate = 4;
    params.volumeChecked = true;
    params.speed = 2;
    OptionSnapshot s = snapshotFor(params, FSource, out.path());
    s.crop = true;
    s.cropTop = s.cropLeft = QStringLiteral("4");
    s.pad = true;
    s.padBottom = s.padRight = QStringLiteral("6");
    s.vertFlip = s.horiFlip = s.deinterlace = s.negate = s.rotate = true;
    s.brightness = s.saturation = s.hue = true;
    s.brightnessPos = 20;
    s.saturationPos = -5;
    s.huePos = 30;
    s.watermarkPosition = WatermarkCenter;
    s.watermarkPath = png;
    s.cutListHasRange = true;
    s.startTime = 200000;
    s.endTime = 700000;
    const QString error = convert(buildOptions(s));
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

QTEST_GUILESS_MAIN(TestOptionBuilderFfmpeg)
#include "tst_optionbuilder_ffmpeg.moc"

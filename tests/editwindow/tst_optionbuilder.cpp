// The encoder option builder: option texts piece by piece, format rows, filters, watermark
// graph, numbers and target names.

#include "helper_optionbuilder.h"
#include "rules/OptionBuilder.h"
#include "engine/OptionText.h"
#include "rules/NumberText.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <clocale>
#include <functional>

extern "C" {
#include <libavcodec/avcodec.h>
}

using namespace vidmaro;

using Setup = std::function<void(OptionSnapshot &)>;
// Registers the row lambda type so QFETCH can hand each row's Setup to its test. A row lambda
// changes only the fields its case is about, starting from baseSnapshot().
Q_DECLARE_METATYPE(Setup)

namespace {

// Builder inputs of the worked examples: default bit rates 128/2048, 4 processors, no copy
// flag, no range, no overlay; a 640x480 source with video; nothing exists in the output folder.
OptionSnapshot baseSnapshot()
{
    // Fields not set below keep the OptionSnapshot defaults. The rows depend on some of them: an
    // audio stream is present, the cut clip is on, metadata is kept, and every choice is "Quelle".
    OptionSnapshot s;
    // Four processors produce the "-threads 4" piece in the MKV rows. The row at 445 shows that
    // one processor drops that piece.
    s.processorCount = 4;
    s.sourceFile = QStringLiteral("/in/clip.avi");
    // The folder keeps its trailing slash because target names are built as folder plus name, for
    // example "/out/" plus "clip_New.mp4".
    s.outputFolder = QStringLiteral("/out/");
    // A non-negative index means the source has a picture. Rows set -1 to test a source without
    // video, which drops crop, pad and scale.
    s.videoStreamIndex = 0;
    s.videoWidth = 640;
    s.videoHeight = 480;
    // Times are in microseconds: 60000000 is the 60 s length. A range that runs from 0 to this
    // value counts as the whole video and writes no -ss.
    s.duration = 60000000;
    // Because no file is reported as existing, every target is the unnumbered "_New" name.
    // targetNumbering replaces this with nullptr so that the real folder is asked.
    s.fileExists = [](const QString &) { return false; };
    return s;
}


// Wraps a filter chain the way the builder quotes it inside the option text. For example,
// vf("scale=1280:720") gives -vf "scale=1280:720".
QString vf(const QString &chain)
{
    return QStringLiteral("-vf \"") + chain + QLatin1Char('"');
}

// Every H.264 output (named or the container's own encoder) is written in 4:2:0.
const QString yuv420 = QStringLiteral("-pix_fmt yuv420p");
// Every output text ends with these two pieces in this order, as each expected text in the file
// shows.
const QString tail1 = QStringLiteral("-max_muxing_queue_size 4096");
const QString tail2 = QStringLiteral("-sn");

using namespace formatitems;

} // namespace

// Each xxx_data slot fills a table, and QtTest then runs the matching slot once per row. Slots
// with no _data partner run once.
class TestOptionBuilder : public QObject {
    Q_OBJECT
private slots:
    // numberText formatting of doubles as used inside option texts.
    void numbers_data();
    void numbers();
    void numbersIgnoreLocale();

    // Full output option text and target name for one snapshot.
    void outputOptions_data();
    void outputOptions();

    void formatRows_data();
    void formatRows();

    void inputOptions_data();
    void inputOptions();

    void filters_data();
    void filters();

    void watermarkGraph_data();
    void watermarkGraph();
    void watermarkEscaping_data();
    void watermarkEscaping();
    void watermarkPathsWorkInFfmpeg_data();
    void watermarkPathsWorkInFfmpeg();

    void targetNumbering_data();
    void targetNumbering();

    void audioCopyFits_data();
    void audioCopyFits();

    // Joining several sources into one run: the shape taken from the first part, and what later
    // parts get from it.
    void joinShape_data();
    void joinShape();
    void joinedParts_data();
    void joinedParts();
    void atempoChain_data();
    void atempoChain();
    void speedSound_data();
    void speedSound();
    void keepMetadata_data();
    void keepMetadata();
    void h264In420_data();
    void h264In420();
    // Field values of the input and output records that the engine receives.
    void records();
    void utf8Texts();
    void aacEncoderChoice();
};

// numberText writes at most 15 significant digits, never uses an exponent, strips trailing zeros
// and the point, and prints negative zero as 0.
void TestOptionBuilder::numbers_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("12.5") << 12.5 << "12.5";
    QTest::newRow("whole") << 3.0 << "3";
    QTest::newRow("small") << 0.04 << "0.04";
    // pi/2 is 1.5707963267948966. At 15 digits it is 1.57079632679490, and stripping the trailing
    // zero leaves 1.5707963267949, the text that the rotate filter uses for 90 degrees.
    QTest::newRow("pi/2") << 3.14159265358979323846 / 2 << "1.5707963267949";
    // In doubles 1 + 0.1 * -9 is 0.09999999999999998. Rounding to 15 significant digits gives 0.1,
    // so the setpts factor for speed -9 reads 0.1 and not a long tail of nines.
    QTest::newRow("1+0.1*-9") << 1 + 0.1 * -9 << "0.1";
    QTest::newRow("1+0.1*-3") << 1 + 0.1 * -3 << "0.7";
    QTest::newRow("1+0.2*2") << 1 + 0.2 * 2 << "1.4";
    QTest::newRow("one third") << 1.0 / 3 << "0.333333333333333";
    QTest::newRow("two thirds") << 2.0 / 3 << "0.666666666666667";
    // A microsecond has to stay in plain decimal form, because -ss and -t texts are built from
    // microsecond times.
    QTest::newRow("microsecond, no exponent") << 0.000001 << "0.000001";
    QTest::newRow("negative") << -2.5 << "-2.5";
    QTest::newRow("zero") << 0.0 << "0";
    // Negative zero would otherwise print as "-0"; the expected text is "0".
    QTest::newRow("negative zero") << -0.0 << "0";
    QTest::newRow("hundred") << 100.0 << "100";
    // Beyond 15 significant digits the value is rounded and padded with zeros rather than switched
    // to an exponent, so 123456789012345678 becomes 123456789012346000.
    QTest::newRow("large, 15 digits") << 123456789012345678.0 << "123456789012346000";
    // Ten significant digits fit within the 15-digit limit, so a range time with microsecond
    // detail comes out unchanged.
    QTest::newRow("seconds of a long range") << 5025.123456 << "5025.123456";
}

void TestOptionBuilder::numbers()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(numberText(value), text);
}

// Switches both the Qt default locale and the C numeric locale, because the formatting could
// depend on either one.
void TestOptionBuilder::numbersIgnoreLocale()
{
    // German users have a comma as decimal separator; option texts must keep the point.
    const QLocale before;
    // The previous Qt locale was saved in before, so it can be restored afterwards.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // setlocale returns null if the system lacks this locale. The test still runs in that case,
    // with only the Qt side switched.
    const char *c = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    const QString text = numberText(12.5);
    // Both locales are restored before QCOMPARE, because a failed compare returns from the slot
    // and would otherwise leave German number formats active for the following tests.
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(before);
    QCOMPARE(text, QStringLiteral("12.5"));
    if (!c)
        qInfo("de_DE.UTF-8 C locale not installed; only the Qt locale was switched");
}

// Each row gives the complete output option text and target. The compare at 583 is exact, so piece
// order, spacing and absent pieces all count.
void TestOptionBuilder::outputOptions_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QString>("options");
    QTest::addColumn<QString>("target");

    // With every choice on "Quelle", MP4 gets only the bit rates, the 4:2:0 piece for its own
    // H.264 encoder, and the tail.
    QTest::newRow("MP4, everything Quelle")
        << Setup([](OptionSnapshot &) {}) << pieces({"-b:a 128k", "-b:v 2048k", yuv420, tail1, tail2})
        << "/out/clip_New.mp4";

    QTest::newRow("worked example: MP4 H264 AAC 1280x720")
        << Setup([](OptionSnapshot &s) {
               // Video codec index 3 writes "-c:v h264", and audio codec index 1 writes "-c:a aac"
               // together with "-astrict experimental".
               s.params.videoCodec = 3;
               s.params.audioCodec = 1;
               // Frame size index 4 writes scale=1280:720. The piece comes after the encoder
               // pieces and before -pix_fmt.
               s.params.frameSize = 4;
           })
        << pieces({"-b:a 128k", "-b:v 2048k", "-c:a aac", "-astrict experimental", "-c:v h264",
                   vf("scale=1280:720"), yuv420, tail1, tail2})
        << "/out/clip_New.mp4";

    QTest::newRow("worked example: MKV AC3 stereo 25 fps hflip speed 2")
        << Setup([](OptionSnapshot &s) {
               s.params.format = MKV;
               s.params.audioCodec = 2;
               s.params.audioChannels = 2;
               // Frame rate index 5 writes "-r 25", ahead of the encoder pieces.
               s.params.frameRate = 5;
               s.horiFlip = true;
               // Speed 2 gives the time factor 1 + 0.2 * 2 = 1.4. Its setpts link starts with a
               // blank, so after the hflip link the chain reads "hflip, setpts=1.4*PTS".
               s.params.speed = 2;
           })
        << pieces({"-b:a 128k", "-b:v 2048k", "-ac 2", "-r 25", "-c:a ac3", "-c:v libx264",
                   vf("hflip, setpts=1.4*PTS"), "-threads 4", "-pix_fmt yuv420p", tail1, tail2})
        << "/out/clip_New.mkv";

    // Norm index 1 selects PAL: "-target pal-dvd" plus the "_pal_dvd.mpg" name. The DVD target
    // never gets a -pix_fmt piece.
    QTest::newRow("worked example: DVD PAL 720x576") << Setup([](OptionSnapshot &s) {
        s.params.format = DVD;
        s.params.norm = 1;
        s.params.frameSize = 5;
    }) << pieces({"-b:a 128k", "-b:v 2048k", "-target pal-dvd", vf("scale=720:576"), tail1, tail2})
                                                     << "/out/clip_New_pal_dvd.mpg";

    // After the start-up preset (H264/AAC) a DVD preset leaves the encoder choices; the target
    // brings the MPEG-2/AC-3 codecs, so no encoder piece may override them.
    QTest::newRow("DVD drops H264/AAC encoder pieces") << Setup([](OptionSnapshot &s) {
        s.params.format = DVD;
        // Norm index 2 selects NTSC, both in the target option and in the "_ntsc_dvd" name.
        s.params.norm = 2;
        s.params.frameSize = 5;
        s.params.videoCodec = 3;
        s.params.audioCodec = 1;
    }) << pieces({"-b:a 128k", "-b:v 2048k", "-target ntsc-dvd", vf("scale=720:576"), tail1, tail2})
                                                       << "/out/clip_New_ntsc_dvd.mpg";

    // Under DVD, the DivX piece, its "-r 15" and both copy flags are all absent from the text;
    // only the target and bit rates remain.
    QTest::newRow("DVD drops DivX piece, its -r 15 and the copy flags") << Setup([](OptionSnapshot &s) {
        s.params.format = DVD;
        s.params.videoCodec = 1;
        s.params.audioCodec = 4;
        s.videoCopy = true;
        s.audioCopy = true;
    }) << pieces({"-b:a 128k", "-b:v 2048k", "-target pal-dvd", tail1, tail2})
                                                                        << "/out/clip_New_pal_dvd.mpg";

    // "-target vcd" alone is refused for most sources ("Could not determine norm"): "Quelle"
    // takes the norm from the source's frame rate.
    QTest::newRow("VCD with norm Quelle, rate unknown: PAL") << Setup([](OptionSnapshot &s) {
        // Norm 0 with no frame rate known for the source falls back to PAL. The name still says
        // "quelle". VCD writes no -b:v, because the target fixes the video bit rate (see 661).
        s.params.format = VCD;
        s.params.norm = 0;
        s.params.videoCodec = 2;
    }) << pieces({"-b:a 128k", "-target pal-vcd", tail1, tail2})
                                                             << "/out/clip_New_quelle_vcd.mpg";
    QTest::newRow("DVD with norm Quelle, 29.97 fps: NTSC") << Setup([](OptionSnapshot &s) {
        s.params.format = DVD;
        s.params.norm = 0;
        // 30000/1001 is about 29.97 fps, which selects NTSC for the "Quelle" norm.
        s.videoFrameRate = 30000.0 / 1001;
    }) << pieces({"-b:a 128k", "-b:v 2048k", "-target ntsc-dvd", tail1, tail2})
                                                           << "/out/clip_New_quelle_dvd.mpg";
    QTest::newRow("DVD with norm Quelle, 25 fps: PAL") << Setup([](OptionSnapshot &s) {
        s.params.format = DVD;
        s.params.norm = 0;
        // 25 fps selects PAL.
        s.videoFrameRate = 25;
    }) << pieces({"-b:a 128k", "-b:v 2048k", "-target pal-dvd", tail1, tail2})
                                                       << "/out/clip_New_quelle_dvd.mpg";

    // The SWF preset keeps the video choice (H264 after start-up); SWF carries FLV video only.
    QTest::newRow("SWF preset state: H264 dropped, MP3 kept, 44100")
        << Setup([](OptionSnapshot &s) {
               // SWF always adds "-ar 44100". The H264 choice is dropped but the MP3 encoder
               // stays, and the frame size still gives a scale.
               s.params.format = SWF;
               s.params.videoCodec = 3;
               s.params.audioCodec = 4;
               s.params.frameSize = 4;
           })
        << pieces({"-b:a 128k", "-b:v 2048k", "-ar 44100", "-c:a libmp3lame", vf("scale=1280:720"), tail1,
                   tail2})
        << "/out/clip_New.swf";

    // Under SWF both the copy flag and the DivX codec disappear, leaving only the forced sample
    // rate.
    QTest::newRow("SWF drops video copy and DivX") << Setup([](OptionSnapshot &s) {
        s.params.format = SWF;
        s.params.videoCodec = 1;
        s.videoCopy = true;
    }) << pieces({"-b:a 128k", "-b:v 2048k", "-ar 44100", tail1, tail2})
                                                   << "/out/clip_New.swf";

    QTest::newRow("FLV keeps H264, sample rate 8000 becomes 44100")
        << Setup([](OptionSnapshot &s) {
               s.params.format = FLV;
               s.params.videoCodec = 3;
               s.params.audioCodec = 1;
               // FLV replaces sample-rate index 1 with "-ar 44100", while index 3 in the next row
               // is written as 22050. The H264 encoder still brings its 4:2:0 piece.
               s.params.audioSampleRate = 1;
           })
        << pieces({"-b:a 128k", "-b:v 2048k", "-ar 44100", "-c:a aac", "-astrict experimental", "-c:v h264",
                   yuv420, tail1, tail2})
        << "/out/clip_New.flv";

    QTest::newRow("FLV keeps 22050") << Setup([](OptionSnapshot &s) {
        s.params.format = FLV;
        s.params.audioSampleRate = 3;
    }) << pieces({"-b:a 128k", "-b:v 2048k", "-ar 22050", tail1, tail2})
                                     << "/out/clip_New.flv";

    // Sample-rate index 2 gives 11025, which SWF keeps as is.
    QTest::newRow("SWF keeps 11025") << Setup([](OptionSnapshot &s) {
        s.params.format = SWF;
        s.params.audioSampleRate = 2;
    }) << pieces({"-b:a 128k", "-b:v 2048k", "-ar 11025", tail1, tail2})
                                     << "/out/clip_New.swf";

    QTest::newRow("3GP: later -b:a 12.2k, mono, 8000")
        << Setup([](OptionSnapshot &s) {
               s.params.format = F3GP;
               s.params.videoCodec = 3;
               s.params.audioCodec = 1;
               // The chosen audio bit rate, 192k, is written first. The 3GP pieces "-b:a 12.2k -ac
               // 1 -ar 8000" follow it and override the stereo and sample-rate choices. 3GP gets
               // no 4:2:0 piece even with H264.
               s.params.audioBitRate = QStringLiteral("192");
               s.params.audioChannels = 2;
               s.params.audioSampleRate = 4;
           })
        << pieces({"-b:a 192k", "-b:v 2048k", "-b:a 12.2k", "-ac 1", "-ar 8000", "-c:a aac",
                   "-astrict experimental", "-c:v h264", yuv420, tail1, tail2})
        << "/out/clip_New.3gp";

    // Codec index 2 writes libxvid and audio index 4 writes libmp3lame. Neither is H.264, so no
    // -pix_fmt piece is written.
    QTest::newRow("AVI XviD MP3") << Setup([](OptionSnapshot &s) {
        s.params.format = AVI;
        s.params.videoCodec = 2;
        s.params.audioCodec = 4;
    }) << pieces({"-b:a 128k", "-b:v 2048k", "-c:a libmp3lame", "-c:v libxvid", tail1, tail2})
                                  << "/out/clip_New.avi";

    // Codec index 4 writes h264_qsv, and audio index 3 writes flac. No -pix_fmt is added for this
    // encoder (see 1584).
    QTest::newRow("QSV encoder, FLAC") << Setup([](OptionSnapshot &s) {
        s.params.videoCodec = 4;
        s.params.audioCodec = 3;
    }) << pieces({"-b:a 128k", "-b:v 2048k", "-c:a flac", "-c:v h264_qsv", tail1, tail2})
                                       << "/out/clip_New.mp4";

    // PSP writes fixed pieces: format psp, 24000 Hz, 15000/1001 fps, aac, mpeg4 and a 320x240
    // scale. It ignores the chosen size, rate, sample rate and encoders, and names the target
    // "_psp.mp4".
    QTest::newRow("PSP ignores the chosen size, rate, sample rate and encoders")
        << Setup([](OptionSnapshot &s) {
               s.params.format = PSP;
               s.params.frameSize = 2;
               s.params.frameRate = 5;
               s.params.audioSampleRate = 4;
               s.params.videoCodec = 2;
               s.params.audioCodec = 4;
           })
        << pieces({"-b:a 128k", "-b:v 2048k", "-f psp", "-ar 24000", "-r 15000/1001", "-c:a aac",
                   "-astrict experimental", "-c:v mpeg4", vf("scale=320:240"), tail1, tail2})
        << "/out/clip_New_psp.mp4";

    // Without video the PSP scale is left out. A different AAC encoder name, here libfdk_aac,
    // replaces "aac", and no "-astrict experimental" is written for it.
    QTest::newRow("PSP without video: no scale")
        << Setup([](OptionSnapshot &s) {
               s.params.format = PSP;
               s.videoStreamIndex = -1;
               s.aacEncoder = QStringLiteral("libfdk_aac");
           })
        << pieces({"-b:a 128k", "-b:v 2048k", "-f psp", "-ar 24000", "-r 15000/1001", "-c:a libfdk_aac",
                   "-c:v mpeg4", tail1, tail2})
        << "/out/clip_New_psp.mp4";

    // iPod keeps a chosen "-r 25" but always scales to 320x240, whatever frame size was picked.
    QTest::newRow("iPod keeps a chosen frame rate, always 320x240")
        << Setup([](OptionSnapshot &s) {
               s.params.format = IPOD;
               s.params.frameRate = 5;
               s.params.frameSize = 1;
           })
        << pieces({"-b:a 128k", "-b:v 2048k", "-r 25", "-c:a aac", "-astrict experimental", "-c:v mpeg4",
                   vf("scale=320:240"), tail1, tail2})
        << "/out/clip_New_ipod.mp4";

    // Without a chosen frame rate, iPod falls back to "-r 15000/1001".
    QTest::newRow("iPod without frame rate")
        << Setup([](OptionSnapshot &s) { s.params.format = IPOD; })
        << pieces({"-b:a 128k", "-b:v 2048k", "-r 15000/1001", "-c:a aac", "-astrict experimental",
                   "-c:v mpeg4", vf("scale=320:240"), tail1, tail2})
        << "/out/clip_New_ipod.mp4";

    // Channel index 3 writes "-ac 3" and then "-an " with a trailing blank, which leaves two
    // blanks before the next piece. No -c:a is written, but the AAC choice still adds -astrict.
    QTest::newRow("Ohne audio with AAC: -ac 3, -an, no -c:a, still -astrict") << Setup([](OptionSnapshot &s) {
        s.params.audioChannels = 3;
        s.params.audioCodec = 1;
    }) << pieces({"-b:a 128k", "-b:v 2048k", "-ac 3", "-an ", "-astrict experimental", yuv420, tail1, tail2})
                                                                              << "/out/clip_New.mp4";

    // With AC3 chosen and no sound, neither -c:a nor -astrict is written.
    QTest::newRow("Ohne audio with AC3: no -astrict") << Setup([](OptionSnapshot &s) {
        s.params.audioChannels = 3;
        s.params.audioCodec = 2;
    }) << pieces({"-b:a 128k", "-b:v 2048k", "-ac 3", "-an ", yuv420, tail1, tail2})
                                                      << "/out/clip_New.mp4";

    // DivX writes its mpeg4/DIVX piece. When no frame rate is chosen it adds "-r 15" after that
    // piece.
    QTest::newRow("DivX without frame rate adds -r 15")
        << Setup([](OptionSnapshot &s) {
               s.params.format = AVI;
               s.params.videoCodec = 1;
           })
        << pieces({"-b:a 128k", "-b:v 2048k", "-c:v mpeg4 -tag:v DIVX -vstrict unofficial", "-r 15", tail1,
                   tail2})
        << "/out/clip_New.avi";

    // With frame rate 25 chosen, the rate piece comes before the DivX piece and no "-r 15" is
    // written.
    QTest::newRow("DivX with frame rate 25")
        << Setup([](OptionSnapshot &s) {
               s.params.format = AVI;
               s.params.videoCodec = 1;
               s.params.frameRate = 5;
           })
        << pieces({"-b:a 128k", "-b:v 2048k", "-r 25", "-c:v mpeg4 -tag:v DIVX -vstrict unofficial", tail1,
                   tail2})
        << "/out/clip_New.avi";

    // The copy piece comes after the DivX pieces, so it is the last -c:v in the text.
    QTest::newRow("DivX with video copy: later -c:v copy wins")
        << Setup([](OptionSnapshot &s) {
               s.params.format = AVI;
               s.params.videoCodec = 1;
               s.videoCopy = true;
           })
        << pieces({"-b:a 128k", "-b:v 2048k", "-c:v mpeg4 -tag:v DIVX -vstrict unofficial", "-r 15",
                   "-c:v copy", tail1, tail2})
        << "/out/clip_New.avi";

    // The copy flags write copy pieces even though both codecs are on "Quelle". The chosen
    // 1280x720 size gives no scale, and no -pix_fmt is written.
    QTest::newRow("copy flags: -c:a copy even for Quelle, no scale") << Setup([](OptionSnapshot &s) {
        s.params.videoCodec = 3;
        s.params.frameSize = 4;
        s.videoCopy = true;
        s.audioCopy = true;
    }) << pieces({"-b:a 128k", "-b:v 2048k", "-c:a copy", "-c:v copy", tail1, tail2})
                                                                     << "/out/clip_New.mp4";

    QTest::newRow("text overlay keeps the video from being copied") << Setup([](OptionSnapshot &s) {
        s.params.videoCodec = 3;
        s.videoCopy = true;
        // The video output hook needs decoded frames, so the copy flag is ignored and H264 is
        // encoded, with its 4:2:0 piece.
        s.videoOutputHook = true;
    }) << pieces({"-b:a 128k", "-b:v 2048k", "-c:v h264", yuv420, tail1, tail2})
                                                                    << "/out/clip_New.mp4";

    // The audio copy replaces the AAC encoder, and -astrict goes away with it.
    QTest::newRow("audio copy with AAC: no -astrict") << Setup([](OptionSnapshot &s) {
        s.params.audioCodec = 1;
        s.audioCopy = true;
    }) << pieces({"-b:a 128k", "-b:v 2048k", "-c:a copy", yuv420, tail1, tail2})
                                                      << "/out/clip_New.mp4";

    QTest::newRow("volume, aspect, sample rate")
        << Setup([](OptionSnapshot &s) {
               // A ticked volume writes the snapshot's volume text, which by default gives "-vol
               // 256". Aspect index 2 writes 16:9.
               s.params.volumeChecked = true;
               s.params.aspectRatio = 2;
               // Sample-rate index 4 writes "-ar 44100" and channel index 1 writes "-ac 1". Both
               // come after the volume and aspect pieces.
               s.params.audioSampleRate = 4;
               s.params.audioChannels = 1;
           })
        << pieces({"-b:a 128k", "-b:v 2048k", "-vol 256", "-aspect 16:9", "-ac 1", "-ar 44100", yuv420, tail1,
                   tail2})
        << "/out/clip_New.mp4";

    // The volume text is used only when volumeChecked is set.
    QTest::newRow("volume unchecked: no piece even with another value")
        << Setup([](OptionSnapshot &s) { s.params.volumeText = QStringLiteral("512"); })
        << pieces({"-b:a 128k", "-b:v 2048k", yuv420, tail1, tail2}) << "/out/clip_New.mp4";

    // The bit-rate texts are passed through unchecked, so empty fields leave a bare "k".
    QTest::newRow("empty bit rates are written as typed") << Setup([](OptionSnapshot &s) {
        s.params.audioBitRate.clear();
        s.params.videoBitRate.clear();
    }) << pieces({"-b:a k", "-b:v k", yuv420, tail1, tail2})
                                                          << "/out/clip_New.mp4";

    QTest::newRow("range: -t after aspect, before format pieces")
        << Setup([](OptionSnapshot &s) {
               s.params.format = F3GP;
               s.params.aspectRatio = 1;
               s.cutListHasRange = true;
               // The range from 12.5 s to 40 s gives "-t 27.5". The piece comes after "-aspect
               // 4:3" (aspect index 1) and before the 3GP pieces.
               s.startTime = 12500000;
               s.endTime = 40000000;
           })
        << pieces({"-b:a 128k", "-b:v 2048k", "-aspect 4:3", "-t 27.5", "-b:a 12.2k", "-ac 1", "-ar 8000",
                   tail1, tail2})
        << "/out/clip_New.3gp";

    QTest::newRow("range -t not corrected by a negative first PTS") << Setup([](OptionSnapshot &s) {
        s.cutListHasRange = true;
        s.startTime = 0;
        s.endTime = 1500000;
        // A first PTS of -40000 us moves -ss (see 695) but leaves the length unchanged: 1500000 -
        // 0 us gives "-t 1.5".
        s.firstPts = -40000;
    }) << pieces({"-b:a 128k", "-b:v 2048k", "-t 1.5", yuv420, tail1, tail2})
                                                                    << "/out/clip_New.mp4";

    // MKV still writes libx264 and 4:2:0, but "-threads" is omitted when processorCount is 1.
    QTest::newRow("MKV on one processor: no -threads") << Setup([](OptionSnapshot &s) {
        s.params.format = MKV;
        s.processorCount = 1;
    }) << pieces({"-b:a 128k", "-b:v 2048k", "-c:v libx264", "-pix_fmt yuv420p", tail1, tail2})
                                                       << "/out/clip_New.mkv";

    QTest::newRow("watermark with vflip, re unten")
        << Setup([](OptionSnapshot &s) {
               s.vertFlip = true;
               s.watermarkPosition = WatermarkBottomRight;
               // The drive colon is escaped twice, as C\\: in the text. vflip is the only filter,
               // so it goes between [in] and [main], and the overlay is placed 10 pixels from the
               // bottom-right corner.
               s.watermarkPath = QStringLiteral("C:/pics/logo.png");
           })
        << pieces({"-b:a 128k", "-b:v 2048k",
                   vf("movie=C\\\\:/pics/logo.png [watermark]; [in] vflip [main]; [main] [watermark] "
                      "overlay=main_w-overlay_w-10:main_h-overlay_h-10 [out]"),
                   yuv420, tail1, tail2})
        << "/out/clip_New.mp4";

    // "movie=" without a file fails every task; the windows put the place back to "ohne".
    QTest::newRow("watermark with empty path: no graph") << Setup([](OptionSnapshot &s) {
        // The watermark position is set but the path is empty, so only the vflip chain is written.
        s.watermarkPosition = WatermarkTopLeft;
        s.watermarkPath.clear();
        s.vertFlip = true;
    }) << pieces({"-b:a 128k", "-b:v 2048k", vf("vflip"), yuv420, tail1, tail2})
                                                         << "/out/clip_New.mp4";

    QTest::newRow("watermark path with a double quote: escaped for the option text")
        << Setup([](OptionSnapshot &s) {
               s.watermarkPosition = WatermarkTopLeft;
               // Inside the quoted -vf text the double quote is written with a backslash before
               // it. Plain vf() would not add that backslash, so the expected text is spelled out
               // in full.
               s.watermarkPath = QStringLiteral("/a\"b.png");
           })
        << pieces({"-b:a 128k", "-b:v 2048k",
                   "-vf \"movie=/a\\\"b.png [watermark]; [in] [watermark] overlay=10:10 [out]\"", yuv420,
                   tail1, tail2})
        << "/out/clip_New.mp4";

    // A speed change stretches the picture; "-t" counts output time, so the whole range lasts
    // its length times the factor shown in the parameter window.
    // The sound keeps its speed and ends with the range, not 0.8 s into what was cut away.
    QTest::newRow("range 1-3 s at speed 2: -t 2.8, factor 1.4") << Setup([](OptionSnapshot &s) {
        // The 2 s range times factor 1.4 gives "-t 2.8". The sound is not stretched, so
        // "atrim=duration=2" ends it at the range's own 2 s instead of running on into the
        // cut-away part.
        s.cutListHasRange = true;
        s.startTime = 1000000;
        s.endTime = 3000000;
        s.params.speed = 2;
    }) << pieces({"-b:a 128k", "-b:v 2048k", "-t 2.8", vf(" setpts=1.4*PTS"), "-af \"atrim=duration=2\"", yuv420,
                  tail1, tail2})
                                                                << "/out/clip_New.mp4";
    // hasAudio false leaves out the -af piece; -t and setpts stay the same.
    QTest::newRow("range 1-3 s at speed 2 without sound: no sound cut") << Setup([](OptionSnapshot &s) {
        s.cutListHasRange = true;
        s.startTime = 1000000;
        s.endTime = 3000000;
        s.params.speed = 2;
        s.hasAudio = false;
    }) << pieces({"-b:a 128k", "-b:v 2048k", "-t 2.8", vf(" setpts=1.4*PTS"), yuv420, tail1, tail2})
                                                                << "/out/clip_New.mp4";
    // Speed -5 gives factor 1 + 0.1 * -5 = 0.5, so "-t" is 2 * 0.5 = 1. With a factor below 1, no
    // atrim piece is written.
    QTest::newRow("range 1-3 s at speed -5: -t 1, factor 0.5") << Setup([](OptionSnapshot &s) {
        s.cutListHasRange = true;
        s.startTime = 1000000;
        s.endTime = 3000000;
        s.params.speed = -5;
    }) << pieces({"-b:a 128k", "-b:v 2048k", "-t 1", vf(" setpts=0.5*PTS"), yuv420, tail1, tail2})
                                                               << "/out/clip_New.mp4";

    // In MP3 output "-t" is the range's own 2 s and no atrim is written. The setpts piece is still
    // present.
    QTest::newRow("range 1-3 s at speed 2 into MP3: sound keeps its length") << Setup([](OptionSnapshot &s) {
        s.cutListHasRange = true;
        s.startTime = 1000000;
        s.endTime = 3000000;
        s.params.speed = 2;
        s.params.format = MP3;
    }) << pieces({"-b:a 128k", "-b:v 2048k", "-t 2", vf(" setpts=1.4*PTS"), tail1, tail2})
                                                                             << "/out/clip_New.mp3";

    // An audio-only container holds its own kind of stream: a chosen encoder it cannot take
    // gives way to the format's own.
    QTest::newRow("MP3 with AAC chosen: libmp3lame") << Setup([](OptionSnapshot &s) {
        // The MP3 container gets libmp3lame in place of the chosen AAC.
        s.params.format = MP3;
        s.params.audioCodec = 1;
    }) << pieces({"-b:a 128k", "-b:v 2048k", "-c:a libmp3lame", tail1, tail2})
                                                     << "/out/clip_New.mp3";
    QTest::newRow("AC3 with AAC chosen: ac3") << Setup([](OptionSnapshot &s) {
        s.params.format = AC3;
        s.params.audioCodec = 1;
    }) << pieces({"-b:a 128k", "-b:v 2048k", "-c:a ac3", tail1, tail2})
                                              << "/out/clip_New.ac3";
    QTest::newRow("MP2 with MP3 chosen: mp2") << Setup([](OptionSnapshot &s) {
        s.params.format = MP2;
        s.params.audioCodec = 4;
    }) << pieces({"-b:a 128k", "-b:v 2048k", "-c:a mp2", tail1, tail2})
                                              << "/out/clip_New.mp2";
    QTest::newRow("AAC with AC3 chosen: aac") << Setup([](OptionSnapshot &s) {
        s.params.format = AAC;
        s.params.audioCodec = 2;
    }) << pieces({"-b:a 128k", "-b:v 2048k", "-c:a aac", "-astrict experimental", tail1, tail2})
                                              << "/out/clip_New.aac";
    // WAV keeps the chosen FLAC encoder rather than replacing it.
    QTest::newRow("WAV with FLAC chosen: kept, WAV holds FLAC") << Setup([](OptionSnapshot &s) {
        s.params.format = WAV;
        s.params.audioCodec = 3;
    }) << pieces({"-b:a 128k", "-b:v 2048k", "-c:a flac", tail1, tail2})
                                                                << "/out/clip_New.wav";
    QTest::newRow("MP2 with FLAC chosen: mp2") << Setup([](OptionSnapshot &s) {
        s.params.format = MP2;
        s.params.audioCodec = 3;
    }) << pieces({"-b:a 128k", "-b:v 2048k", "-c:a mp2", tail1, tail2})
                                               << "/out/clip_New.mp2";
    // WAV also keeps the MP3 encoder.
    QTest::newRow("WAV with MP3 chosen: kept, WAV holds MP3") << Setup([](OptionSnapshot &s) {
        s.params.format = WAV;
        s.params.audioCodec = 4;
    }) << pieces({"-b:a 128k", "-b:v 2048k", "-c:a libmp3lame", tail1, tail2})
                                                              << "/out/clip_New.wav";
    QTest::newRow("MP3 with MP3 chosen") << Setup([](OptionSnapshot &s) {
        s.params.format = MP3;
        s.params.audioCodec = 4;
    }) << pieces({"-b:a 128k", "-b:v 2048k", "-c:a libmp3lame", tail1, tail2})
                                         << "/out/clip_New.mp3";

    // Without a picture, crop, pad and scale are dropped but negate and the speed link remain.
    // Speed -9 gives factor 0.1, and no -pix_fmt is written.
    QTest::newRow("source without video: no crop, pad, scale; flips and speed stay")
        << Setup([](OptionSnapshot &s) {
               s.videoStreamIndex = -1;
               s.params.frameSize = 4;
               s.crop = true;
               s.cropTop = QStringLiteral("8");
               s.pad = true;
               s.padLeft = QStringLiteral("8");
               s.negate = true;
               s.params.speed = -9;
           })
        << pieces({"-b:a 128k", "-b:v 2048k", vf("negate, setpts=0.1*PTS"), tail1, tail2})
        << "/out/clip_New.mp4";
}

void TestOptionBuilder::outputOptions()
{
    QFETCH(Setup, setup);
    QFETCH(QString, options);
    QFETCH(QString, target);
    OptionSnapshot s = baseSnapshot();
    setup(s);
    // The Options member holds the bytes handed to the engine, so they are decoded as UTF-8 for
    // the compare.
    const TOutputOptions out = buildOutputOptions(s);
    QCOMPARE(QString::fromUtf8(out.Options), options);
    QCOMPARE(out.FileName, target);
}

// Uses only the format index; every other field keeps the baseSnapshot value. Each row checks the
// output text, the input text and the target name together.
void TestOptionBuilder::formatRows_data()
{
    // Every format with every other choice on "Quelle": the row's own pieces and name.
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("rowPieces");
    QTest::addColumn<QString>("inputOptions");
    QTest::addColumn<QString>("target");
    const QString common = pieces({"-b:a 128k", "-b:v 2048k"});
    // Sound-only formats add this to the input options, so the source's picture is never read.
    const QString vn = QStringLiteral(" -vn");
    QTest::newRow("VCD") << int(VCD) << pieces({"-target pal-vcd"}) << ""
                         << "/out/clip_New_pal_vcd.mpg";
    QTest::newRow("DVD") << int(DVD) << pieces({"-target pal-dvd"}) << ""
                         << "/out/clip_New_pal_dvd.mpg";
    // 3GP always writes its fixed sound pieces, even with every choice on "Quelle".
    QTest::newRow("3GP") << int(F3GP) << pieces({"-b:a 12.2k", "-ac 1", "-ar 8000"}) << ""
                         << "/out/clip_New.3gp";
    QTest::newRow("AVI") << int(AVI) << ""
                         << ""
                         << "/out/clip_New.avi";
    QTest::newRow("FLV") << int(FLV) << pieces({"-ar 44100"}) << ""
                         << "/out/clip_New.flv";
    // iPod forces its rate, its encoders and the 320x240 scale.
    QTest::newRow("iPod") << int(IPOD)
                          << pieces({"-r 15000/1001", "-c:a aac", "-astrict experimental", "-c:v mpeg4",
                                     vf("scale=320:240")})
                          << ""
                          << "/out/clip_New_ipod.mp4";
    // MKV writes its own libx264 together with the thread count (4 in baseSnapshot) and 4:2:0.
    QTest::newRow("MKV") << int(MKV) << pieces({"-c:v libx264", "-threads 4", "-pix_fmt yuv420p"}) << ""
                         << "/out/clip_New.mkv";
    // The container's own video encoder is H.264: written in 4:2:0.
    QTest::newRow("MOV") << int(MOV) << pieces({"-pix_fmt yuv420p"}) << ""
                         << "/out/clip_New.mov";
    // The container's own video encoder is H.264: written in 4:2:0.
    QTest::newRow("MP4") << int(MP4) << pieces({"-pix_fmt yuv420p"}) << ""
                         << "/out/clip_New.mp4";
    QTest::newRow("OGG") << int(OGG) << pieces({"-c:a libvorbis", "-c:v libtheora"}) << ""
                         << "/out/clip_New.ogg";
    QTest::newRow("PSP") << int(PSP)
                         << pieces({"-f psp", "-ar 24000", "-r 15000/1001", "-c:a aac",
                                    "-astrict experimental", "-c:v mpeg4", vf("scale=320:240")})
                         << ""
                         << "/out/clip_New_psp.mp4";
    QTest::newRow("RM10") << int(RM10) << pieces({"-c:v rv10"}) << ""
                          << "/out/clip_New_rv10.rm";
    QTest::newRow("RM20") << int(RM20) << pieces({"-c:v rv20"}) << ""
                          << "/out/clip_New_rv20.rm";
    QTest::newRow("SWF") << int(SWF) << pieces({"-ar 44100"}) << ""
                         << "/out/clip_New.swf";
    QTest::newRow("WMV") << int(WMV) << pieces({"-c:a wmav2", "-c:v wmv2"}) << ""
                         << "/out/clip_New.wmv";
    QTest::newRow("WebM") << int(WEBM) << pieces({"-f webm", "-c:a libvorbis", "-c:v libvpx"}) << ""
                          << "/out/clip_New.webm";
    QTest::newRow("M1V") << int(M1V) << ""
                         << ""
                         << "/out/clip_New.m1v";
    QTest::newRow("M2V") << int(M2V) << ""
                         << ""
                         << "/out/clip_New.m2v";
    // Sound-only formats other than WMA write no output pieces of their own; only the input side
    // gets -vn.
    QTest::newRow("AAC") << int(AAC) << "" << vn << "/out/clip_New.aac";
    QTest::newRow("AC3") << int(AC3) << "" << vn << "/out/clip_New.ac3";
    QTest::newRow("MP2") << int(MP2) << "" << vn << "/out/clip_New.mp2";
    QTest::newRow("MP3") << int(MP3) << "" << vn << "/out/clip_New.mp3";
    QTest::newRow("WAV") << int(WAV) << "" << vn << "/out/clip_New.wav";
    // WMA writes -vn on both sides and names wmav2 on the output.
    QTest::newRow("WMA") << int(WMA) << pieces({"-vn", "-c:a wmav2"}) << vn << "/out/clip_New.wma";
}

void TestOptionBuilder::formatRows()
{
    QFETCH(int, format);
    QFETCH(QString, rowPieces);
    QFETCH(QString, inputOptions);
    QFETCH(QString, target);
    OptionSnapshot s = baseSnapshot();
    s.params.format = format;
    // buildOptions returns the input record, the output record and the target name from a single
    // snapshot.
    const BuiltOptions b = buildOptions(s);
    // The VCD target brings its own fixed video bit rate.
    const QString bitRates = format == VCD ? pieces({"-b:a 128k"}) : pieces({"-b:a 128k", "-b:v 2048k"});
    // The three texts are joined with no separator, so each pieces() text must carry its own
    // blanks, and an empty row simply adds nothing.
    QCOMPARE(QString::fromUtf8(b.output.Options), bitRates + rowPieces + pieces({tail1, tail2}));
    QCOMPARE(QString::fromUtf8(b.input.Options), inputOptions);
    QCOMPARE(b.targetName, target);
}

// Input options hold -ss for a range start and -vn for sound-only formats. Each row also checks
// that the input file name is the source.
void TestOptionBuilder::inputOptions_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QString>("options");

    // Returns a Setup-shaped lambda that captures start and end by value, so it can be stored in a
    // row or called inside another lambda.
    auto range = [](int64_t start, int64_t end) {
        return [=](OptionSnapshot &s) {
            s.cutListHasRange = true;
            s.startTime = start;
            s.endTime = end;
        };
    };
    QTest::newRow("no range, video format") << Setup([](OptionSnapshot &) {}) << "";
    // -ss comes first and -vn after it. The end time does not appear on the input side, because
    // the output side writes -t (see 430).
    QTest::newRow("12.5 s to 40 s of 60 s, MP3") << Setup([=](OptionSnapshot &s) {
        range(12500000, 40000000)(s);
        s.params.format = MP3;
    }) << " -ss 12.5 -vn";
    // A range from 0 to the full 60 s writes no -ss at all.
    QTest::newRow("whole video: no -ss") << Setup(range(0, 60000000)) << "";
    // A start of 0 still writes "-ss 0" when the range ends before the duration.
    QTest::newRow("start 0, end before the duration") << Setup(range(0, 30000000)) << " -ss 0";
    QTest::newRow("start after 0 up to the end") << Setup(range(2000000, 60000000)) << " -ss 2";
    // A negative first PTS is subtracted from the start: 2 s minus -0.5 s gives "-ss 2.5".
    QTest::newRow("negative first PTS shifts the start") << Setup([=](OptionSnapshot &s) {
        range(2000000, 30000000)(s);
        s.firstPts = -500000;
    }) << " -ss 2.5";
    // A positive first PTS leaves the start at 2.
    QTest::newRow("positive first PTS is ignored") << Setup([=](OptionSnapshot &s) {
        range(2000000, 30000000)(s);
        s.firstPts = 500000;
    }) << " -ss 2";
    // Starting at 0 with a first PTS of -40000 us gives "-ss 0.04", so even a zero start is
    // shifted.
    QTest::newRow("negative first PTS with start 0") << Setup([=](OptionSnapshot &s) {
        range(0, 30000000)(s);
        s.firstPts = -40000;
    }) << " -ss 0.04";
    // With the cut clip off the range is ignored.
    QTest::newRow("cut clip off") << Setup([=](OptionSnapshot &s) {
        range(2000000, 30000000)(s);
        s.cutClip = false;
    }) << "";
    QTest::newRow("empty cut list") << Setup([=](OptionSnapshot &s) {
        range(2000000, 30000000)(s);
        s.cutListHasRange = false;
    }) << "";
    // When the end does not come after the start, no -ss is written.
    QTest::newRow("end not after start") << Setup(range(30000000, 30000000)) << "";
    QTest::newRow("audio format without range")
        << Setup([](OptionSnapshot &s) { s.params.format = WAV; }) << " -vn";
    // With format index -1 no -vn is written.
    QTest::newRow("no format selected") << Setup([](OptionSnapshot &s) { s.params.format = -1; }) << "";
}

void TestOptionBuilder::inputOptions()
{
    QFETCH(Setup, setup);
    QFETCH(QString, options);
    OptionSnapshot s = baseSnapshot();
    setup(s);
    // Unlike the output side, the input record has no target name to derive.
    const TInputOptions in = buildInputOptions(s);
    QCOMPARE(QString::fromUtf8(in.Options), options);
    QCOMPARE(in.FileName, s.sourceFile);
}

// videoFilterChain is given the frame size as "WxH" text, or an empty text when no size is chosen,
// and returns the bare chain without "-vf" or quotes.
void TestOptionBuilder::filters_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QString>("frameSize");
    QTest::addColumn<QString>("chain");

    // Crop fields are texts as typed; a text that is not a number counts as 0.
    auto cropBy = [](const char *t, const char *b, const char *l, const char *r) {
        return [=](OptionSnapshot &s) {
            s.crop = true;
            s.cropTop = QString::fromLatin1(t);
            s.cropBottom = QString::fromLatin1(b);
            s.cropLeft = QString::fromLatin1(l);
            s.cropRight = QString::fromLatin1(r);
        };
    };
    // Pad sizes are rounded down to even numbers, and the colour is yellow unless padColor says
    // otherwise.
    auto padBy = [](const char *t, const char *b, const char *l, const char *r) {
        return [=](OptionSnapshot &s) {
            s.pad = true;
            s.padTop = QString::fromLatin1(t);
            s.padBottom = QString::fromLatin1(b);
            s.padLeft = QString::fromLatin1(l);
            s.padRight = QString::fromLatin1(r);
        };
    };

    QTest::newRow("nothing") << Setup([](OptionSnapshot &) {}) << ""
                             << "";
    // Width 640 - 30 - 40 = 570, height 480 - 10 - 20 = 450, x is the left margin 30 and y is the
    // top margin 10.
    QTest::newRow("crop") << Setup(cropBy("10", "20", "30", "40")) << ""
                          << "crop=570:450:30:10";
    QTest::newRow("crop unchecked") << Setup([=](OptionSnapshot &s) {
        cropBy("10", "20", "30", "40")(s);
        s.crop = false;
    }) << ""
                                    << "";
    // "x" and the empty text count as 0. When all four margins are 0, no crop link is written.
    QTest::newRow("crop all zero or no number") << Setup(cropBy("0", "x", "", "0")) << ""
                                                << "";
    // "abc", "" and " " each count as 0, so only the bottom 4 is cut: 480 - 4 = 476.
    QTest::newRow("crop one value, others no number") << Setup(cropBy("abc", "4", "", " ")) << ""
                                                      << "crop=640:476:0:0";
    // 11 becomes 10 and 3 becomes 2, so the height is 480 + 10 + 2 = 492 and the picture sits at y
    // = 10.
    QTest::newRow("pad rounds to even") << Setup(padBy("11", "3", "0", "0")) << ""
                                        << "pad=640:492:0:10:yellow";
    // Every 1 rounds down to 0, so the pad link is dropped.
    QTest::newRow("pad of ones adds nothing") << Setup(padBy("1", "1", "1", "1")) << ""
                                              << "";
    QTest::newRow("pad colour") << Setup([=](OptionSnapshot &s) {
        padBy("0", "0", "8", "8")(s);
        s.padColor = QStringLiteral("black");
    }) << ""
                                << "pad=656:480:8:0:black";
    // The pad works on the cropped 570x450: 570 + 6 + 6 = 582 and 450 + 4 + 4 = 458.
    QTest::newRow("pad after crop uses the cropped size") << Setup([=](OptionSnapshot &s) {
        cropBy("10", "20", "30", "40")(s);
        padBy("4", "4", "6", "6")(s);
    }) << ""
                                                          << "crop=570:450:30:10,pad=582:458:6:4:yellow";
    // A crop of all zeros cuts nothing, so the pad starts from the full 640x480: 480 + 2 + 2 =
    // 484.
    QTest::newRow("pad with crop checked but all zero uses the full size") << Setup([=](OptionSnapshot &s) {
        cropBy("0", "0", "0", "0")(s);
        padBy("2", "2", "0", "0")(s);
    }) << ""
                                                                           << "pad=640:484:0:2:yellow";
    QTest::newRow("scale") << Setup([](OptionSnapshot &) {}) << "1280x720"
                           << "scale=1280:720";
    // A phone's portrait clip (its upright size) into a landscape size, and the other way round:
    // fitted in square pixels and padded black, centred; a square picture scales as before.
    QTest::newRow("portrait into 16:9: pillarboxed") << Setup([](OptionSnapshot &s) {
        // The 720x1280 portrait fitted to height 720 is 405 wide, written as 406. Centring it
        // gives (1280 - 406) / 2 = 437, written as 436. The rest is padded black, and setsar=1/1
        // marks the pixels square.
        s.videoWidth = 720;
        s.videoHeight = 1280;
    }) << "1280x720"
                                                     << "scale=406:720,setsar=1/1,pad=1280:720:436:0:black";
    // A chosen 16:9 aspect ratio does not change the fitting.
    QTest::newRow("portrait into 16:9 at a chosen 16:9") << Setup([](OptionSnapshot &s) {
        s.videoWidth = 720;
        s.videoHeight = 1280;
        s.params.aspectRatio = 2;
    }) << "1280x720"
                                                         << "scale=406:720,setsar=1/1,pad=1280:720:436:0:black";
    // The crop leaves 360x1280. Fitted to height 720 it is 202.5 wide, written 202, and the offset
    // (1280 - 202) / 2 = 539 is written 538.
    QTest::newRow("portrait after a crop into 16:9") << Setup([=](OptionSnapshot &s) {
        s.videoWidth = 720;
        s.videoHeight = 1280;
        cropBy("0", "0", "0", "360")(s);
    }) << "1280x720"
                                                     << "crop=360:1280:0:0,scale=202:720,setsar=1/1,"
                                                        "pad=1280:720:538:0:black";
    // 640x480 fitted to width 480 is 360 high, padded to 640 with (640 - 360) / 2 = 140 at the
    // top.
    QTest::newRow("landscape into a portrait size: letterboxed")
        << Setup([](OptionSnapshot &) {}) << "480x640" << "scale=480:360,setsar=1/1,pad=480:640:0:140:black";
    // Sample aspect 16/11 makes 480 stored pixels about 698 shown, which is wider than 576. The
    // picture therefore counts as landscape and is scaled plainly.
    QTest::newRow("wide pixels make a portrait picture landscape") << Setup([](OptionSnapshot &s) {
        s.videoWidth = 480;
        s.videoHeight = 576;
        s.sampleAspect = {16, 11};
    }) << "1280x720"
                                                                   << "scale=1280:720";
    // A square picture is treated like a landscape one and gets no pillarbox.
    QTest::newRow("square picture scales as before") << Setup([](OptionSnapshot &s) {
        s.videoWidth = 480;
        s.videoHeight = 480;
    }) << "1280x720"
                                                     << "scale=1280:720";
    // Without a picture the chosen size is ignored.
    QTest::newRow("scale without video")
        << Setup([](OptionSnapshot &s) { s.videoStreamIndex = -1; }) << "1280x720"
        << "";
    QTest::newRow("vflip") << Setup([](OptionSnapshot &s) { s.vertFlip = true; }) << ""
                           << "vflip";
    QTest::newRow("hflip") << Setup([](OptionSnapshot &s) { s.horiFlip = true; }) << ""
                           << "hflip";
    QTest::newRow("yadif") << Setup([](OptionSnapshot &s) { s.deinterlace = true; }) << ""
                           << "yadif";
    QTest::newRow("negate") << Setup([](OptionSnapshot &s) { s.negate = true; }) << ""
                            << "negate";
    // A blank rotate text is read as 90 degrees and written in radians, pi/2.
    QTest::newRow("rotate 90") << Setup([](OptionSnapshot &s) { s.rotate = true; }) << ""
                               << "rotate=1.5707963267949";
    // Both an empty text and one that is not a number (834) fall back to 45 degrees, which is
    // pi/4.
    QTest::newRow("rotate empty = 45") << Setup([](OptionSnapshot &s) {
        s.rotate = true;
        s.rotateText.clear();
    }) << ""
                                       << "rotate=0.785398163397448";
    QTest::newRow("rotate no number = 45") << Setup([](OptionSnapshot &s) {
        s.rotate = true;
        s.rotateText = QStringLiteral("9o");
    }) << ""
                                           << "rotate=0.785398163397448";
    // Surrounding blanks are trimmed before the number is read, and 180 degrees is pi.
    QTest::newRow("rotate trimmed 180") << Setup([](OptionSnapshot &s) {
        s.rotate = true;
        s.rotateText = QStringLiteral(" 180 ");
    }) << ""
                                        << "rotate=3.14159265358979";
    QTest::newRow("rotate 0") << Setup([](OptionSnapshot &s) {
        s.rotate = true;
        s.rotateText = QStringLiteral("0");
    }) << ""
                              << "rotate=0";
    // Brightness is the position divided by 10: 30 gives b=3.
    QTest::newRow("brightness 30") << Setup([](OptionSnapshot &s) {
        s.brightness = true;
        s.brightnessPos = 30;
    }) << ""
                                   << "hue=b=3";
    // Saturation is 1 + position / 10, so position 0 gives s=1. Hue is position / 100 times pi, so
    // 50 gives pi/2. All ticked values share one hue link.
    QTest::newRow("saturation 0, hue 50") << Setup([](OptionSnapshot &s) {
        s.saturation = true;
        s.hue = true;
        s.huePos = 50;
    }) << ""
                                          << "hue=s=1:H=1.5707963267949";
    // -5 / 10 = -0.5, 1 + -100 / 10 = -9, and -100 / 100 * pi = -pi.
    QTest::newRow("all three, negative") << Setup([](OptionSnapshot &s) {
        s.brightness = true;
        s.brightnessPos = -5;
        s.saturation = true;
        s.saturationPos = -100;
        s.hue = true;
        s.huePos = -100;
    }) << ""
                                         << "hue=b=-0.5:s=-9:H=-3.14159265358979";
    // Positions are used only when their box is ticked.
    QTest::newRow("unchecked positions are ignored") << Setup([](OptionSnapshot &s) {
        s.brightnessPos = 30;
        s.huePos = 20;
    }) << ""
                                                     << "";
    // Negative speeds give 1 + 0.1 * speed, so -9 gives 0.1 and -3 gives 0.7. The setpts link
    // always starts with a blank.
    QTest::newRow("speed -9") << Setup([](OptionSnapshot &s) { s.params.speed = -9; }) << ""
                              << " setpts=0.1*PTS";
    QTest::newRow("speed -3") << Setup([](OptionSnapshot &s) { s.params.speed = -3; }) << ""
                              << " setpts=0.7*PTS";
    // Positive speeds give 1 + 0.2 * speed, so 1 gives 1.2 and 15 gives 4.
    QTest::newRow("speed 1") << Setup([](OptionSnapshot &s) { s.params.speed = 1; }) << ""
                             << " setpts=1.2*PTS";
    QTest::newRow("speed 2, as shown: Original*1.4")
        << Setup([](OptionSnapshot &s) { s.params.speed = 2; }) << ""
        << " setpts=1.4*PTS";
    QTest::newRow("speed 15") << Setup([](OptionSnapshot &s) { s.params.speed = 15; }) << ""
                              << " setpts=4*PTS";
    // The links always come in this order: crop, pad, scale, flips, deinterlace, negate, rotate,
    // hue, speed. Crop 2 on each side gives 636x476, and the pad brings that back to 640x480.
    QTest::newRow("every filter in order")
        << Setup([=](OptionSnapshot &s) {
               cropBy("2", "2", "2", "2")(s);
               padBy("2", "2", "2", "2")(s);
               s.vertFlip = s.horiFlip = s.deinterlace = s.negate = s.rotate = true;
               s.brightness = true;
               s.brightnessPos = 10;
               s.params.speed = 2;
           })
        << "320x240"
        << "crop=636:476:2:2,pad=640:480:2:2:yellow,scale=320:240,vflip,hflip,yadif,"
           "negate,rotate=1.5707963267949,hue=b=1, setpts=1.4*PTS";
}

void TestOptionBuilder::filters()
{
    QFETCH(Setup, setup);
    QFETCH(QString, frameSize);
    QFETCH(QString, chain);
    OptionSnapshot s = baseSnapshot();
    setup(s);
    QCOMPARE(videoFilterChain(s, frameSize), chain);
}

// watermarkGraph turns a plain chain into a two-input graph: the picture file is read as
// [watermark] and laid over the main picture at one of five places, 10 pixels from the edges.
void TestOptionBuilder::watermarkGraph_data()
{
    QTest::addColumn<QString>("chain");
    QTest::addColumn<int>("place");
    QTest::addColumn<QString>("graph");
    // With an empty chain, [in] goes straight into the overlay and no [main] label is written.
    QTest::newRow("li oben, empty chain")
        << "" << int(WatermarkTopLeft) << "movie=/w.png [watermark]; [in] [watermark] overlay=10:10 [out]";
    // A non-empty chain is put between [in] and [main], and [main] is then overlaid.
    QTest::newRow("re oben") << "vflip" << int(WatermarkTopRight)
                             << "movie=/w.png [watermark]; [in] vflip [main]; [main] [watermark] "
                                "overlay=main_w-overlay_w-10:10 [out]";
    QTest::newRow("mittig") << "hflip,negate" << int(WatermarkCenter)
                            << "movie=/w.png [watermark]; [in] hflip,negate [main]; [main] [watermark] "
                               "overlay=(main_w-overlay_w)/2:(main_h-overlay_h)/2 [out]";
    QTest::newRow("li unten")
        << "" << int(WatermarkBottomLeft)
        << "movie=/w.png [watermark]; [in] [watermark] overlay=10:main_h-overlay_h-10 [out]";
    // The chain's leading blank is kept, which gives two blanks after [in].
    QTest::newRow("re unten") << " setpts=2*PTS" << int(WatermarkBottomRight)
                              << "movie=/w.png [watermark]; [in]  setpts=2*PTS [main]; [main] [watermark] "
                                 "overlay=main_w-overlay_w-10:main_h-overlay_h-10 [out]";
}

void TestOptionBuilder::watermarkGraph()
{
    QFETCH(QString, chain);
    QFETCH(int, place);
    QFETCH(QString, graph);
    QCOMPARE(vidmaro::watermarkGraph(chain, place, QStringLiteral("/w.png")), graph);
}

// escapeFilterGraphPath escapes colon, equals, apostrophe and backslash twice, once for the
// filter's option parser and once more for the graph. Blank, comma, semicolon and brackets get one
// backslash, for the graph only.
void TestOptionBuilder::watermarkEscaping_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("escaped");
    QTest::newRow("plain") << "/pics/logo.png"
                           << "/pics/logo.png";
    // The text expected here is C\\:/pics/logo.png: the colon has one backslash that is itself
    // escaped.
    QTest::newRow("drive colon") << "C:/pics/logo.png"
                                 << "C\\\\:/pics/logo.png";
    QTest::newRow("blank") << "/my pics/logo.png"
                           << "/my\\ pics/logo.png";
    QTest::newRow("comma") << "/a,b.png"
                           << "/a\\,b.png";
    // The text is /it\\\'s.png: the first level gives \' and the second escapes both the backslash
    // and the quote.
    QTest::newRow("apostrophe") << "/it's.png"
                                << "/it\\\\\\'s.png";
    QTest::newRow("semicolon") << "/a;b.png"
                               << "/a\\;b.png";
    QTest::newRow("brackets") << "/a[1].png"
                              << "/a\\[1\\].png";
    // The text is /a\\=b.png.
    QTest::newRow("equals") << "/a=b.png"
                            << "/a\\\\=b.png";
#ifndef Q_OS_WIN
    // Only outside Windows, where a backslash is an ordinary name character. It becomes four
    // backslashes.
    QTest::newRow("backslash is a name character here") << "/a\\b.png"
                                                        << "/a\\\\\\\\b.png";
#endif
    // Non-ASCII letters pass unchanged; the option text carries them as UTF-8 (see 1642).
    QTest::newRow("non-ASCII") << "/Bäume/ß.png"
                               << "/Bäume/ß.png";
}

void TestOptionBuilder::watermarkEscaping()
{
    QFETCH(QString, path);
    QFETCH(QString, escaped);
    QCOMPARE(escapeFilterGraphPath(path), escaped);
}

// Each name is placed in a folder whose own name has a blank, brackets, a comma and apostrophes,
// so every path mixes several special characters.
void TestOptionBuilder::watermarkPathsWorkInFfmpeg_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::newRow("plain") << "logo.png";
    QTest::newRow("blank") << "my logo.png";
    QTest::newRow("comma") << "a,b.png";
    QTest::newRow("apostrophe") << "it's.png";
    QTest::newRow("semicolon") << "a;b.png";
    QTest::newRow("brackets") << "a[1].png";
    QTest::newRow("colon") << "a:b.png";
    QTest::newRow("equals") << "a=b.png";
    QTest::newRow("backslash") << "a\\b.png";
    // Combines every special character in one name, so the escapes have to work next to each
    // other.
    QTest::newRow("all at once") << "x [1], it's; a=b:c\\d.png";
    QTest::newRow("non-ASCII") << "Bäume ß.png";
    // The double quote is escaped for the option text at the same time (see 474). These three rows
    // check that the splitter undoes exactly that layer.
    QTest::newRow("double quote") << "a\"b.png";
    QTest::newRow("backslash before a double quote") << "a\\\"b.png";
    QTest::newRow("ends in a backslash") << "x\\";
}

// Runs only when an ffmpeg executable is on the search path; otherwise the row is skipped, not
// failed.
void TestOptionBuilder::watermarkPathsWorkInFfmpeg()
{
    // The real graph parser decides whether the escaping holds: a red 16x16 picture overlaid at
    // 10,10 on a blue frame must show up in the output.
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty())
        QSKIP("ffmpeg tool not installed");
    QFETCH(QString, fileName);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The folder part ends with "/", so the file name from the row is added as the last part of
    // the path.
    const QString path = dir.filePath(QStringLiteral("sub [dir], 'x'/") + fileName);
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    // A 16x16 red PNG. Placed at 10,10, it covers pixels 10 to 25 on each axis.
    QImage red(16, 16, QImage::Format_RGB32);
    red.fill(Qt::red);
    QVERIFY(red.save(path, "PNG"));

    // The graph as the engine gets it: built into the option text, split by the engine's splitter.
    OptionSnapshot snap = baseSnapshot();
    snap.horiFlip = true;
    snap.watermarkPosition = WatermarkTopLeft;
    snap.watermarkPath = path;
    std::vector<std::string> split;
    std::string err;
    // Splitting the whole text with the engine's own splitter undoes the quoting and the
    // backslashes that were added for the option text, leaving the graph as the engine will pass
    // it on.
    QVERIFY(engine::splitOptionText(buildOutputOptions(snap).Options, &split, &err));
    QString graph;
    // The i + 1 bound keeps split[i + 1] inside the vector when "-vf" is the last token. If
    // several -vf tokens appear, the last one is kept.
    for (size_t i = 0; i + 1 < split.size(); ++i)
        if (split[i] == "-vf")
            graph = QString::fromStdString(split[i + 1]);
    // With horiFlip set, the chain is "hflip", so the graph uses the [main] form.
    QCOMPARE(graph, vidmaro::watermarkGraph(QStringLiteral("hflip"), WatermarkTopLeft, path));
    QProcess p;
    // lavfi makes a 0.2 s blue 64x48 source. One frame is written to stdout as raw rgb24, and "-v
    // error" keeps stderr for real errors only.
    p.start(ffmpeg,
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
             QStringLiteral("-i"), QStringLiteral("color=c=blue:s=64x48:d=0.2"), QStringLiteral("-vf"), graph,
             QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-f"),
             QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"), QStringLiteral("rgb24"),
             QStringLiteral("-")});
    // Allows up to 30000 ms for ffmpeg to finish.
    QVERIFY(p.waitForFinished(30000));
    const QByteArray raw = p.readAllStandardOutput();
    // On failure the message is ffmpeg's stderr, which shows whether the graph parser rejected the
    // path.
    QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
    // One rgb24 frame of 64x48 is 64 * 48 * 3 = 9216 bytes, so any other size means the frame is
    // missing or has another shape.
    QCOMPARE(raw.size(), 64 * 48 * 3);
    auto pixel = [&](int x, int y) {
        // Row-major rgb24: pixel (17,17) starts at (17 * 64 + 17) * 3 = 3315.
        const int i = (y * 64 + x) * 3;
        return QColor(uchar(raw[i]), uchar(raw[i + 1]), uchar(raw[i + 2]));
    };
    // 17,17 lies inside the overlay, which covers 10 to 25. 40,40 lies outside it, on the blue
    // background.
    const QColor inside = pixel(17, 17), outside = pixel(40, 40);
    // The thresholds allow for the colour drift of the YUV round trip while still telling red from
    // blue.
    QVERIFY2(inside.red() > 200 && inside.blue() < 60, qPrintable(inside.name()));
    QVERIFY2(outside.blue() > 200 && outside.red() < 60, qPrintable(outside.name()));
}

// Targets are numbered by trying "_New", then "_New1", "_New2" and so on, and taking the first
// name that does not exist in the folder with the format's own extension and suffix.
void TestOptionBuilder::targetNumbering_data()
{
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<bool>("overwrite");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");
    QTest::newRow("nothing exists") << QStringList() << false << int(MP4) << "clip.avi"
                                    << "clip_New.mp4";
    // _New and _New1 both exist, so the next free number is 2.
    QTest::newRow("two exist") << QStringList{"clip_New.mp4", "clip_New1.mp4"} << false << int(MP4)
                               << "clip.avi"
                               << "clip_New2.mp4";
    // With overwrite on, the plain "_New" name is used whatever exists.
    QTest::newRow("overwrite on") << QStringList{"clip_New.mp4", "clip_New1.mp4"} << true << int(MP4)
                                  << "clip.avi"
                                  << "clip_New.mp4";
    // The search takes the first free number, not one past the highest, so the gap at 1 is filled.
    QTest::newRow("gap is filled") << QStringList{"clip_New.mp4", "clip_New2.mp4"} << false << int(MP4)
                                   << "clip.avi"
                                   << "clip_New1.mp4";
    // Only names with the target's extension are checked, so an .mkv file does not block .mp4.
    QTest::newRow("other format does not count")
        << QStringList{"clip_New.mkv"} << false << int(MP4) << "clip.avi"
        << "clip_New.mp4";
    // The number goes between "_New" and the format suffix, as in "_New1_pal_dvd".
    QTest::newRow("number before the DVD suffix")
        << QStringList{"clip_New_pal_dvd.mpg"} << false << int(DVD) << "clip.avi"
        << "clip_New1_pal_dvd.mpg";
    QTest::newRow("PSP suffix") << QStringList{"clip_New_psp.mp4"} << false << int(PSP) << "clip.avi"
                                << "clip_New1_psp.mp4";
    // Only the text after the last dot is taken off the source name.
    QTest::newRow("only the last extension goes") << QStringList() << false << int(MP4) << "my.clip.avi"
                                                  << "my.clip_New.mp4";
    // The source name is used as typed; brackets, blanks, apostrophes and semicolons are not
    // escaped in file names.
    QTest::newRow("awkward name") << QStringList{"it's a [clip]; 1_New.mp4"} << false << int(MP4)
                                  << "it's a [clip]; 1.mov"
                                  << "it's a [clip]; 1_New1.mp4";
}

void TestOptionBuilder::targetNumbering()
{
    QFETCH(QStringList, existing);
    QFETCH(bool, overwrite);
    QFETCH(int, format);
    QFETCH(QString, source);
    QFETCH(QString, target);
    QTemporaryDir out;
    QVERIFY(out.isValid());
    for (const QString &name : existing) {
        // Opening for writing creates an empty file. The QFile closes it when it goes out of scope
        // at the end of each pass.
        QFile f(out.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    OptionSnapshot s = baseSnapshot();
    // A null fileExists makes the builder check the real folder.
    s.fileExists = nullptr; // ask the file system
    s.outputFolder = out.path() + QLatin1Char('/');
    s.sourceFile = QStringLiteral("/in/") + source;
    s.overwrite = overwrite;
    s.params.format = format;
    // The expected name is built from the temporary folder, so the numbering is checked against
    // real files.
    QCOMPARE(buildOutputOptions(s).FileName, out.filePath(target));
    // A second read gives the same name while the target has not been created.
    QCOMPARE(buildOutputOptions(s).FileName, out.filePath(target));
}

// audioCopyFits decides, from the probed codec name and the parameter choices alone, whether the
// source sound can be copied unchanged.
void TestOptionBuilder::audioCopyFits_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QString>("probed");
    QTest::addColumn<bool>("fits");
    // AAC can be copied into MP4, MKV, MOV and the AAC format when nothing else changes the sound.
    QTest::newRow("AAC into MP4") << Setup([](OptionSnapshot &) {}) << "aac" << true;
    QTest::newRow("AAC into MKV") << Setup([](OptionSnapshot &s) { s.params.format = MKV; }) << "aac" << true;
    QTest::newRow("AAC into MOV") << Setup([](OptionSnapshot &s) { s.params.format = MOV; }) << "aac" << true;
    QTest::newRow("AAC into AAC (ADTS)")
        << Setup([](OptionSnapshot &s) { s.params.format = AAC; }) << "aac" << true;
    // The codec has to suit the container, so AAC cannot go into MP3 or AC3.
    QTest::newRow("AAC into MP3") << Setup([](OptionSnapshot &s) { s.params.format = MP3; }) << "aac"
                                  << false;
    QTest::newRow("AAC into AC3") << Setup([](OptionSnapshot &s) { s.params.format = AC3; }) << "aac"
                                  << false;
    QTest::newRow("MP3 into MP3") << Setup([](OptionSnapshot &s) { s.params.format = MP3; }) << "mp3" << true;
    // PCM is not accepted for MP4.
    QTest::newRow("PCM into MP4") << Setup([](OptionSnapshot &) {}) << "pcm_s16le" << false;
    QTest::newRow("AC3 into AC3") << Setup([](OptionSnapshot &s) { s.params.format = AC3; }) << "ac3" << true;
    // Formats that name their own sound encoder, or force a sample rate or channel count, rule out
    // the copy even when the codec matches: OGG, 3GP, PSP, iPod, FLV, WebM, WMV, RM10 and DVD.
    QTest::newRow("OGG names libvorbis")
        << Setup([](OptionSnapshot &s) { s.params.format = OGG; }) << "vorbis" << false;
    QTest::newRow("3GP: 8000 Hz mono")
        << Setup([](OptionSnapshot &s) { s.params.format = F3GP; }) << "aac" << false;
    QTest::newRow("PSP: 24000 Hz") << Setup([](OptionSnapshot &s) { s.params.format = PSP; }) << "aac"
                                   << false;
    QTest::newRow("iPod: own AAC encoder")
        << Setup([](OptionSnapshot &s) { s.params.format = IPOD; }) << "aac" << false;
    QTest::newRow("FLV: sample rate")
        << Setup([](OptionSnapshot &s) { s.params.format = FLV; }) << "aac" << false;
    QTest::newRow("WebM") << Setup([](OptionSnapshot &s) { s.params.format = WEBM; }) << "vorbis" << false;
    QTest::newRow("WMV") << Setup([](OptionSnapshot &s) { s.params.format = WMV; }) << "wmav2" << false;
    QTest::newRow("RM10") << Setup([](OptionSnapshot &s) { s.params.format = RM10; }) << "ac3" << false;
    QTest::newRow("DVD") << Setup([](OptionSnapshot &s) { s.params.format = DVD; }) << "ac3" << false;
    // A chosen channel count, a chosen sample rate or a ticked volume each means the sound has to
    // be encoded.
    QTest::newRow("mono asked") << Setup([](OptionSnapshot &s) { s.params.audioChannels = 1; }) << "aac"
                                << false;
    QTest::newRow("22050 asked") << Setup([](OptionSnapshot &s) { s.params.audioSampleRate = 3; }) << "aac"
                                 << false;
    QTest::newRow("volume asked") << Setup([](OptionSnapshot &s) { s.params.volumeChecked = true; }) << "aac"
                                  << false;
    // An unknown codec name never fits.
    QTest::newRow("unknown codec name") << Setup([](OptionSnapshot &) {}) << "nonsense" << false;
    // Once the sound follows the speed it needs the tempo filter, so it cannot be copied.
    QTest::newRow("sound follows the speed") << Setup([](OptionSnapshot &s) {
        s.params.speed = 5;
        s.params.speedAudio = true;
    }) << "aac" << false;
    // Without the speedAudio tick, a speed change leaves the sound untouched and the copy still
    // fits.
    QTest::newRow("speed without Ton anpassen")
        << Setup([](OptionSnapshot &s) { s.params.speed = 5; }) << "aac" << true;
}

void TestOptionBuilder::audioCopyFits()
{
    QFETCH(Setup, setup);
    QFETCH(QString, probed);
    QFETCH(bool, fits);
    OptionSnapshot s = baseSnapshot();
    setup(s);
    // Only params and the probed name go in; the source fields of the snapshot are not used.
    QCOMPARE(vidmaro::audioCopyFits(s.params, probed), fits);
}

namespace {

// A first part of a joined run: 640x480 square pixels at 25 fps, 44.1 kHz stereo.
OptionSnapshot joinFirst()
{
    OptionSnapshot s = baseSnapshot();
    // videoRate is the exact fraction that the join shape reports. videoFrameRate is the decimal
    // rate used for the norm choice (see 225).
    s.videoRate = {25, 1};
    s.videoFrameRate = 25;
    s.sampleAspect = {1, 1};
    s.audioSampleRate = 44100;
    s.audioChannels = 2;
    return s;
}

// Writes every JoinShape field on one line, so a row can compare the whole shape in one QCOMPARE.
QString shapeText(const JoinShape &j)
{
    return QStringLiteral("%1x%2 sar %3/%4 fps %5/%6 audio %7/%8")
        .arg(j.width)
        .arg(j.height)
        .arg(j.sampleAspect.num)
        .arg(j.sampleAspect.den)
        .arg(j.frameRate.num)
        .arg(j.frameRate.den)
        .arg(j.sampleRate)
        .arg(j.channels);
}

} // namespace

// joinShapeOf describes the output of the first part: size, sample aspect, frame rate, sample rate
// and channels. A zero field means the part sets nothing for that value.
void TestOptionBuilder::joinShape_data()
{
    QTest::addColumn<Setup>("first");
    QTest::addColumn<QString>("shape");
    QTest::newRow("all on Quelle: the source's own values")
        << Setup([](OptionSnapshot &) {}) << "640x480 sar 1/1 fps 25/1 audio 44100/2";
    // Crop left and right 10 gives 640 - 20 = 620. The pad is 21 rounded down to 20, plus 20, so
    // the height is 480 + 40 = 520.
    QTest::newRow("crop and pad change the first part's size") << Setup([](OptionSnapshot &s) {
        s.crop = true;
        s.cropLeft = QStringLiteral("10");
        s.cropRight = QStringLiteral("10");
        s.pad = true;
        s.padTop = QStringLiteral("21"); // rounded to 20
        s.padBottom = QStringLiteral("20");
    }) << "620x520 sar 1/1 fps 25/1 audio 44100/2";
    // Rotation does not change the size.
    QTest::newRow("rotate keeps the size")
        << Setup([](OptionSnapshot &s) { s.rotate = true; }) << "640x480 sar 1/1 fps 25/1 audio 44100/2";
    // 640x480 scaled to 1280x720 is given sample aspect 3/4, so it still shows as 1280 * 3/4 = 960
    // by 720, which is 4:3.
    QTest::newRow("chosen size: the scaled part's sample aspect keeps 4:3")
        << Setup([](OptionSnapshot &s) { s.params.frameSize = 4; })
        << "1280x720 sar 3/4 fps 25/1 audio 44100/2";
    // The portrait part is fitted and padded as in the filters rows (786), so its output has
    // square pixels.
    QTest::newRow("portrait part into a chosen 16:9 size: fitted in square pixels")
        << Setup([](OptionSnapshot &s) {
               s.videoWidth = 720;
               s.videoHeight = 1280;
               s.params.frameSize = 4;
           })
        << "1280x720 sar 1/1 fps 25/1 audio 44100/2";
    // An anamorphic source keeps its stored size and its sample aspect, 64/45.
    QTest::newRow("anamorphic source keeps its sample aspect") << Setup([](OptionSnapshot &s) {
        s.videoWidth = 720;
        s.videoHeight = 576;
        s.sampleAspect = {64, 45};
    }) << "720x576 sar 64/45 fps 25/1 audio 44100/2";
    // A 0/0 sample aspect is reported as 1/1.
    QTest::newRow("unknown sample aspect counts as square") << Setup([](OptionSnapshot &s) {
        s.sampleAspect = {0, 0};
    }) << "640x480 sar 1/1 fps 25/1 audio 44100/2";
    // With a chosen aspect ratio the sample aspect is left at 0/0, and -aspect decides the shown
    // shape.
    QTest::newRow("chosen aspect ratio: sample aspect left to it")
        << Setup([](OptionSnapshot &s) { s.params.aspectRatio = 2; })
        << "640x480 sar 0/0 fps 25/1 audio 44100/2";
    // The rate keeps its exact fraction rather than a rounded decimal.
    QTest::newRow("NTSC rate as a fraction") << Setup([](OptionSnapshot &s) {
        s.videoRate = {30000, 1001};
    }) << "640x480 sar 1/1 fps 30000/1001 audio 44100/2";
    QTest::newRow("chosen sample rate and mono") << Setup([](OptionSnapshot &s) {
        s.params.audioSampleRate = 3;
        s.params.audioChannels = 1;
    }) << "640x480 sar 1/1 fps 25/1 audio 22050/1";
    // A format that forces the sound, such as 3GP at 8000 Hz mono or PSP at 24000 Hz, passes its
    // own values on. PSP's channels stay at the source's 2.
    QTest::newRow("3GP: 8000 Hz mono") << Setup([](OptionSnapshot &s) { s.params.format = F3GP; })
                                       << "640x480 sar 1/1 fps 25/1 audio 8000/1";
    QTest::newRow("PSP: its size and 24000 Hz") << Setup([](OptionSnapshot &s) { s.params.format = PSP; })
                                                << "320x240 sar 1/1 fps 25/1 audio 24000/2";
    // When channel index 3 or the source has no sound, both sound fields are 0.
    QTest::newRow("sound Ohne: no sound") << Setup([](OptionSnapshot &s) { s.params.audioChannels = 3; })
                                          << "640x480 sar 1/1 fps 25/1 audio 0/0";
    QTest::newRow("first part without sound")
        << Setup([](OptionSnapshot &s) { s.hasAudio = false; }) << "640x480 sar 1/1 fps 25/1 audio 0/0";
    // DVD leaves every field at 0, so later parts get none of these values.
    QTest::newRow("DVD: its target sets everything")
        << Setup([](OptionSnapshot &s) { s.params.format = DVD; }) << "0x0 sar 0/0 fps 0/0 audio 0/0";
    QTest::newRow("MP3: sound only") << Setup([](OptionSnapshot &s) { s.params.format = MP3; })
                                     << "0x0 sar 0/0 fps 0/0 audio 44100/2";
    // Without a picture only the sound values are set.
    QTest::newRow("first part without picture")
        << Setup([](OptionSnapshot &s) { s.videoStreamIndex = -1; }) << "0x0 sar 0/0 fps 0/0 audio 44100/2";
}

void TestOptionBuilder::joinShape()
{
    QFETCH(Setup, first);
    QFETCH(QString, shape);
    OptionSnapshot s = joinFirst();
    first(s);
    const JoinShape j = joinShapeOf(s);
    // Every row gives an active shape, even the one with all fields 0 for DVD.
    QVERIFY(j.active);
    QCOMPARE(shapeText(j), shape);
}

// Which values a part of a joined run gets from the first part, for which format rows. The
// choices apply to both parts; the whole output text of the part is compared.
void TestOptionBuilder::joinedParts_data()
{
    // choices run on both snapshots, first only on the one for the first part, and part only on
    // the part being built.
    QTest::addColumn<Setup>("choices"); // on both parts
    QTest::addColumn<Setup>("first");   // the first part's own source
    QTest::addColumn<Setup>("part");    // the part's own source
    QTest::addColumn<QString>("options");

    // Adds nothing, so that side keeps joinFirst's 640x480, 25 fps, 44100 Hz stereo.
    const Setup none([](OptionSnapshot &) {});
    const Setup other([](OptionSnapshot &s) {
        // A 30 fps 16:9 video of another size with 48 kHz mono sound.
        s.videoWidth = 320;
        s.videoHeight = 180;
        s.videoRate = {30, 1};
        s.videoFrameRate = 30;
        s.audioSampleRate = 48000;
        s.audioChannels = 1;
    });
    const Setup small([](OptionSnapshot &s) {
        s.videoWidth = 320;
        s.videoHeight = 240;
    });
    // The 16:9 part from other, shown at width 640, is 640 * 180 / 320 = 360 high, padded to 480
    // with (480 - 360) / 2 = 60 at the top.
    const QString letterbox = vf("scale=640:360,setsar=1/1,pad=640:480:0:60:black");

    // When the part's shape already matches the run, no piece is added.
    QTest::newRow("MP4 Quelle: the first part itself is left as it is")
        << none << none << none << pieces({"-b:a 128k", "-b:v 2048k", yuv420, tail1, tail2});
    // The part's 30 fps, 48 kHz and mono are brought to "-r 25", "-ar 44100" and "-ac 2", and its
    // picture is letterboxed.
    QTest::newRow("MP4 Quelle: another part gets rate, sound and a letterboxed frame")
        << none << none << other
        << pieces(
               {"-b:a 128k", "-b:v 2048k", "-ac 2", "-ar 44100", "-r 25", letterbox, yuv420, tail1, tail2});
    // 320x240 has the same 4:3 shape, so a plain scale is enough.
    QTest::newRow("same shape at another size: scaled, nothing padded")
        << none << none << small
        << pieces({"-b:a 128k", "-b:v 2048k", vf("scale=640:480"), yuv420, tail1, tail2});
    // 320x240 fitted to height 720 is 960 wide, padded to 1280 with (1280 - 960) / 2 = 160 on the
    // left.
    QTest::newRow("4:3 part into a 16:9 run: pillarbox")
        << none << Setup([](OptionSnapshot &s) {
               s.videoWidth = 1280;
               s.videoHeight = 720;
           })
        << small
        << pieces({"-b:a 128k", "-b:v 2048k", vf("scale=960:720,setsar=1/1,pad=1280:720:160:0:black"), yuv420,
                   tail1, tail2});
    // The scaler itself gives square pixels there.
    QTest::newRow("anamorphic 16:9 part into a square 16:9 run: scaled, not padded")
        << none << Setup([](OptionSnapshot &s) {
               // The first part is 1024x576 with square pixels.
               s.videoWidth = 1024;
               s.videoHeight = 576;
           })
        << Setup([](OptionSnapshot &s) {
               s.videoWidth = 720;
               s.videoHeight = 576;
               // 720x576 at 64/45 shows as 1024x576, the same shape as the run, so a plain scale
               // gives square pixels.
               s.sampleAspect = {64, 45};
           })
        << pieces({"-b:a 128k", "-b:v 2048k", vf("scale=1024:576"), yuv420, tail1, tail2});
    QTest::newRow("anamorphic 4:3 part into a square 16:9 run: pillarbox at square pixels")
        << none << Setup([](OptionSnapshot &s) {
               s.videoWidth = 1024;
               s.videoHeight = 576;
           })
        << Setup([](OptionSnapshot &s) {
               s.videoWidth = 720;
               s.videoHeight = 576;
               // At 16/15, 720 pixels show as 768, so the picture is 768x576 and is padded with
               // (1024 - 768) / 2 = 128 on each side.
               s.sampleAspect = {16, 15};
           })
        << pieces({"-b:a 128k", "-b:v 2048k", vf("scale=768:576,setsar=1/1,pad=1024:576:128:0:black"), yuv420,
                   tail1, tail2});
    // The chosen values are written by the choices themselves. The part only adds the scale that
    // comes from the chosen size.
    QTest::newRow("chosen size, rate, sample rate and channels: nothing more to do")
        << Setup([](OptionSnapshot &s) {
               s.params.frameSize = 6; // 640x480
               s.params.frameRate = 5; // 25
               s.params.audioSampleRate = 4;
               s.params.audioChannels = 2;
           })
        << none << Setup([](OptionSnapshot &s) {
               s.videoWidth = 320;
               s.videoHeight = 240;
               s.videoRate = {30, 1};
               s.audioSampleRate = 48000;
               s.audioChannels = 1;
           })
        << pieces({"-b:a 128k", "-b:v 2048k", "-ac 2", "-ar 44100", "-r 25", vf("scale=640:480"), yuv420,
                   tail1, tail2});
    // The run shows 4:3 at sample aspect 3/4, which is 960x720 on screen. A 16:9 part at that
    // width is 540 high, so it is scaled to 1280x540 stored with setsar=3/4 and padded to 720 with
    // 90 at the top.
    QTest::newRow("chosen size: a 16:9 part fits the first part's 4:3 picture")
        << Setup([](OptionSnapshot &s) { s.params.frameSize = 4; }) // 1280x720
        << none << Setup([](OptionSnapshot &s) {
               s.videoWidth = 1280;
               s.videoHeight = 720;
           })
        << pieces({"-b:a 128k", "-b:v 2048k", vf("scale=1280:540,setsar=3/4,pad=1280:720:0:90:black"), yuv420,
                   tail1, tail2});
    // With the aspect ratio chosen, the part only gets the size, with no setsar or pad. Rate and
    // sound still follow the first part.
    QTest::newRow("chosen aspect ratio: only the size is made equal")
        << Setup([](OptionSnapshot &s) { s.params.aspectRatio = 2; }) << none << other
        << pieces({"-b:a 128k", "-b:v 2048k", "-aspect 16:9", "-ac 2", "-ar 44100", "-r 25",
                   vf("scale=640:480"), yuv420, tail1, tail2});
    // The 3GP sound pieces decide the sound, while the frame rate and the letterbox still come
    // from the first part. No 4:2:0 piece is written.
    QTest::newRow("3GP sets the sound, the rest follows the first part")
        << Setup([](OptionSnapshot &s) { s.params.format = F3GP; }) << none << other
        << pieces({"-b:a 128k", "-b:v 2048k", "-b:a 12.2k", "-ac 1", "-ar 8000", "-r 25", letterbox, tail1,
                   tail2});
    // PSP decides sample rate, rate, encoders and size. Only "-ac 2" comes from the first part.
    QTest::newRow("PSP sets everything")
        << Setup([](OptionSnapshot &s) { s.params.format = PSP; }) << none << Setup([](OptionSnapshot &s) {
               s.videoRate = {30, 1};
               s.audioSampleRate = 48000;
               s.audioChannels = 1;
           })
        << pieces({"-b:a 128k", "-b:v 2048k", "-f psp", "-ac 2", "-ar 24000", "-r 15000/1001", "-c:a aac",
                   "-astrict experimental", "-c:v mpeg4", vf("scale=320:240"), tail1, tail2});
    // The DVD target fixes picture and sound, so the part's other shape adds nothing.
    QTest::newRow("DVD: its target sets picture and sound")
        << Setup([](OptionSnapshot &s) { s.params.format = DVD; }) << none << other
        << pieces({"-b:a 128k", "-b:v 2048k", "-target pal-dvd", tail1, tail2});
    // DivX's own "-r 15" takes the place of the run's "-r 25"; the sound and letterbox pieces
    // stay.
    QTest::newRow("DivX keeps its own 15 fps")
        << Setup([](OptionSnapshot &s) { s.params.videoCodec = 1; }) << none << other
        << pieces({"-b:a 128k", "-b:v 2048k", "-ac 2", "-ar 44100",
                   "-c:v mpeg4 -tag:v DIVX -vstrict unofficial", "-r 15", letterbox, tail1, tail2});
    // With no sound, only "-ac 3 -an " is written; the picture pieces still follow the first part.
    QTest::newRow("sound Ohne: no sound pieces")
        << Setup([](OptionSnapshot &s) { s.params.audioChannels = 3; }) << none << other
        << pieces({"-b:a 128k", "-b:v 2048k", "-ac 3", "-an ", "-r 25", letterbox, yuv420, tail1, tail2});
    // For MP3 only the sound is matched.
    QTest::newRow("MP3: only the sound")
        << Setup([](OptionSnapshot &s) { s.params.format = MP3; }) << none << other
        << pieces({"-b:a 128k", "-b:v 2048k", "-ac 2", "-ar 44100", tail1, tail2});
    // The part's sound differs from the run's, so the copy gives way to the chosen AAC encoder.
    QTest::newRow("a copied sound that has to change is encoded")
        << Setup([](OptionSnapshot &s) {
               s.params.audioCodec = 1;
               s.audioCopy = true;
           })
        << none << other
        << pieces({"-b:a 128k", "-b:v 2048k", "-ac 2", "-ar 44100", "-r 25", "-c:a aac",
                   "-astrict experimental", letterbox, yuv420, tail1, tail2});
    // Here both parts are the same, so the copy stays.
    QTest::newRow("a copied sound that fits stays copied") << Setup([](OptionSnapshot &s) {
        s.params.audioCodec = 1;
        s.audioCopy = true;
    }) << none << none << pieces({"-b:a 128k", "-b:v 2048k", "-c:a copy", yuv420, tail1, tail2});
    // A part without sound gets no -ac or -ar, even though the run has sound.
    QTest::newRow("a part without sound gets no sound pieces")
        << none << none << Setup([](OptionSnapshot &s) {
               s.hasAudio = false;
               s.audioSampleRate = 0;
               s.audioChannels = 0;
           })
        << pieces({"-b:a 128k", "-b:v 2048k", yuv420, tail1, tail2});
}

void TestOptionBuilder::joinedParts()
{
    QFETCH(Setup, choices);
    QFETCH(Setup, first);
    QFETCH(Setup, part);
    QFETCH(QString, options);
    // The first part's shape is taken from a snapshot built from the same choices, so both parts
    // see the same parameter values.
    OptionSnapshot one = joinFirst();
    choices(one);
    first(one);
    OptionSnapshot s = joinFirst();
    choices(s);
    part(s);
    // Setting join is all it takes to turn on the matching; the rest of the part's snapshot is
    // unchanged.
    s.join = joinShapeOf(one);
    QCOMPARE(QString::fromUtf8(buildOutputOptions(s).Options), options);
    // Without " verbinden" the part keeps its own values.
    s.join = {};
    // Without a join shape no row may show the fitting links. This also covers rows where the
    // joined text has them.
    const QString alone = QString::fromUtf8(buildOutputOptions(s).Options);
    QVERIFY(!alone.contains(QStringLiteral("setsar")));
    QVERIFY(!alone.contains(QStringLiteral("pad=")));
}

// atempoChain turns a picture time factor into atempo links that are each between 0.5 and 2 and
// multiply to 1 / factor.
void TestOptionBuilder::atempoChain_data()
{
    // Factor 1 gives an empty chain.
    QTest::addColumn<double>("factor"); // picture time factor, > 1 slower
    QTest::addColumn<QString>("chain");
    QTest::newRow("1: nothing") << 1.0 << "";
    QTest::newRow("2: half tempo") << 2.0 << "atempo=0.5";
    QTest::newRow("0.5: double tempo") << 0.5 << "atempo=2";
    QTest::newRow("1.4") << 1.4 << "atempo=0.714285714285714";
    QTest::newRow("0.8") << 0.8 << "atempo=1.25";
    // A tempo of 1 / 4 = 0.25 is below the 0.5 limit, so it is split into two links of 0.5.
    QTest::newRow("4 (slowest): two links") << 4.0 << "atempo=0.5,atempo=0.5";
    // 1 / 3 = 0.5 * 0.666666666666667: the chain takes 0.5 first and puts the remainder in the
    // last link.
    QTest::newRow("3") << 3.0 << "atempo=0.5,atempo=0.666666666666667";
    QTest::newRow("0.3") << 0.3 << "atempo=2,atempo=1.66666666666667";
    // 1 / 0.1 = 10 = 2 * 2 * 2 * 1.25, which is four links.
    QTest::newRow("0.1 (fastest): four links") << 0.1 << "atempo=2,atempo=2,atempo=2,atempo=1.25";
    QTest::newRow("0.25: exactly two links") << 0.25 << "atempo=2,atempo=2";
}

void TestOptionBuilder::atempoChain()
{
    QFETCH(double, factor);
    QFETCH(QString, chain);
    QCOMPARE(vidmaro::atempoChain(factor), chain);
    // The links multiply to the tempo the picture runs at.
    double tempo = 1;
    // SkipEmptyParts makes the empty chain for factor 1 leave tempo at 1.
    for (const QString &link : chain.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // Reads the number after "=" in "atempo=...".
        const double v = link.section(QLatin1Char('='), 1).toDouble();
        QVERIFY2(v >= 0.5 && v <= 2, qPrintable(link));
        tempo *= v;
    }
    // The product must give back the factor. The 1e-9 tolerance covers the 15-digit texts.
    QVERIFY2(qAbs(tempo * factor - 1) < 1e-9, qPrintable(QString::number(tempo)));
}

// With speedAudio ticked, the sound is stretched by atempo along with the picture. -t then covers
// the stretched length, even with no range.
void TestOptionBuilder::speedSound_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QString>("options");
    const Setup range([](OptionSnapshot &s) {
        s.cutListHasRange = true;
        s.startTime = 1000000;
        s.endTime = 3000000;
    });
    // The whole 60 s video: both streams end at the stretched length.
    QTest::newRow("Ton anpassen, speed 5 (factor 2)")
        << Setup([](OptionSnapshot &s) {
               // Speed 5 gives factor 2: the 60 s video lasts "-t 120" and the sound gets
               // "atempo=0.5".
               s.params.speed = 5;
               s.params.speedAudio = true;
           })
        << pieces({"-b:a 128k", "-b:v 2048k", "-t 120", vf(" setpts=2*PTS"), "-af \"atempo=0.5\"", yuv420,
                   tail1, tail2});
    // Unticked, there is no -af and no -t when there is no range.
    QTest::newRow("unticked: the sound keeps its speed")
        << Setup([](OptionSnapshot &s) { s.params.speed = 5; })
        << pieces({"-b:a 128k", "-b:v 2048k", vf(" setpts=2*PTS"), yuv420, tail1, tail2});
    // Speed 0 is factor 1, so ticking the box adds nothing.
    QTest::newRow("ticked at speed 0: nothing")
        << Setup([](OptionSnapshot &s) { s.params.speedAudio = true; })
        << pieces({"-b:a 128k", "-b:v 2048k", yuv420, tail1, tail2});
    // 60 s * 0.1 = "-t 6", and the tempo of 10 takes four links (see 1427).
    QTest::newRow("speed -9 (factor 0.1): chained")
        << Setup([](OptionSnapshot &s) {
               s.params.speed = -9;
               s.params.speedAudio = true;
           })
        << pieces({"-b:a 128k", "-b:v 2048k", "-t 6", vf(" setpts=0.1*PTS"),
                   "-af \"atempo=2,atempo=2,atempo=2,atempo=1.25\"", yuv420, tail1, tail2});
    // Without sound, or without an audio stream (1481), no -af is written. -t is dropped too.
    QTest::newRow("sound Ohne: no sound filter") << Setup([](OptionSnapshot &s) {
        s.params.speed = 5;
        s.params.speedAudio = true;
        s.params.audioChannels = 3;
    }) << pieces({"-b:a 128k", "-b:v 2048k", "-ac 3", "-an ", vf(" setpts=2*PTS"), yuv420, tail1, tail2});
    QTest::newRow("source without sound: no sound filter") << Setup([](OptionSnapshot &s) {
        s.params.speed = 5;
        s.params.speedAudio = true;
        s.hasAudio = false;
    }) << pieces({"-b:a 128k", "-b:v 2048k", vf(" setpts=2*PTS"), yuv420, tail1, tail2});
    // The 2 s range times factor 2 gives "-t 4".
    QTest::newRow("range with picture: -t stretched either way")
        << Setup([range](OptionSnapshot &s) {
               range(s);
               s.params.speed = 5;
               s.params.speedAudio = true;
           })
        << pieces({"-b:a 128k", "-b:v 2048k", "-t 4", vf(" setpts=2*PTS"), "-af \"atempo=0.5\"", yuv420,
                   tail1, tail2});
    // Ticked, MP3 stretches -t as well, unlike the unticked 2 s at 1503.
    QTest::newRow("MP3 range, ticked: the sound is stretched, so is -t")
        << Setup([range](OptionSnapshot &s) {
               range(s);
               s.params.format = MP3;
               s.params.speed = 5;
               s.params.speedAudio = true;
           })
        << pieces(
               {"-b:a 128k", "-b:v 2048k", "-t 4", vf(" setpts=2*PTS"), "-af \"atempo=0.5\"", tail1, tail2});
    QTest::newRow("MP3 range, unticked: the range's own length") << Setup([range](OptionSnapshot &s) {
        range(s);
        s.params.format = MP3;
        s.params.speed = 5;
    }) << pieces({"-b:a 128k", "-b:v 2048k", "-t 2", vf(" setpts=2*PTS"), tail1, tail2});
    // A source with no picture still gets the stretched -t and the tempo filter.
    QTest::newRow("sound-only source range, ticked: -t stretched")
        << Setup([range](OptionSnapshot &s) {
               range(s);
               s.videoStreamIndex = -1;
               s.params.speed = 5;
               s.params.speedAudio = true;
           })
        << pieces(
               {"-b:a 128k", "-b:v 2048k", "-t 4", vf(" setpts=2*PTS"), "-af \"atempo=0.5\"", tail1, tail2});
    // The tempo filter needs decoded sound, so "-c:a aac" is written in place of the copy.
    QTest::newRow("audio copy flag gives way to the tempo filter")
        << Setup([](OptionSnapshot &s) {
               s.params.speed = 5;
               s.params.speedAudio = true;
               s.params.audioCodec = 1;
               s.audioCopy = true;
           })
        << pieces({"-b:a 128k", "-b:v 2048k", "-t 120", "-c:a aac", "-astrict experimental",
                   vf(" setpts=2*PTS"), "-af \"atempo=0.5\"", yuv420, tail1, tail2});
}

void TestOptionBuilder::speedSound()
{
    QFETCH(Setup, setup);
    QFETCH(QString, options);
    OptionSnapshot s = baseSnapshot();
    setup(s);
    QCOMPARE(QString::fromUtf8(buildOutputOptions(s).Options), options);
}

// Unticking keepMetadata adds the drop pieces just before the tail, after -pix_fmt or the copy
// piece.
void TestOptionBuilder::keepMetadata_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QString>("options");
    const QString drop = QStringLiteral("-map_metadata -1 -map_chapters -1");
    QTest::newRow("ticked: the usual text") << Setup([](OptionSnapshot &) {})
                                            << pieces({"-b:a 128k", "-b:v 2048k", yuv420, tail1, tail2});
    QTest::newRow("unticked") << Setup([](OptionSnapshot &s) { s.params.keepMetadata = false; })
                              << pieces({"-b:a 128k", "-b:v 2048k", yuv420, drop, tail1, tail2});
    // The drop pieces follow "-c:v copy" as well, so stream copies over a range also lose metadata
    // and chapters.
    QTest::newRow("unticked, stream copy over a range") << Setup([](OptionSnapshot &s) {
        s.params.keepMetadata = false;
        s.cutListHasRange = true;
        s.startTime = 1000000;
        s.endTime = 3000000;
        s.params.format = MKV;
        s.videoCopy = true;
    }) << pieces({"-b:a 128k", "-b:v 2048k", "-t 2", "-c:v copy", drop, tail1, tail2});
    QTest::newRow("unticked, sound only") << Setup([](OptionSnapshot &s) {
        s.params.keepMetadata = false;
        s.params.format = MP3;
    }) << pieces({"-b:a 128k", "-b:v 2048k", drop, tail1, tail2});
}

void TestOptionBuilder::keepMetadata()
{
    QFETCH(Setup, setup);
    QFETCH(QString, options);
    OptionSnapshot s = baseSnapshot();
    setup(s);
    QCOMPARE(QString::fromUtf8(buildOutputOptions(s).Options), options);
}

// The flag tells whether the output text must hold exactly one "-pix_fmt yuv420p".
void TestOptionBuilder::h264In420_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<bool>("yuv420p");
    // MP4, MOV, a chosen H264 and MKV's libx264 all encode H.264 and so get the piece.
    QTest::newRow("MP4 Quelle: the container's H.264") << Setup([](OptionSnapshot &) {}) << true;
    QTest::newRow("MOV Quelle") << Setup([](OptionSnapshot &s) { s.params.format = MOV; }) << true;
    QTest::newRow("H264 chosen") << Setup([](OptionSnapshot &s) { s.params.videoCodec = 3; }) << true;
    QTest::newRow("AVI with H264") << Setup([](OptionSnapshot &s) {
        s.params.format = AVI;
        s.params.videoCodec = 3;
    }) << true;
    QTest::newRow("MKV: libx264") << Setup([](OptionSnapshot &s) { s.params.format = MKV; }) << true;
    QTest::newRow("AVI Quelle: MPEG-4") << Setup([](OptionSnapshot &s) { s.params.format = AVI; }) << false;
    QTest::newRow("XviD") << Setup([](OptionSnapshot &s) { s.params.videoCodec = 2; }) << false;
    QTest::newRow("DivX") << Setup([](OptionSnapshot &s) { s.params.videoCodec = 1; }) << false;
    // h264_qsv is an H.264 encoder but gets no -pix_fmt piece.
    QTest::newRow("QSV: its own 4:2:0 format")
        << Setup([](OptionSnapshot &s) { s.params.videoCodec = 4; }) << false;
    QTest::newRow("FLV Quelle") << Setup([](OptionSnapshot &s) { s.params.format = FLV; }) << false;
    QTest::newRow("3GP Quelle: H.263") << Setup([](OptionSnapshot &s) { s.params.format = F3GP; }) << false;
    QTest::newRow("WebM") << Setup([](OptionSnapshot &s) { s.params.format = WEBM; }) << false;
    // When the format replaces the chosen H264 (DVD, SWF), the piece goes with it.
    QTest::newRow("DVD with H264 chosen: MPEG-2") << Setup([](OptionSnapshot &s) {
        s.params.format = DVD;
        s.params.videoCodec = 3;
    }) << false;
    QTest::newRow("SWF with H264 chosen: FLV video") << Setup([](OptionSnapshot &s) {
        s.params.format = SWF;
        s.params.videoCodec = 3;
    }) << false;
    QTest::newRow("MP3: no picture") << Setup([](OptionSnapshot &s) { s.params.format = MP3; }) << false;
    QTest::newRow("MP4 from a source without picture")
        << Setup([](OptionSnapshot &s) { s.videoStreamIndex = -1; }) << false;
    // A copied stream is not encoded, so no format is set for it.
    QTest::newRow("copied video") << Setup([](OptionSnapshot &s) { s.videoCopy = true; }) << false;
}

void TestOptionBuilder::h264In420()
{
    QFETCH(Setup, setup);
    QFETCH(bool, yuv420p);
    OptionSnapshot s = baseSnapshot();
    setup(s);
    const QString text = QString::fromUtf8(buildOutputOptions(s).Options);
    // Exactly one occurrence is required, so a duplicated piece fails too.
    QCOMPARE(text.count(QStringLiteral("-pix_fmt")), yuv420p ? 1 : 0);
    // The piece must come directly before the tail.
    if (yuv420p)
        QVERIFY(text.contains(QStringLiteral(" -pix_fmt yuv420p -max_muxing_queue_size 4096")));
}

// Checks the record fields that the rows above never compare.
void TestOptionBuilder::records()
{
    OptionSnapshot s = baseSnapshot();
    // Among the hook flags, only the video output hook follows the snapshot; all the others stay
    // off.
    s.videoOutputHook = true;
    const BuiltOptions b = buildOptions(s);
    QCOMPARE(b.input.FileName, QStringLiteral("/in/clip.avi"));
    QVERIFY(b.input.Presets.isEmpty());
    QCOMPARE(b.input.Tag, 0);
    QCOMPARE(b.input.Data, nullptr);
    QCOMPARE(b.output.FileName, b.targetName);
    QVERIFY(b.output.Presets.isEmpty());
    QVERIFY(b.output.VideoOutputHook);
    QVERIFY(!b.output.AudioInputHook && !b.output.AudioOutputHook && !b.output.VideoInputHook);
    QVERIFY(!b.output.FrameInputHook && !b.output.FrameOutputHook);
    // The hook frames are set to 32 bits per pixel.
    QCOMPARE(b.output.VideoHookBitsPixel, 32);
    QCOMPARE(b.output.Tag, 0);
    // Turning the hook off clears the flag on a fresh build.
    s.videoOutputHook = false;
    QVERIFY(!buildOutputOptions(s).VideoOutputHook);
}

// A non-ASCII source and watermark path must reach both the option bytes and the target name
// intact.
void TestOptionBuilder::utf8Texts()
{
    OptionSnapshot s = baseSnapshot();
    s.sourceFile = QStringLiteral("/in/Übung.avi");
    s.watermarkPosition = WatermarkTopLeft;
    s.watermarkPath = QStringLiteral("/Bäume/ß.png");
    const TOutputOptions out = buildOutputOptions(s);
    // Letters such as ä and ß are not escaped in the graph, and the option bytes contain their
    // UTF-8 form.
    QVERIFY(out.Options.contains(QStringLiteral("movie=/Bäume/ß.png").toUtf8()));
    // Decoding and encoding again gives the same bytes, so the option text is valid UTF-8.
    QCOMPARE(QString::fromUtf8(out.Options).toUtf8(), out.Options);
    // The target name is built from the source's base name and keeps its umlaut.
    QCOMPARE(out.FileName, QStringLiteral("/out/Übung_New.mp4"));
}

// chooseAacEncoder asks a predicate which encoder names exist and picks one, falling back to
// "aac".
void TestOptionBuilder::aacEncoderChoice()
{
    // Builds a predicate over C strings that says yes only to the listed names.
    auto knows = [](QStringList names) {
        return [names](const char *n) { return names.contains(QString::fromLatin1(n)); };
    };
    QCOMPARE(chooseAacEncoder(knows({})), QStringLiteral("aac"));
    // libfaac is picked over libvo_aacenc.
    QCOMPARE(chooseAacEncoder(knows({"libfaac", "libvo_aacenc"})), QStringLiteral("libfaac"));
    // libfdk_aac is picked over libvo_aacenc.
    QCOMPARE(chooseAacEncoder(knows({"libvo_aacenc", "libfdk_aac"})), QStringLiteral("libfdk_aac"));
    QCOMPARE(chooseAacEncoder(knows({"libaacplus"})), QStringLiteral("libaacplus"));
    // An empty std::function also leads to "aac".
    QCOMPARE(chooseAacEncoder({}), QStringLiteral("aac"));
    // Whatever this machine's library offers, the choice is an encoder it has.
    const QString here = availableAacEncoder();
    // availableAacEncoder uses the libavcodec the test is linked to. Looking the name up there
    // proves the choice exists on this machine.
    QVERIFY(avcodec_find_encoder_by_name(here.toLatin1().constData()) != nullptr);
}

// The test runs without a GUI application. QImage drawing and PNG saving in the ffmpeg test need
// none.
QTEST_GUILESS_MAIN(TestOptionBuilder)
#include "tst_optionbuilder.moc"

// The engine against the ffmpeg tool: each row runs the same input and option texts through
// both and compares the outputs with ffprobe. A row the tool refuses must fail in the engine
// too (at set-up or with an exception), never as a success.

#include "helper_encoder.h"

#include <QtTest>

namespace {
// Audio and video bit rates that start the output options of almost every row. The two VCD rows
// below spell out their rates on their own, or leave them out.
const QByteArray B = " -b:a 128k -b:v 2048k";
// Appended last to every row's output options: a larger muxing queue limit for the tool, and -sn,
// which drops subtitle streams in both runs so they are not part of the comparison.
const QByteArray T = " -max_muxing_queue_size 4096 -sn";
} // namespace

// Data-driven QtTest: conformance_data builds the rows, and conformance runs once per row with the
// values fetched from them.
class TestEncoderConformance : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void conformance_data();
    void conformance();
};

// Runs once before any row. If a shared input file is missing, the whole test stops here instead
// of failing row by row. The rotated and long sources are checked per row at the input selection
// below.
void TestEncoderConformance::initTestCase()
{
    QVERIFY(!enctest::source().isEmpty());
    QVERIFY(!enctest::negativeSource().isEmpty());
    QVERIFY(!enctest::watermark().isEmpty());
}

// Every row passes the same four texts to both runners. The expectation is not stored in the row:
// it follows from whether the tool accepts the row at run time.
void TestEncoderConformance::conformance_data()
{
    // Chooses the input file in conformance; any value other than "neg", "rot" or "src4" falls
    // back to the plain source.
    QTest::addColumn<QString>("source"); // "src", "src4", "neg" or "rot"
    QTest::addColumn<QByteArray>("inOpts");
    QTest::addColumn<QByteArray>("outOpts");
    // File name ending shared by both outputs; the prefixes in conformance keep the reference and
    // engine files apart.
    QTest::addColumn<QString>("suffix");

    // Shared by the PSP, iPod, 720p example and "audio Ohne" rows, so the AAC encoder choice stays
    // the same across them.
    const QByteArray aacChoice = " -c:a aac -astrict experimental";
    // One row per format of the format table, with the pieces the builder produces for it.
    QTest::newRow("MP4") << "src" << QByteArray() << B + T << "_New.mp4";
    QTest::newRow("AVI") << "src" << QByteArray() << B + T << "_New.avi";
    QTest::newRow("FLV") << "src" << QByteArray() << B + " -ar 44100" + T << "_New.flv";
    QTest::newRow("SWF") << "src" << QByteArray() << B + " -ar 44100" + T << "_New.swf";
    QTest::newRow("MKV") << "src" << QByteArray() << B + " -c:v libx264 -threads 2 -pix_fmt yuv420p" + T << "_New.mkv";
    QTest::newRow("MOV") << "src" << QByteArray() << B + T << "_New.mov";
    QTest::newRow("OGG") << "src" << QByteArray() << B + " -c:a libvorbis -c:v libtheora" + T << "_New.ogg";
    QTest::newRow("PSP") << "src" << QByteArray()
                         << B + " -f psp -ar 24000 -r 15000/1001" + aacChoice + " -c:v mpeg4 -vf \"scale=320:240\"" + T
                         << "_New_psp.mp4";
    QTest::newRow("iPod") << "src" << QByteArray()
                          << B + " -r 15000/1001" + aacChoice + " -c:v mpeg4 -vf \"scale=320:240\"" + T << "_New_ipod.mp4";
    QTest::newRow("RM10") << "src" << QByteArray() << B + " -c:v rv10" + T << "_New_rv10.rm";
    QTest::newRow("RM20") << "src" << QByteArray() << B + " -c:v rv20" + T << "_New_rv20.rm";
    QTest::newRow("WMV") << "src" << QByteArray() << B + " -c:a wmav2 -c:v wmv2" + T << "_New.wmv";
    QTest::newRow("WebM") << "src" << QByteArray() << B + " -f webm -c:a libvorbis -c:v libvpx" + T << "_New.webm";
    QTest::newRow("M1V") << "src" << QByteArray() << B + T << "_New.m1v";
    QTest::newRow("M2V") << "src" << QByteArray() << B + T << "_New.m2v";
    // The audio-only formats drop video through the input options; WMA below also repeats -vn
    // among its output options.
    QTest::newRow("AAC") << "src" << QByteArray(" -vn") << B + T << "_New.aac";
    QTest::newRow("AC3") << "src" << QByteArray(" -vn") << B + T << "_New.ac3";
    QTest::newRow("MP2") << "src" << QByteArray(" -vn") << B + T << "_New.mp2";
    QTest::newRow("MP3") << "src" << QByteArray(" -vn") << B + T << "_New.mp3";
    QTest::newRow("WAV") << "src" << QByteArray(" -vn") << B + T << "_New.wav";
    QTest::newRow("WMA") << "src" << QByteArray(" -vn") << B + " -vn -c:a wmav2" + T << "_New.wma";
    // 3GP: its default encoders (h263 at this size, amr_nb) are refused by the tool as well.
    QTest::newRow("3GP") << "src" << QByteArray() << B + " -b:a 12.2k -ac 1 -ar 8000" + T << "_New.3gp";
    // The bit rate typed by the user stays above the VCD maximum: the tool refuses it too.
    QTest::newRow("VCD PAL") << "src" << QByteArray() << B + " -target pal-vcd" + T << "_pal_vcd.mpg";
    // Starts from the audio bit rate alone, without the 2048k video rate that B would add.
    QTest::newRow("VCD PAL audio rate only") << "src" << QByteArray() << QByteArray(" -b:a 128k -target pal-vcd") + T
                                             << "_pal_vcd.mpg";
    QTest::newRow("VCD NTSC") << "src" << QByteArray() << QByteArray(" -target ntsc-vcd") + T << "_ntsc_vcd.mpg";
    QTest::newRow("DVD PAL (worked example)") << "src" << QByteArray()
                                              << B + " -target pal-dvd -vf \"scale=720:576\"" + T << "_pal_dvd.mpg";
    QTest::newRow("DVD NTSC") << "src" << QByteArray() << B + " -target ntsc-dvd" + T << "_ntsc_dvd.mpg";
    // "Quelle" norm: the tool guesses from the stream time base and fails for an MP4 source.
    QTest::newRow("DVD without norm") << "src" << QByteArray() << B + " -target dvd" + T << "_quelle_dvd.mpg";

    // Worked examples and edge cases of the option builder.
    QTest::newRow("example MP4 H264 AAC 720p")
        << "src" << QByteArray() << B + aacChoice + " -c:v h264 -vf \"scale=1280:720\"" + T << "_New.mp4";
    QTest::newRow("example MKV AC3 stereo 25 hflip speed")
        << "src" << QByteArray()
        << B + " -ac 2 -r 25 -c:a ac3 -c:v libx264 -vf \"hflip, setpts=2*PTS\" -threads 4 -pix_fmt yuv420p" + T
        << "_New.mkv";
    // Asks for three channels and then -an in the same options, with an AAC encoder named after
    // that. Whatever the tool does with this mix sets the expectation.
    QTest::newRow("audio Ohne") << "src" << QByteArray() << B + " -ac 3 -an " + aacChoice + T << "_New.mp4";
    QTest::newRow("FLV 22050") << "src" << QByteArray() << B + " -ar 22050" + T << "_New.flv";
    QTest::newRow("DivX no rate") << "src" << QByteArray()
                                  << B + " -c:v mpeg4 -tag:v DIVX -vstrict unofficial -r 15" + T << "_New.avi";
    QTest::newRow("DivX rate 25") << "src" << QByteArray()
                                  << B + " -r 25 -c:v mpeg4 -tag:v DIVX -vstrict unofficial" + T << "_New.avi";
    QTest::newRow("XviD MP3 11025") << "src" << QByteArray() << B + " -ar 11025 -c:a libmp3lame -c:v libxvid" + T
                                    << "_New.avi";
    QTest::newRow("QSV without hardware") << "src" << QByteArray() << B + " -c:v h264_qsv" + T << "_New.mp4";
    QTest::newRow("volume aspect mono 22050 rate 10")
        << "src" << QByteArray() << B + " -vol 512 -aspect 16:9 -ac 1 -ar 22050 -r 10" + T << "_New.mov";
    QTest::newRow("aspect 47:20 rate 30 mkv") << "src" << QByteArray() << B + " -aspect 47:20 -r 30 -c:v libx264" + T
                                              << "_New.mkv";
    QTest::newRow("aspect 37:20 mono 8000") << "src" << QByteArray() << B + " -aspect 37:20 -ac 1 -ar 8000" + T
                                            << "_New.avi";
    QTest::newRow("filter chain with every filter")
        << "src" << QByteArray()
        << B + " -c:v libx264 -vf \"crop=300:220:10:10,pad=310:230:4:4:yellow,scale=160:120,vflip,hflip,yadif,"
               "negate,rotate=0.785398163397448,hue=b=3:s=1.5:H=1.5707963267949, setpts=0.5*PTS\"" + T
        << "_New.mp4";
    // WM is a placeholder that conformance swaps for the watermark file path before either run.
    // The text is case-sensitive, so lowercase codec names such as wmav2 are left alone.
    QTest::newRow("watermark graph") << "src" << QByteArray()
                                     << B + " -vf \"movie=WM [watermark]; [in] vflip [main]; [main] [watermark] "
                                            "overlay=main_w-overlay_w-10:main_h-overlay_h-10 [out]\"" + T
                                     << "_New.mp4";
    QTest::newRow("watermark with empty chain")
        << "src" << QByteArray() << B + " -vf \"movie=WM [watermark]; [in] [watermark] overlay=10:10 [out]\"" + T
        << "_New.avi";
    // The seek goes into the input options and the duration into the output options, so the range
    // is applied the same way in both runs.
    QTest::newRow("range -ss 0.5 -t 1.5") << "src" << QByteArray(" -ss 0.5") << B + " -t 1.5" + T << "_New.mp4";
    QTest::newRow("range from 0") << "src" << QByteArray(" -ss 0") << B + " -t 1" + T << "_New.avi";
    QTest::newRow("range audio only MP3") << "src" << QByteArray(" -ss 0.7 -vn") << B + " -t 1" + T << "_New.mp3";
    QTest::newRow("stream copy") << "src" << QByteArray() << B + " -c:a copy -c:v copy" + T << "_New.mkv";
    QTest::newRow("stream copy with range") << "src" << QByteArray(" -ss 1") << B + " -t 0.5 -c:a copy -c:v copy" + T
                                            << "_New.mkv";
    // The "neg" input is the source whose first time stamp is negative.
    QTest::newRow("negative first time stamp") << "neg" << QByteArray() << B + T << "_New.mp4";
    QTest::newRow("negative first time stamp, range") << "neg" << QByteArray(" -ss 0.5") << B + " -t 1" + T
                                                      << "_New.mp4";
    QTest::newRow("rotated source turned upright") << "rot" << QByteArray() << B + T << "_New.mp4";
    QTest::newRow("rotated source, scaled") << "rot" << QByteArray() << B + " -vf \"scale=320:240\"" + T << "_New.avi";
    // Frame-rate conversion into AVI (variable rate there) picks the same frames as the tool.
    QTest::newRow("AVI mpeg4 rate 15 from 25") << "src4" << QByteArray() << B + " -r 15 -c:v mpeg4" + T << "_New.avi";
    QTest::newRow("AVI mpeg4 rate 10 from 25") << "src4" << QByteArray() << B + " -r 10 -c:v mpeg4" + T << "_New.avi";
    QTest::newRow("MP4 rate 15 from 25") << "src4" << QByteArray() << B + " -r 15" + T << "_New.mp4";
    QTest::newRow("MKV rate 30 from 25") << "src4" << QByteArray() << B + " -r 30 -c:v mpeg4" + T << "_New.mkv";
    // If the tool refuses the unknown encoder, the refusal branch in conformance requires the
    // engine to fail too and report a message.
    QTest::newRow("unknown encoder") << "src" << QByteArray() << B + " -c:v nosuchcodec" + T << "_New.mp4";
}

// Always runs both the tool and the engine before checking anything. The tool's result decides
// which of the two checks applies.
void TestEncoderConformance::conformance()
{
    QFETCH(QString, source);
    QFETCH(QByteArray, inOpts);
    QFETCH(QByteArray, outOpts);
    QFETCH(QString, suffix);
    const QString input = source == QLatin1String("neg")    ? enctest::negativeSource()
                          : source == QLatin1String("rot")  ? enctest::rotatedSource()
                          : source == QLatin1String("src4") ? enctest::longSource()
                                                            : enctest::source();
    QVERIFY(!input.isEmpty());
    // Replaces every occurrence of WM in the output options. Only the watermark rows contain it,
    // since the other codec names are lowercase.
    outOpts.replace("WM", enctest::watermark().toUtf8());
    const QString ref = enctest::rowOutput("ref_", suffix);
    const QString eng = enctest::rowOutput("eng_", suffix);
    QString log;
    // The reference run's success alone decides the expectation for the engine. The log is filled
    // by the tool run.
    const bool refOk = enctest::runReference(input, inOpts, ref, outOpts, &log);
    const enctest::EngineResult r = enctest::runEngine(input, inOpts, eng, outOpts);
    // A refused row passes when the engine either fails at set-up or raises an exception. It must
    // never report a finish without an exception. It must also leave a non-empty message, and it
    // returns before any probing of outputs that may not exist.
    if (!refOk) {
        QVERIFY2(!r.setupOk || r.exception, "the tool refuses this row, the engine must fail as well");
        QVERIFY2(!r.finished || r.exception, "a failed task must not report success");
        QVERIFY(!r.message.isEmpty());
        return;
    }
    // From here on the tool succeeded, so each engine failure is reported with the engine's own
    // message as the failure text.
    QVERIFY2(r.setupOk, qPrintable(r.message));
    QVERIFY2(r.finished && !r.exception, qPrintable(r.message));
    // The engine must signal the end of its run exactly once; zero or a repeated end both fail the
    // row.
    QCOMPARE(r.runEnds, 1);
    // An empty difference text from the probe comparison means both outputs matched.
    const QString diff = enctest::compareProbes(mediatest::probeMedia(ref), mediatest::probeMedia(eng));
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
    // The frame-rate conversion keeps as many frames as the tool (a duration within one frame
    // could hide a frame more or less).
    QCOMPARE(mediatest::videoPackets(eng), mediatest::videoPackets(ref));
}

// Creates a non-GUI application object and runs all slots of the class, with each data row of
// conformance in turn.
QTEST_GUILESS_MAIN(TestEncoderConformance)
#include "tst_encoder_conformance.moc"

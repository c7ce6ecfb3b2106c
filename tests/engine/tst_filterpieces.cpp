// The filters a stream's chain is made of: turning phone videos upright, the input's and output's
// -ss/-t, volume, size and the formats the encoder takes, for new and for rebuilt chains.

#include "engine/task/FilterPieces.h"

#include <QtTest>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/display.h>
}

using namespace vidmaro::engine;
using namespace vidmaro::engine::task;

Q_DECLARE_METATYPE(vidmaro::engine::task::FilterChainPlan)

namespace {

// Renders pieces the way the expected strings are written: "name=args", or the bare name when args
// is empty, joined by ", ", so an empty list gives an empty string.
QString text(const std::vector<FilterPiece> &pieces)
{
    QStringList l;
    for (const FilterPiece &p : pieces)
        l << QString::fromStdString(p.args.empty() ? p.name : p.name + "=" + p.args);
    return l.join(", ");
}

// Builds a display matrix as a file would carry it: the rotation is set first and the mirroring is
// applied on top of it, so (90, true) gives the front-camera case.
std::array<int32_t, 9> matrix(double angle, bool hflip = false, bool vflip = false)
{
    std::array<int32_t, 9> m{};
    av_display_rotation_set(m.data(), angle);
    av_display_matrix_flip(m.data(), hflip, vflip);
    return m;
}

// A hand-made video encoder with three pixel formats; the order matters, because the first entry
// is the one picked when a requested format is refused.
EncoderFormats x264Like()
{
    EncoderFormats e;
    e.name = "libx264";
    e.pixFmts = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUV422P};
    return e;
}

// A hand-made sound encoder with formats and rates but no layouts, so its aformat never names
// channel_layouts unless the plan or the opened encoder adds one.
EncoderFormats aacLike()
{
    EncoderFormats e;
    e.name = "aac";
    e.sampleFmts = {AV_SAMPLE_FMT_FLTP};
    e.sampleRates = {48000, 44100};
    return e;
}

} // namespace

class TestFilterPieces : public QObject {
    Q_OBJECT
private slots:
    // The display matrix as phones write it ("rotate" 90/180/270, mirrored front cameras) and as
    // the tool turns it: the transposes and flips that give an upright picture.
    void upright_data()
    {
        QTest::addColumn<double>("angle");
        QTest::addColumn<bool>("hflip");
        QTest::addColumn<QString>("pieces");
        // The angle as the file's "rotate" tag gives it (the display matrix turns the picture
        // that far clockwise).
        QTest::newRow("none") << 0.0 << false << "";
        QTest::newRow("phone held upright (rotate 90)") << 90.0 << false << "transpose=clock";
        QTest::newRow("rotate 270") << 270.0 << false << "transpose=cclock";
        QTest::newRow("rotate -90") << -90.0 << false << "transpose=cclock";
        QTest::newRow("upside down (rotate 180)") << 180.0 << false << "hflip, vflip";
        QTest::newRow("mirrored only") << 0.0 << true << "hflip";
        QTest::newRow("front camera, rotate 90 mirrored") << 90.0 << true << "transpose=cclock_flip";
        QTest::newRow("front camera, rotate 270 mirrored") << 270.0 << true << "transpose=clock_flip";
        // Turned and mirrored into a picture that is only upside down: the matrix reads as no turn
        // at all, and the tool leaves such a picture as it is.
        QTest::newRow("upside down mirrored") << 180.0 << true << "";
        // Any turn that is not a quarter turn becomes a rotate filter in radians: 30 × π/180 ≈
        // 0.5236.
        QTest::newRow("a slant of 30 degrees") << 30.0 << false << "rotate=0.52359877559829882";
        // A slant this small gives no piece at all, so the picture is left as it is.
        QTest::newRow("almost upright (0.4 degrees)") << 0.4 << false << "";
    }
    void upright()
    {
        QFETCH(double, angle);
        QFETCH(bool, hflip);
        QFETCH(QString, pieces);
        QCOMPARE(text(uprightPieces(matrix(angle, hflip))), pieces);
    }

    void pieces_data()
    {
        QTest::addColumn<FilterChainPlan>("plan");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("warning");

        FilterChainPlan v;
        v.type = 'v';
        v.encoder = x264Like();
        // With no format asked, the encoder's whole list goes into one format piece, joined by
        // '|'.
        QTest::newRow("video, nothing asked") << v << "" << "" << "format=pix_fmts=yuv420p|yuvj420p|yuv422p" << "";

        FilterChainPlan cut = v;
        cut.displayMatrix = matrix(90);
        cut.inputSeek = 5'000'000;
        cut.inputDuration = 2'500'000;
        cut.width = 640;
        cut.height = 360;
        cut.userFilter = "hue=s=0";
        // The input -ss of 5 s does not show up as the trim start, which stays 0, while -t shows
        // up as microseconds with a "us" suffix. Turning comes before trimming, the user's filter
        // sits between before and after, and scale comes before format.
        QTest::newRow("phone video, a range, a size, effects")
            << cut << "transpose=clock, trim=start=0:duration=2500000us" << "hue=s=0"
            << "scale=640:360, format=pix_fmts=yuv420p|yuvj420p|yuv422p" << "";

        FilterChainPlan fromStart = v;
        fromStart.inputDuration = 1'000'000;
        fromStart.pixFmt = "yuvj420p";
        // A format the encoder accepts narrows the format piece to that one entry.
        QTest::newRow("-t alone, a pixel format the encoder takes")
            << fromStart << "trim=duration=1000000us" << "" << "format=pix_fmts=yuvj420p" << "";

        FilterChainPlan wrongFmt = v;
        wrongFmt.pixFmt = "yuv444p";
        // A refused format falls back to the first entry of the encoder's list and adds one
        // warning that names both formats and the codec.
        QTest::newRow("a pixel format the encoder does not take")
            << wrongFmt << "" << "" << "format=pix_fmts=yuv420p"
            << "Incompatible pixel format 'yuv444p' for codec 'libx264', auto-selecting format 'yuv420p'";

        FilterChainPlan outCut = v;
        outCut.encoder = {};
        outCut.outputSeek = 1'500'000;
        outCut.outputDuration = 3'000'000;
        // An encoder with no list gives no format piece. The output -ss of 1500000 µs trims and
        // then shifts timestamps back by 1.5 s, and the output -t is trimmed after that shift.
        QTest::newRow("output -ss and -t, an encoder without a list")
            << outCut << "" << ""
            << "trim=start=1500000us, setpts=PTS-1.5/TB, trim=duration=3000000us" << "";

        // A chain built again after the input changed its size keeps to what the encoder has.
        FilterChainPlan rebuilt = v;
        rebuilt.displayMatrix = matrix(180);
        // Once the encoder is open, its size and pixel format win over the encoder's list: one
        // scale and one single format.
        rebuilt.opened = OpenedEncoder{1280, 720, AV_PIX_FMT_YUV420P, AV_SAMPLE_FMT_NONE, 0, ""};
        QTest::newRow("video rebuilt: the encoder's size and format")
            << rebuilt << "hflip, vflip" << "" << "scale=1280:720, format=pix_fmts=yuv420p" << "";
        FilterChainPlan rebuiltSized = rebuilt;
        // Clearing the matrix removes the turning, so only the size pieces are left to check.
        rebuiltSized.displayMatrix.reset();
        rebuiltSized.width = 720;
        rebuiltSized.height = 576;
        // An asked size replaces the opened encoder's 1280:720, and only one scale piece is made.
        QTest::newRow("video rebuilt with -s: one scale")
            << rebuiltSized << "" << "" << "scale=720:576, format=pix_fmts=yuv420p" << "";

        FilterChainPlan a;
        a.type = 'a';
        a.encoder = aacLike();
        a.displayMatrix = matrix(-90); // a sound stream is never turned
        QTest::newRow("sound, nothing asked")
            << a << "" << "" << "aformat=sample_fmts=fltp:sample_rates=48000|44100" << "";

        FilterChainPlan loud = a;
        loud.inputSeek = 10'000'000;
        // 512 comes out as volume=2, a factor of 512/256. As with video, the 10 s input seek
        // becomes atrim=start=0.
        loud.volume = 512;
        loud.sampleRate = 44100;
        loud.channels = 1;
        loud.userFilter = "atempo=2";
        loud.width = 640; // a picture size does not touch sound
        loud.height = 480;
        // -ar narrows the rates to 44100 and one channel becomes the mono layout; the width and
        // height set above give no piece.
        QTest::newRow("sound from 10 s, louder, -ar -ac, tempo")
            << loud << "atrim=start=0, volume=2" << "atempo=2"
            << "aformat=sample_fmts=fltp:sample_rates=44100:channel_layouts=mono" << "";

        FilterChainPlan mp2;
        mp2.type = 'a';
        mp2.encoder.name = "mp2";
        mp2.encoder.sampleFmts = {AV_SAMPLE_FMT_S16};
        mp2.encoder.layouts = {"mono", "stereo"};
        mp2.outputDuration = 4'000'000;
        // An encoder with no rate list gives no sample_rates key, and the output -t follows
        // aformat as an atrim.
        QTest::newRow("sound to an encoder with layouts, output -t")
            << mp2 << "" << ""
            << "aformat=sample_fmts=s16:channel_layouts=mono|stereo, atrim=duration=4000000us" << "";

        FilterChainPlan aRebuilt = a;
        aRebuilt.sampleRate = 22050;
        aRebuilt.opened = OpenedEncoder{0, 0, AV_PIX_FMT_NONE, AV_SAMPLE_FMT_FLTP, 48000, "5.1(side)"};
        // The opened encoder's 48000 overrides the asked 22050, and its layout fills
        // channel_layouts.
        QTest::newRow("sound rebuilt: the encoder's format, rate and layout")
            << aRebuilt << "" << ""
            << "aformat=sample_fmts=fltp:sample_rates=48000:channel_layouts=5.1(side)" << "";
    }
    void pieces()
    {
        QFETCH(FilterChainPlan, plan);
        QFETCH(QString, before);
        QFETCH(QString, user);
        QFETCH(QString, after);
        QFETCH(QString, warning);
        const FilterPieces p = listFilterPieces(plan);
        QCOMPARE(text(p.before), before);
        QCOMPARE(QString::fromStdString(p.user), user);
        QCOMPARE(text(p.after), after);
        // No warning maps to an empty QString, which compares equal to the "" in rows that expect
        // none.
        QCOMPARE(p.warnings.empty() ? QString() : QString::fromStdString(p.warnings.front()), warning);
        // Each plan may give at most one warning, so comparing only the first one is enough.
        QVERIFY(p.warnings.size() <= 1);
    }

    // The lists come from the encoder itself.
    void encoderLists()
    {
        // Uses the real mp2 encoder from libavcodec, so its lists are whatever the linked build
        // reports, and 48000 is expected among the rates.
        const EncoderFormats mp2 = encoderFormats(avcodec_find_encoder_by_name("mp2"));
        QCOMPARE(QString::fromStdString(mp2.name), QStringLiteral("mp2"));
        QVERIFY(std::find(mp2.sampleRates.begin(), mp2.sampleRates.end(), 48000) != mp2.sampleRates.end());
        QVERIFY(!mp2.sampleFmts.empty());
        // A null codec gives an empty name and empty lists instead of failing.
        const EncoderFormats none = encoderFormats(nullptr);
        QVERIFY(none.name.empty() && none.pixFmts.empty() && none.sampleFmts.empty());
    }
};

QTEST_GUILESS_MAIN(TestFilterPieces)
#include "tst_filterpieces.moc"

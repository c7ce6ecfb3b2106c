// Frame steps of the navigation decoder on a 1080p H.264 file with B-frames and 250 frames between
// key frames, beside a plain sequential decode with the FFmpeg libraries: first as fast as the
// decoder allows, then at a person's pace (a pause between steps, in which the decoder's
// background work runs), each kind of step with its budget.
//
// Usage: bench_decoder [file [cache MiB]]   (without a file one is made with the ffmpeg tool in
// the temporary folder and reused on later runs)

#include "engine/TFFDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace {

struct Stats {
    std::vector<double> ms;
    void add(double v) { ms.push_back(v); }
    double avg() const
    {
        double s = 0;
        for (double v : ms)
            s += v;
        return ms.empty() ? 0 : s / double(ms.size());
    }
    double worst() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

double elapsedMs(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2);
}

QString makeFile()
{
    // 60 s: six groups of pictures, so that "<<" can be pressed five times in a row.
    const QString path = QDir::temp().absoluteFilePath(QStringLiteral("vidmaro_bench_1080p_gop250_60s.mp4"));
    if (QFileInfo(path).size() > 0)
        return path;
    std::printf("making %s with ffmpeg ...\n", qPrintable(path));
    std::fflush(stdout);
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("ffmpeg"), {QStringLiteral("-y"),
                                       QStringLiteral("-hide_banner"),
                                       QStringLiteral("-loglevel"),
                                       QStringLiteral("error"),
                                       QStringLiteral("-f"),
                                       QStringLiteral("lavfi"),
                                       QStringLiteral("-i"),
                                       QStringLiteral("testsrc2=size=1920x1080:rate=25"),
                                       QStringLiteral("-t"),
                                       QStringLiteral("60"),
                                       QStringLiteral("-c:v"),
                                       QStringLiteral("libx264"),
                                       QStringLiteral("-preset"),
                                       QStringLiteral("veryfast"),
                                       QStringLiteral("-bf"),
                                       QStringLiteral("3"),
                                       QStringLiteral("-g"),
                                       QStringLiteral("250"),
                                       QStringLiteral("-keyint_min"),
                                       QStringLiteral("250"),
                                       QStringLiteral("-sc_threshold"),
                                       QStringLiteral("0"),
                                       QStringLiteral("-pix_fmt"),
                                       QStringLiteral("yuv420p"),
                                       path});
    if (!p.waitForFinished(-1) || p.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg failed: %s\n", p.readAll().constData());
        return {};
    }
    return path;
}

// Plain decode of the first frames with the libraries, codec set up as the decoder sets it up.
double plainDecodeMsPerFrame(const QString &file, int frames)
{
    AVFormatContext *ic = nullptr;
    if (avformat_open_input(&ic, file.toUtf8().constData(), nullptr, nullptr) < 0)
        return -1;
    avformat_find_stream_info(ic, nullptr);
    const int vidx = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec *codec = avcodec_find_decoder(ic->streams[vidx]->codecpar->codec_id);
    AVCodecContext *cc = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(cc, ic->streams[vidx]->codecpar);
    cc->thread_count = 0;
    cc->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    avcodec_open2(cc, codec, nullptr);
    AVPacket *pkt = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    QElapsedTimer t;
    t.start();
    int got = 0;
    bool eof = false;
    while (got < frames) {
        const int r = avcodec_receive_frame(cc, frame);
        if (r == 0) {
            ++got;
            av_frame_unref(frame);
            continue;
        }
        if (r != AVERROR(EAGAIN) || eof)
            break;
        if (av_read_frame(ic, pkt) < 0) {
            avcodec_send_packet(cc, nullptr);
            eof = true;
            continue;
        }
        if (pkt->stream_index == vidx)
            avcodec_send_packet(cc, pkt);
        av_packet_unref(pkt);
    }
    const double ms = elapsedMs(t) / std::max(1, got);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&cc);
    avformat_close_input(&ic);
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    av_log_set_level(AV_LOG_ERROR);
    const QString file = argc > 1 && argv[1][0] ? QString::fromLocal8Bit(argv[1]) : makeFile();
    if (file.isEmpty())
        return 1;

    // Warm the file cache so the first figure does not pay for the disk.
    plainDecodeMsPerFrame(file, 50);
    const double plain = plainDecodeMsPerFrame(file, 300);
    std::printf("file: %s\n", qPrintable(file));
    std::printf("plain sequential decode:      %7.2f ms per frame (= 1 decode)\n", plain);

    TFFDecoder dec;
    if (argc > 2)
        dec.SetCacheLimit(int64_t(QByteArray(argv[2]).toLongLong()) << 20);
    std::printf("frame cache limit:            %7lld MiB\n", static_cast<long long>(dec.CacheLimit() >> 20));
    QElapsedTimer t;
    t.start();
    if (!dec.LoadFile(file)) {
        std::fprintf(stderr, "%s\n", qPrintable(dec.LastErrMsg()));
        return 1;
    }
    const double loadMs = elapsedMs(t);
    const TVideoStreamInfo vi = dec.FirstVideoStreamInfo();
    std::printf("LoadFile:                     %7.2f ms (%dx%d, %s)\n", loadMs, vi.Width, vi.Height,
                qPrintable(vi.CodecName));

    auto report = [plain](const char *what, const Stats &s) {
        std::printf("%-30s%7.2f ms avg (%5.2f decodes), worst %7.2f ms (%6.1f decodes), n=%zu\n", what,
                    s.avg(), s.avg() / plain, s.worst(), s.worst() / plain, s.ms.size());
    };

    // Next-frame steps from the start.
    Stats next;
    for (int i = 0; i < 300; ++i) {
        t.restart();
        if (!dec.Decode(-1))
            break;
        next.add(elapsedMs(t));
    }
    report("next frame (Decode):", next);
    {
        // The cache fills during the first steps (fresh memory); after that frames are recycled.
        Stats filling, full;
        for (size_t i = 0; i < next.ms.size(); ++i)
            (i < 100 ? filling : full).add(next.ms[i]);
        report("  steps 1-100:", filling);
        report("  steps 101-300:", full);
    }

    // Back-steps over two whole groups of pictures: from frame 549 down to frame 49.
    while (dec.FrameInfo().PTS < 549 * 40000 && dec.Decode(-1)) {
    }
    Stats back;
    for (int i = 0; i < 500; ++i) {
        t.restart();
        if (!dec.DecodePreviousFrame(-1))
            break;
        back.add(elapsedMs(t));
    }
    report("previous frame:", back);

    // Key-frame steps forward and back.
    Stats keyNext, keyPrev;
    dec.Seek(0, sfBackward);
    dec.Decode(-1);
    for (int i = 0; i < 2; ++i) {
        t.restart();
        if (!dec.DecodeNextKeyFrame(-1))
            break;
        keyNext.add(elapsedMs(t));
    }
    for (int i = 0; i < 3; ++i) {
        dec.Decode(-1); // from inside the group, as the window does after a single step
        t.restart();
        if (!dec.DecodePreviousKeyFrame(-1))
            break;
        keyPrev.add(elapsedMs(t));
    }
    report("next key frame:", keyNext);
    report("previous key frame (cached):", keyPrev);

    // The edit window's "<<": previous key frame, then the frame before it (the whole group of
    // pictures before that key frame has to be decoded for it).
    Stats keyPrevCold, beforeKey;
    dec.Seek(700 * 40000, 0);
    dec.Decode(-1);
    for (int i = 0; i < 2; ++i) {
        t.restart();
        if (!dec.DecodePreviousKeyFrame(-1))
            break;
        keyPrevCold.add(elapsedMs(t));
        t.restart();
        if (!dec.DecodePreviousFrame(-1))
            break;
        beforeKey.add(elapsedMs(t));
    }
    report("previous key frame (no cache):", keyPrevCold);
    report("then the frame before it:", beforeKey);

    // Exact seeks to frames spread over the file (Seek + the Decode that hands out the frame).
    Stats seek;
    std::mt19937 rng(7);
    for (int i = 0; i < 12; ++i) {
        const int64_t target = int64_t(rng() % 1490) * 40000;
        t.restart();
        if (!dec.Seek(target, 0) || !dec.Decode(-1))
            break;
        seek.add(elapsedMs(t));
    }
    report("exact seek:", seek);

    // At a person's pace: a pause after every step.
    constexpr int kPauseMs = 150;
    auto pause = [] { QThread::msleep(kPauseMs); };
    auto budget = [plain](const char *what, const Stats &s, double worstBudget, double avgBudget) {
        std::printf("%-34s%7.2f ms avg (%5.2f decodes), worst %7.2f ms (%6.1f decodes), n=%3zu", what, s.avg(),
                    s.avg() / plain, s.worst(), s.worst() / plain, s.ms.size());
        if (avgBudget > 0)
            std::printf("  budget avg <= %.0f ms%s", avgBudget, s.avg() <= avgBudget ? "" : " (over)");
        if (worstBudget > 0)
            std::printf("  budget worst <= %.0f ms%s", worstBudget, s.worst() <= worstBudget ? "" : " (over)");
        std::printf("\n");
    };
    std::printf("\nat a person's pace (%d ms between steps), load average %s:\n", kPauseMs, qPrintable(loadAverage()));
    const int64_t frameUs = 40000;
    auto frameNo = [&] { return dec.FrameInfo().PTS / frameUs; };

    // Back-steps from frame 549 to frame 1: inside groups and twice across a key frame. The
    // first one follows a jump and counts as such.
    Stats pacedBack, pacedAcross, firstBack;
    dec.Seek(549 * frameUs, 0);
    dec.Decode(-1);
    pause();
    bool first = true;
    while (frameNo() > 1) {
        const bool across = frameNo() % 250 == 0;
        t.restart();
        if (!dec.DecodePreviousFrame(-1))
            break;
        (first ? firstBack : across ? pacedAcross : pacedBack).add(elapsedMs(t));
        first = false;
        pause();
    }
    budget("back-step:", pacedBack, 150, 0);
    budget("back-step across a key frame:", pacedAcross, 150, 0);

    // Repeated "<<" (previous key frame, then the frame before it) from near the end.
    Stats pacedBigBack;
    dec.Seek(1480 * frameUs, 0);
    dec.Decode(-1);
    pause();
    for (int i = 0; i < 5; ++i) {
        t.restart();
        if (!dec.DecodePreviousKeyFrame(-1) || !dec.DecodePreviousFrame(-1))
            break;
        pacedBigBack.add(elapsedMs(t));
        pause();
    }
    budget("repeated \"<<\":", pacedBigBack, 150, 0);

    // ">>" from the start.
    Stats pacedBigNext;
    dec.Seek(0, 0);
    dec.Decode(-1);
    pause();
    for (int i = 0; i < 5; ++i) {
        t.restart();
        if (!dec.DecodeNextKeyFrame(-1))
            break;
        pacedBigNext.add(elapsedMs(t));
        pause();
    }
    budget("\">>\":", pacedBigNext, 0, 0);

    // Exact seeks (slider released), each followed by one step back.
    Stats pacedSeek;
    std::mt19937 rng2(11);
    for (int i = 0; i < 16; ++i) {
        const int64_t target = int64_t(rng2() % 1490) * frameUs;
        t.restart();
        if (!dec.Seek(target, 0) || !dec.Decode(-1))
            break;
        pacedSeek.add(elapsedMs(t));
        pause();
        if (frameNo() > 0) {
            t.restart();
            if (!dec.DecodePreviousFrame(-1))
                break;
            firstBack.add(elapsedMs(t));
            pause();
        }
    }
    budget("exact seek:", pacedSeek, 350, 200);
    budget("first back-step after a jump:", firstBack, 600, 0);
    std::printf("load average at the end %s\n", qPrintable(loadAverage()));
    return 0;
}

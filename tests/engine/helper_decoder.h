/*
 * Builds reference data for the decoder tests by running ffprobe and ffmpeg on a file, and makes
 * the fixture videos those tests decode. reference() asks four questions in turn: the video
 * stream's time base, the file's start time, which packets are key packets, and each frame's time
 * stamp. It then takes one framemd5 checksum per frame and joins all of these by frame index into
 * a Reference. The first tool failure, or a checksum count that differs from the frame count, sets
 * error and returns early with frames still empty, so ok() is false. The fixture functions only
 * pass ffmpeg arguments to testmedia::fixture.
 */
#pragma once
// Reference decodes for the decoder tests: what a plain decode of the whole file gives, frame by
// frame (checksum from ffmpeg's framemd5, time stamp and key flag from ffprobe).

#include "TestMedia.h"

extern "C" {
#include <libavutil/mathematics.h>
}

#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>
#include <algorithm>
#include <cmath>

namespace decodertest {

// ptsUs is in microseconds, already moved back by the file's originUs. md5 is the last field of
// the frame's framemd5 line. key is set when the frame's raw time stamp equals a key packet's time
// stamp.
struct RefFrame {
    int64_t ptsUs = 0;
    QString md5;
    bool key = false;
};

// frames is in the order ffprobe lists the frames. The lookups below assume ptsUs rise along that
// order.
struct Reference {
    QVector<RefFrame> frames;
    QString error;
    // Start of the file's time line when it lies after 0 (frame times are counted from it).
    int64_t originUs = 0;

    // Fails for a file with no video stream, because its time base cannot be read and error is
    // set.
    bool ok() const { return error.isEmpty() && !frames.isEmpty(); }

    // Index of the first frame at or after t, -1 when none.
    int firstAtOrAfter(int64_t t) const
    {
        // Linear scan in stored order. For example, with frames at 0, 40000 and 80000, t=40001
        // gives index 2, and t=90000 gives -1.
        for (int i = 0; i < frames.size(); ++i)
            if (frames[i].ptsUs >= t)
                return i;
        return -1;
    }
    // Index of the last key frame at or before t; the first frame when t lies before every key.
    int keyAtOrBefore(int64_t t) const
    {
        // The loop stops at the first frame later than t. For example, with keys at indexes 0 and
        // 10 (10 at 400000 us), t=399999 gives 0. A t before the first frame also gives 0, because
        // the loop never runs.
        int k = -1;
        for (int i = 0; i < frames.size() && frames[i].ptsUs <= t; ++i)
            if (frames[i].key)
                k = i;
        return k < 0 ? 0 : k;
    }
    // Looks strictly after i and gives -1 when no later key exists. A loop can feed the result
    // back in to walk from key to key.
    int nextKey(int i) const
    {
        for (int j = i + 1; j < frames.size(); ++j)
            if (frames[j].key)
                return j;
        return -1;
    }
    // Looks strictly before i, so previousKey(0) is always -1.
    int previousKey(int i) const
    {
        for (int j = i - 1; j >= 0; --j)
            if (frames[j].key)
                return j;
        return -1;
    }
    // Both fields must match, so identical pictures at different times stay apart. Gives -1 when
    // no frame matches.
    int indexOfMd5AndPts(const QString &md5, int64_t pts) const
    {
        for (int i = 0; i < frames.size(); ++i)
            if (frames[i].ptsUs == pts && frames[i].md5 == md5)
                return i;
        return -1;
    }
};

// Splits on any run of CR/LF and trims each line. Blank lines and lines holding only a comma are
// dropped, so a line index matches a record index.
inline QStringList nonEmptyLines(const QString &text)
{
    QStringList out;
    for (const QString &l : text.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts)) {
        const QString t = l.trimmed();
        if (!t.isEmpty() && t != QLatin1String(","))
            out << t;
    }
    return out;
}

inline Reference reference(const QString &file)
{
    Reference ref;
    QString out;
    const QString v = QStringLiteral("error");
    // Only the first line's first CSV field is used. For example, "1/12800" becomes {1, 12800}.
    if (testmedia::runTool(QStringLiteral("ffprobe"),
                           {QStringLiteral("-v"), v, QStringLiteral("-select_streams"), QStringLiteral("v:0"),
                            QStringLiteral("-show_entries"), QStringLiteral("stream=time_base"),
                            QStringLiteral("-of"), QStringLiteral("csv=p=0"), file},
                           &out) != 0) {
        ref.error = QStringLiteral("ffprobe time base: ") + out;
        return ref;
    }
    const QStringList tb =
        nonEmptyLines(out).value(0).section(QLatin1Char(','), 0, 0).split(QLatin1Char('/'));
    // An empty answer splits into a single empty part, so a file without a video stream ends here.
    if (tb.size() != 2) {
        ref.error = QStringLiteral("time base: ") + out;
        return ref;
    }
    const AVRational timeBase{tb[0].toInt(), tb[1].toInt()};

    // The decoder counts times from the file's start when that lies after 0.
    if (testmedia::runTool(QStringLiteral("ffprobe"),
                           {QStringLiteral("-v"), v, QStringLiteral("-show_entries"), QStringLiteral("format=start_time"),
                            QStringLiteral("-of"), QStringLiteral("csv=p=0"), file},
                           &out) != 0) {
        ref.error = QStringLiteral("ffprobe start time: ") + out;
        return ref;
    }
    bool startOk = false;
    const double startSeconds = nonEmptyLines(out).value(0).toDouble(&startOk);
    // A start of 1.4 s gives 1400000. An unparsable, zero or negative start gives 0, so times are
    // then not shifted.
    const int64_t originUs = startOk && startSeconds > 0 ? std::llround(startSeconds * 1e6) : 0;
    ref.originUs = originUs;

    // Key frames by the time stamps of key packets.
    QSet<qint64> keyPts;
    // The key set holds raw values in the stream's time base. It is compared with the raw frame
    // time stamps below, before any rescaling.
    if (testmedia::runTool(QStringLiteral("ffprobe"),
                           {QStringLiteral("-v"), v, QStringLiteral("-select_streams"), QStringLiteral("v:0"),
                            QStringLiteral("-show_entries"), QStringLiteral("packet=pts,dts,flags"),
                            QStringLiteral("-of"), QStringLiteral("csv=p=0"), file},
                           &out) != 0) {
        ref.error = QStringLiteral("ffprobe packets: ") + out;
        return ref;
    }
    for (const QString &l : nonEmptyLines(out)) {
        const QStringList f = l.split(QLatin1Char(','));
        // Fields 0, 1 and 2 are taken as pts, dts and flags. The dts stands in for the key when
        // the pts reads N/A.
        if (f.size() >= 3 && f[2].startsWith(QLatin1Char('K')))
            keyPts.insert(f[0] != QLatin1String("N/A") ? f[0].toLongLong() : f[1].toLongLong());
    }

    if (testmedia::runTool(QStringLiteral("ffprobe"),
                           {QStringLiteral("-v"), v, QStringLiteral("-select_streams"), QStringLiteral("v:0"),
                            QStringLiteral("-show_entries"), QStringLiteral("frame=best_effort_timestamp"),
                            QStringLiteral("-of"), QStringLiteral("csv=p=0"), file},
                           &out) != 0) {
        ref.error = QStringLiteral("ffprobe frames: ") + out;
        return ref;
    }
    // One best_effort_timestamp per frame line, in the same order framemd5 lists the frames.
    QVector<qint64> pts;
    for (const QString &l : nonEmptyLines(out))
        pts << l.section(QLatin1Char(','), 0, 0).toLongLong();

    // passthrough keeps ffmpeg from dropping or repeating frames, so its checksum lines pair one
    // to one with ffprobe's frames. Lines starting with '#' are header lines.
    if (testmedia::runTool(QStringLiteral("ffmpeg"),
                           {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), v,
                            QStringLiteral("-i"), file, QStringLiteral("-map"), QStringLiteral("0:v:0"),
                            QStringLiteral("-fps_mode"), QStringLiteral("passthrough"), QStringLiteral("-f"),
                            QStringLiteral("framemd5"), QStringLiteral("-")},
                           &out) != 0) {
        ref.error = QStringLiteral("ffmpeg framemd5: ") + out;
        return ref;
    }
    QStringList md5s;
    for (const QString &l : nonEmptyLines(out))
        if (!l.startsWith(QLatin1Char('#')))
            md5s << l.section(QLatin1Char(','), -1).trimmed();
    // Pairing by index is only sound with equal counts. On a mismatch, error is set and no frames
    // are kept.
    if (md5s.size() != pts.size()) {
        ref.error = QStringLiteral("%1 checksums for %2 frames").arg(md5s.size()).arg(pts.size());
        return ref;
    }
    for (int i = 0; i < pts.size(); ++i) {
        RefFrame f;
        // With a 1/12800 time base, pts 512 rescales to 40000 us. The origin is then subtracted,
        // so a file starting at 1.4 s gives its first frame 0.
        f.ptsUs = av_rescale_q(pts[i], timeBase, AVRational{1, 1000000}) - originUs;
        f.md5 = md5s[i];
        f.key = keyPts.contains(pts[i]);
        ref.frames << f;
    }
    return ref;
}

// The fixtures: small pictures, a few seconds, the structures that make stepping hard.
inline QString mp4BFrames()
{
    // 6 s at 25 fps with up to 3 B-frames and a key frame every 50 frames. Scene-cut keys are off,
    // so keys fall at fixed places. AAC sound is included.
    return testmedia::fixture(QStringLiteral("dec_bframes.mp4"),
                              {QStringLiteral("-f"),
                               QStringLiteral("lavfi"),
                               QStringLiteral("-i"),
                               QStringLiteral("testsrc2=size=160x120:rate=25"),
                               QStringLiteral("-f"),
                               QStringLiteral("lavfi"),
                               QStringLiteral("-i"),
                               QStringLiteral("sine=frequency=440:sample_rate=44100"),
                               QStringLiteral("-t"),
                               QStringLiteral("6"),
                               QStringLiteral("-c:v"),
                               QStringLiteral("libx264"),
                               QStringLiteral("-preset"),
                               QStringLiteral("veryfast"),
                               QStringLiteral("-bf"),
                               QStringLiteral("3"),
                               QStringLiteral("-g"),
                               QStringLiteral("50"),
                               QStringLiteral("-keyint_min"),
                               QStringLiteral("50"),
                               QStringLiteral("-sc_threshold"),
                               QStringLiteral("0"),
                               QStringLiteral("-pix_fmt"),
                               QStringLiteral("yuv420p"),
                               QStringLiteral("-c:a"),
                               QStringLiteral("aac"),
                               QStringLiteral("-b:v"),
                               QStringLiteral("300k")});
}

inline QString mkvOpenGop()
{
    // Open GOPs at 30 fps: frames next to a key frame may refer to pictures before it. Keys come
    // at most 24 frames apart, with scene cuts off.
    return testmedia::fixture(QStringLiteral("dec_opengop.mkv"),
                              {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                               QStringLiteral("testsrc2=size=128x96:rate=30"), QStringLiteral("-t"),
                               QStringLiteral("4"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
                               QStringLiteral("-preset"), QStringLiteral("veryfast"), QStringLiteral("-bf"),
                               QStringLiteral("2"), QStringLiteral("-g"), QStringLiteral("24"),
                               QStringLiteral("-x264-params"), QStringLiteral("open-gop=1:scenecut=0"),
                               QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")});
}

inline QString tsMpeg2()
{
    // MPEG-2 video with 2 B-frames and a 15-frame GOP, plus MP2 sound, in an MPEG transport
    // stream.
    return testmedia::fixture(QStringLiteral("dec_mpeg2.ts"),
                              {QStringLiteral("-f"),   QStringLiteral("lavfi"),
                               QStringLiteral("-i"),   QStringLiteral("testsrc2=size=160x120:rate=25"),
                               QStringLiteral("-f"),   QStringLiteral("lavfi"),
                               QStringLiteral("-i"),   QStringLiteral("sine=frequency=300:sample_rate=48000"),
                               QStringLiteral("-t"),   QStringLiteral("4"),
                               QStringLiteral("-c:v"), QStringLiteral("mpeg2video"),
                               QStringLiteral("-bf"),  QStringLiteral("2"),
                               QStringLiteral("-g"),   QStringLiteral("15"),
                               QStringLiteral("-q:v"), QStringLiteral("4"),
                               QStringLiteral("-c:a"), QStringLiteral("mp2"),
                               QStringLiteral("-f"),   QStringLiteral("mpegts")});
}

inline QString tsH264()
{
    // H.264 with up to 3 B-frames and a 30-frame GOP in a transport stream, with no sound.
    return testmedia::fixture(QStringLiteral("dec_h264.ts"), {QStringLiteral("-f"),
                                                              QStringLiteral("lavfi"),
                                                              QStringLiteral("-i"),
                                                              QStringLiteral("testsrc2=size=128x96:rate=25"),
                                                              QStringLiteral("-t"),
                                                              QStringLiteral("4"),
                                                              QStringLiteral("-c:v"),
                                                              QStringLiteral("libx264"),
                                                              QStringLiteral("-preset"),
                                                              QStringLiteral("veryfast"),
                                                              QStringLiteral("-bf"),
                                                              QStringLiteral("3"),
                                                              QStringLiteral("-g"),
                                                              QStringLiteral("30"),
                                                              QStringLiteral("-sc_threshold"),
                                                              QStringLiteral("0"),
                                                              QStringLiteral("-pix_fmt"),
                                                              QStringLiteral("yuv420p"),
                                                              QStringLiteral("-f"),
                                                              QStringLiteral("mpegts")});
}

// Variable frame rate: frames dropped in an irregular pattern, time stamps kept.
inline QString vfrFile()
{
    // A frame n is kept when n mod 7 < 3 or n mod 11 < 2. For example, 0 and 7 are kept, 3 is
    // dropped, and 11 is kept by the second rule alone.
    return testmedia::fixture(
        QStringLiteral("dec_vfr.mkv"),
        {QStringLiteral("-f"),        QStringLiteral("lavfi"),
         QStringLiteral("-i"),        QStringLiteral("testsrc2=size=128x96:rate=30"),
         QStringLiteral("-t"),        QStringLiteral("4"),
         QStringLiteral("-vf"),       QStringLiteral("select='lt(mod(n\\,7)\\,3)+lt(mod(n\\,11)\\,2)'"),
         QStringLiteral("-fps_mode"), QStringLiteral("vfr"),
         QStringLiteral("-c:v"),      QStringLiteral("libx264"),
         QStringLiteral("-preset"),   QStringLiteral("veryfast"),
         QStringLiteral("-bf"),       QStringLiteral("2"),
         QStringLiteral("-g"),        QStringLiteral("20"),
         QStringLiteral("-pix_fmt"),  QStringLiteral("yuv420p")});
}

inline QString audioOnly()
{
    // Sound only, 12.34 s of WAV. It has no video stream, so reference() on it ends with an error.
    return testmedia::fixture(QStringLiteral("dec_audio.wav"),
                              {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                               QStringLiteral("sine=frequency=440:sample_rate=8000"), QStringLiteral("-t"),
                               QStringLiteral("12.34")});
}

} // namespace decodertest

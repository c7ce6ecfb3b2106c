/*
 * Opens a media file into an FFmpeg input context and turns a failed open into text in two
 * wordings. MediaInput::open records the stage that failed in FFailure, and it keeps the context
 * in FInput only once the stream information has been read. windowOpenError and taskOpenError word
 * that record for their callers. firstStreams and bestStream pick streams from an opened context,
 * and openDecoder opens a decoder for one of them. seekForStart uses FInput without checking it,
 * so a successful open must come first.
 */
#include "engine/media/MediaInput.h"

#include "engine/AvError.h"
#include "engine/FileName.h"

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/log.h>
}

namespace vidmaro::engine::media {

namespace {

std::string errorString(int err)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(err, buf, sizeof buf);
    return buf;
}

std::string shownName(const QString &name)
{
    return displayFileName(name).toStdString();
}

} // namespace

QString windowOpenError(const OpenFailure &f, const QString &fileName, const QByteArray &format)
{
    switch (f.stage) {
    case OpenFailure::None:
        return {};
    case OpenFailure::UnknownFormat:
        // This stage has no FFmpeg code of its own, so 0 is passed as the error and the forced
        // format's name carries the reason.
        return avErrorMessage(
            QStringLiteral("Unknown input format \"%1\" for").arg(QString::fromUtf8(format)), fileName, 0);
    case OpenFailure::Open:
        return avErrorMessage(QStringLiteral("Cannot open"), fileName, f.error);
    case OpenFailure::UnknownOption:
        return QStringLiteral("Option %1 not found.").arg(QString::fromStdString(f.option));
    case OpenFailure::StreamInfo:
        return avErrorMessage(QStringLiteral("Cannot read the streams of"), fileName, f.error);
    }
    // Reached only for a stage value outside the enum, which gives empty text just as None does.
    return {};
}

std::string taskOpenError(const OpenFailure &f, const QString &fileName, const QByteArray &format)
{
    switch (f.stage) {
    case OpenFailure::None:
        return {};
    case OpenFailure::UnknownFormat:
        return "Unknown input format: '" + format.toStdString() + "'";
    case OpenFailure::Open:
        return shownName(fileName) + ": " + errorString(f.error);
    case OpenFailure::UnknownOption:
        return "Option " + f.option + " not found.";
    case OpenFailure::StreamInfo:
        return shownName(fileName) + ": could not find codec parameters: " + errorString(f.error);
    }
    return {};
}

FirstStreams firstStreams(const AVFormatContext *ic)
{
    FirstStreams s;
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        const AVStream *st = ic->streams[i];
        const AVMediaType type = st->codecpar->codec_type;
        // Attached pictures (cover art) are skipped here, so they never become s.video and are not
        // counted in videoCount.
        if (type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            if (s.video < 0)
                s.video = int(i);
            ++s.videoCount;
        } else if (type == AVMEDIA_TYPE_AUDIO && s.audio < 0) {
            s.audio = int(i);
        }
    }
    return s;
}

int bestStream(const AVFormatContext *ic, AVMediaType type, int64_t *score)
{
    constexpr int64_t kDefaultBonus = 5000000;
    int best = -1;
    int64_t bestScore = 0;
    for (unsigned k = 0; k < ic->nb_streams; ++k) {
        const AVStream *s = ic->streams[k];
        const AVCodecParameters *par = s->codecpar;
        if (par->codec_type != type ||
            (type == AVMEDIA_TYPE_VIDEO && (s->disposition & AV_DISPOSITION_ATTACHED_PIC)))
            continue;
        // The product is taken in 64 bits so that large frame sizes cannot overflow int.
        const int64_t size =
            type == AVMEDIA_TYPE_VIDEO ? int64_t(par->width) * par->height : par->ch_layout.nb_channels;
        // For example, a default 1920x1080 stream scores 2073600 + 5000000 = 7073600, and a
        // non-default 3840x2160 stream scores 8294400 and wins. A stream flagged with new packets
        // gains 100000000, which puts it ahead of any picture smaller than that.
        const int64_t value = size + ((s->event_flags & AVSTREAM_EVENT_FLAG_NEW_PACKETS) ? 100000000 : 0) +
                              ((s->disposition & AV_DISPOSITION_DEFAULT) ? kDefaultBonus : 0);
        // The comparison is strict and bestScore starts at 0. Because of this, a tie keeps the
        // earlier stream, and a stream scoring 0 (no size, not default, no new packets) is never
        // chosen.
        if (value > bestScore) {
            bestScore = value;
            best = int(k);
        }
    }
    // The default bonus comes off the winner's score so that *score can be compared between files;
    // in the example above, 7073600 becomes 2073600.
    if (best >= 0 && (ic->streams[best]->disposition & AV_DISPOSITION_DEFAULT))
        bestScore -= kDefaultBonus;
    *score = bestScore;
    return best;
}

OpenedDecoder openDecoder(const AVStream *st, int threads)
{
    OpenedDecoder d;
    const AVCodec *codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec) {
        d.failure = OpenedDecoder::NoDecoder;
        return d;
    }
    // From here on, CodecPtr frees the context on each early return, so only the success path
    // hands it on.
    CodecPtr c(avcodec_alloc_context3(codec));
    if (!c) {
        d.failure = OpenedDecoder::NoMemory;
        return d;
    }
    int ret = avcodec_parameters_to_context(c.get(), st->codecpar);
    if (ret >= 0) {
        // Lets the decoder read packet time stamps in the stream's own time base.
        c->pkt_timebase = st->time_base;
        // A negative count leaves the codec's defaults untouched; 0 with both thread types lets
        // FFmpeg choose the count.
        if (threads >= 0) {
            c->thread_count = threads;
            c->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        }
        // The codec is opened only if the parameters were copied. A failure of either call is
        // reported as Open with that call's code.
        ret = avcodec_open2(c.get(), codec, nullptr);
    }
    if (ret < 0) {
        d.failure = OpenedDecoder::Open;
        d.error = ret;
        return d;
    }
    d.codec = std::move(c);
    return d;
}

bool MediaInput::open(const QString &fileName, const QByteArray &format, DictionaryPtr options,
                      const LeftoverCheck &leftoverAllowed)
{
    // Closing first means a failed open leaves isOpen() false. Resetting FFailure makes failure()
    // describe only this attempt.
    close();
    FFailure = OpenFailure();
    const AVInputFormat *fmt = nullptr;
    if (!format.isEmpty()) {
        fmt = av_find_input_format(format.constData());
        if (!fmt) {
            FFailure.stage = OpenFailure::UnknownFormat;
            return false;
        }
    }
    // The system's bytes, also for names that are not UTF-8; through the "file:" protocol, so
    // that a name such as "a:b.mp4" is never taken for another protocol.
    const QByteArray path = "file:" + absoluteFileNameBytes(fileName);
    AVFormatContext *ic = nullptr;
    int ret = 0;
    {
        // avformat_open_input replaces the dictionary with the entries it did not consume. The
        // scope ends here so that options owns those leftovers again before they are checked
        // below.
        DictionaryRef opts(options);
        ret = avformat_open_input(&ic, path.constData(), fmt, opts);
    }
    if (ret < 0) {
        FFailure.stage = OpenFailure::Open;
        FFailure.error = ret;
        return false;
    }
    // Until the move into FInput at the end, this owner closes the context on every early return.
    InputPtr input(ic);
    const AVDictionaryEntry *left = nullptr;
    // The empty key with AV_DICT_IGNORE_SUFFIX walks every entry. The first entry that is not
    // allowed stops the open, and an empty leftoverAllowed refuses any leftover at all.
    while ((left = av_dict_get(options.get(), "", left, AV_DICT_IGNORE_SUFFIX))) {
        if (!leftoverAllowed || !leftoverAllowed(left->key)) {
            FFailure.stage = OpenFailure::UnknownOption;
            FFailure.option = left->key;
            return false;
        }
    }
    // The allowed leftovers are freed here and are not passed on to the stream-info probe.
    options.reset();
    ret = avformat_find_stream_info(input.get(), nullptr);
    if (ret < 0) {
        FFailure.stage = OpenFailure::StreamInfo;
        FFailure.error = ret;
        return false;
    }
    FInput = std::move(input);
    return true;
}

int64_t MediaInput::seekForStart(std::optional<int64_t> seekUs, const QString &fileName, void *logCtx)
{
    AVFormatContext *ic = FInput.get();
    // For example, start_time 1400000 with seekUs 10000000 gives 11400000. Without seekUs the
    // result is start_time, or 0 when the start is unknown.
    int64_t timestamp = seekUs.value_or(0);
    if (ic->start_time != AV_NOPTS_VALUE)
        timestamp += ic->start_time;
    if (seekUs) {
        int64_t seekTs = timestamp;
        // For formats that seek by dts, and only if some stream has a video delay, the target
        // moves back 3 * 1000000 / 23 = 130434 µs.
        if (!(ic->iformat->flags & AVFMT_SEEK_TO_PTS)) {
            bool delay = false;
            for (unsigned i = 0; i < ic->nb_streams; ++i)
                delay = delay || ic->streams[i]->codecpar->video_delay;
            if (delay)
                seekTs -= 3 * AV_TIME_BASE / 23; // decoding must start before the wanted frame
        }
        // Stream -1 means AV_TIME_BASE units, and the range INT64_MIN..seekTs lands at or before
        // seekTs. A failure only logs, and the requested timestamp is still returned.
        if (avformat_seek_file(ic, -1, INT64_MIN, seekTs, seekTs, 0) < 0)
            av_log(logCtx, AV_LOG_WARNING, "%s: could not seek to position %.3f\n",
                   shownName(fileName).c_str(), double(timestamp) / AV_TIME_BASE);
    }
    return timestamp;
}

} // namespace vidmaro::engine::media

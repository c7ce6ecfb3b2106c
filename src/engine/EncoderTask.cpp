#include "engine/EncoderTask.h"

#include "engine/FileName.h"
#include "engine/FrameInput.h"
#include "engine/OutputReservation.h"
#include "engine/PartFile.h"
#include "engine/TaskRuntime.h"
#include "engine/media/Bgra.h"
#include "engine/media/MediaInput.h"
#include "engine/task/VideoSync.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}


namespace vidmaro::engine {

namespace task {

Runtime::~Runtime()
{
    for (auto &os : outs) {
        avcodec_free_context(&os->dec);
        avcodec_free_context(&os->enc);
        avfilter_graph_free(&os->graph);
        av_frame_free(&os->last);
        sws_freeContext(os->toBgra);
        sws_freeContext(os->fromBgra);
        av_buffer_pool_uninit(&os->hookPool);
        av_channel_layout_uninit(&os->srcLayout);
    }
    for (auto &f : inputs) {
        avformat_close_input(&f.ic);
        av_buffer_pool_uninit(&f.pool);
    }
    if (oc) {
        if (oc->pb && !(oc->oformat->flags & AVFMT_NOFILE))
            avio_closep(&oc->pb);
        avformat_free_context(oc);
    }
    av_packet_free(&pkt);
    av_frame_free(&frame);
    av_frame_free(&filtered);
}

void Runtime::open()
{
    for (const TaskInput &in : task.inputs) {
        InputFile f;
        f.in = &in;
        inputs.push_back(f);
    }
    for (auto &f : inputs)
        openInput(f);

    TargetContext tctx;
    for (auto &f : inputs) {
        if (f.frameInput) {
            tctx.videoTimeBase = av_inv_q(f.fiRate);
            break;
        }
        bool found = false;
        for (unsigned k = 0; k < f.ic->nb_streams && !found; ++k) {
            if (f.ic->streams[k]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
                tctx.videoTimeBase = f.ic->streams[k]->time_base;
                found = true;
            }
        }
        if (found)
            break;
    }
    std::string err;
    if (!parseOutputText(task.outputOptions, tctx, &out, &err))
        fail(err);
    if (out.stopAt != kNoTime) {
        const int64_t d = out.stopAt - (out.seek == kNoTime ? 0 : out.seek);
        out.duration = out.duration == kNoTime ? d : std::min(out.duration, d);
    }
    if (out.duration != kNoTime && (totalDuration <= 0 || totalDuration > out.duration))
        totalDuration = out.duration;

    const std::string name = shown(task.outputName);
    const int ret = avformat_alloc_output_context2(&oc, nullptr,
                                                   out.format.empty() ? nullptr : out.format.c_str(),
                                                   fileNameBytes(task.outputName).constData());
    if (ret < 0 || !oc) {
        if (!out.format.empty())
            fail("Requested output format '" + out.format + "' is not a suitable output format");
        fail("Unable to find a suitable output format for '" + name + "'");
    }
    oc->max_delay = 700000;
    // The muxer was chosen by the target's name; the file written until it is complete is its part.
    throughPart = writesThroughPart(oc->oformat->flags & AVFMT_NOFILE, task.outputName,
                                    fileIdentity(absoluteFileNameBytes(task.outputName)));
    if (!(oc->oformat->flags & AVFMT_NOFILE)) {
        // Muxers that read their output back (MP4's faststart) reopen it by this name.
        av_freep(&oc->url);
        oc->url = av_strdup(fileUrl(writtenName()).c_str());
        if (!oc->url)
            fail("Out of memory");
    }
    refuseOutputOverInput();
    selectStreams();
    if (outs.empty())
        fail("Output file #0 does not contain any stream");
    for (auto &os : outs)
        setupStream(*os);
    prepareClocks();

    // Format options of the output, checked against the muxer the way it will be opened.
    if (!(oc->oformat->flags & AVFMT_NOFILE)) {
        const QByteArray target = absoluteFileNameBytes(task.outputName);
        const QByteArray dir = folderOf(target);
        if (!isDirectory(dir))
            fail("Output folder does not exist: " + shown(fileNameFromBytes(dir)));
        // The part is made in the folder and renamed onto the target; a file that may not be
        // written is not replaced either.
        const bool exists = fileIdentity(target).exists;
        bool writable = exists ? isWritablePath(target) : isWritablePath(dir);
        if (throughPart)
            writable = writable && isWritablePath(dir);
        if (!writable)
            fail(name + ": Permission denied");
    }
}

// Picks the streams as the tool does without -map: the video stream with the largest picture
// and the audio stream with the most channels over all inputs, when the container takes them.
void Runtime::selectStreams()
{
    const std::string name = task.outputName.toStdString();
    for (const AVMediaType type : {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO}) {
        const bool video = type == AVMEDIA_TYPE_VIDEO;
        if ((video ? out.noVideo : out.noAudio) ||
            av_guess_codec(oc->oformat, nullptr, name.c_str(), nullptr, type) == AV_CODEC_ID_NONE)
            continue;
        int bestIn = -1, bestStream = -1;
        int64_t bestScore = 0;
        for (size_t i = 0; i < inputs.size(); ++i) {
            const InputFile &f = inputs[i];
            if (video ? f.in->parsed.noVideo : f.in->parsed.noAudio)
                continue;
            int64_t score = 0;
            int stream = -1;
            if (f.frameInput) {
                if (!video)
                    continue;
                score = int64_t(f.fiWidth) * f.fiHeight + 100000000; // it always has frames
            } else {
                stream = media::bestStream(f.ic, type, &score);
                if (stream < 0)
                    continue;
            }
            if (score > bestScore) {
                bestScore = score;
                bestIn = int(i);
                bestStream = stream;
            }
        }
        if (bestIn < 0)
            continue;
        auto os = std::make_unique<OutStream>();
        os->type = video ? 'v' : 'a';
        os->input = bestIn;
        os->streamIndex = bestStream;
        if (bestStream >= 0)
            os->ist = inputs[bestIn].ic->streams[bestStream];
        os->logCtx = LogContext(taskIndex, os->input, os->streamIndex, os->type);
        outs.push_back(std::move(os));
    }
}

const AVCodec *findEncoder(const std::string &want, const AVFormatContext *oc, const QString &fileName,
                           AVMediaType type)
{
    if (want.empty())
        return avcodec_find_encoder(av_guess_codec(oc->oformat, nullptr, fileName.toStdString().c_str(), nullptr, type));
    const AVCodec *codec = avcodec_find_encoder_by_name(want.c_str());
    if (!codec) {
        const AVCodecDescriptor *desc = avcodec_descriptor_get_by_name(want.c_str());
        if (desc)
            codec = avcodec_find_encoder(desc->id);
    }
    return codec;
}

void Runtime::setupStream(OutStream &os)
{
    const std::string &want = os.type == 'v' ? out.videoCodec : out.audioCodec;
    const AVMediaType mt = os.type == 'v' ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO;
    if (want == "copy") {
        if (!os.ist)
            fail("Stream copy is not possible for the frame input");
        // Copied sound is never decoded, so a volume change could only be dropped silently.
        if (os.type == 'a' && out.volume != 256)
            fail("-acodec copy and -vol are incompatible (frames are not decoded)");
        os.copy = true;
        setupCopy(os);
        return;
    }
    const AVCodec *codec = findEncoder(want, oc, task.outputName, mt);
    if (want.empty()) {
        if (!codec) {
            const AVCodecID id =
                av_guess_codec(oc->oformat, nullptr, task.outputName.toStdString().c_str(), nullptr, mt);
            fail(std::string("Automatic encoder selection failed: default encoder for format ") +
                 oc->oformat->name + " (codec " + avcodec_get_name(id) +
                 ") is not available. Please choose an encoder manually.");
        }
    } else {
        if (!codec)
            fail("Unknown encoder '" + want + "'");
        if (codec->type != mt)
            fail("Invalid encoder type '" + want + "'");
    }
    // Decoder of the source stream.
    if (os.ist) {
        const InputSettings &is = inputs[os.input].in->parsed;
        const std::string &forced = os.type == 'v' ? is.videoDecoder : is.audioDecoder;
        const AVCodec *dc = forced.empty() ? avcodec_find_decoder(os.ist->codecpar->codec_id)
                                           : avcodec_find_decoder_by_name(forced.c_str());
        if (!dc)
            fail(std::string("No decoder for the ") + (os.type == 'v' ? "video" : "audio") +
                 " stream (" + avcodec_get_name(os.ist->codecpar->codec_id) + ")");
        os.dec = avcodec_alloc_context3(dc);
        check(avcodec_parameters_to_context(os.dec, os.ist->codecpar), "decoder parameters");
        os.dec->pkt_timebase = os.ist->time_base;
        if (os.type == 'v')
            os.dec->framerate = os.ist->avg_frame_rate; // as the tool starts it; a decoder may put its own
        AVDictionary *dopts = codecOptionsFor(is.codecOpts, dc, os.type, false);
        // The set-up check opens the codecs only to see that they open: one thread is enough
        // there and keeps the check cheap.
        if (!av_dict_get(dopts, "threads", nullptr, 0))
            av_dict_set(&dopts, "threads", dryRun ? "1" : "auto", 0);
        const int r = avcodec_open2(os.dec, dc, &dopts);
        av_dict_free(&dopts);
        check(r, std::string("Error while opening decoder ") + dc->name);
        if (os.type == 'v' && (os.dec->width <= 0 || os.dec->pix_fmt == AV_PIX_FMT_NONE))
            fail("The video stream of the input has no known frame size or pixel format");
        if (os.type == 'a' && (os.dec->sample_rate <= 0 || os.dec->sample_fmt == AV_SAMPLE_FMT_NONE))
            fail("The audio stream of the input has no known sample rate or format");
        if (os.type == 'v') {
            os.srcWidth = os.dec->width;
            os.srcHeight = os.dec->height;
            os.srcFormat = os.dec->pix_fmt;
            os.srcAspect = av_guess_sample_aspect_ratio(inputs[os.input].ic, os.ist, nullptr);
        } else {
            os.srcRate = os.dec->sample_rate;
            os.srcFormat = os.dec->sample_fmt;
            av_channel_layout_uninit(&os.srcLayout);
            if (os.dec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
                av_channel_layout_default(&os.srcLayout, os.dec->ch_layout.nb_channels);
            else
                check(av_channel_layout_copy(&os.srcLayout, &os.dec->ch_layout), "channel layout");
        }
    }
    setupGraph(os);
    setupEncoder(os, codec);
}

void Runtime::setupEncoder(OutStream &os, const AVCodec *codec)
{
    os.enc = avcodec_alloc_context3(codec);
    if (!os.enc)
        fail("Out of memory");
    AVCodecContext *e = os.enc;
    const InputFile &f = inputs[os.input];
    if (os.type == 'v') {
        e->width = av_buffersink_get_w(os.sink);
        e->height = av_buffersink_get_h(os.sink);
        e->pix_fmt = AVPixelFormat(av_buffersink_get_format(os.sink));
        AVRational sar = av_buffersink_get_sample_aspect_ratio(os.sink);
        if (out.aspect.num > 0)
            sar = av_mul_q(out.aspect, AVRational{e->height, e->width});
        e->sample_aspect_ratio = sar;
        AVRational fr = out.frameRate.num > 0 ? out.frameRate : av_buffersink_get_frame_rate(os.sink);
        if (fr.num <= 0 || fr.den <= 0)
            fr = {25, 1};
        if (codec->supported_framerates && out.frameRate.num <= 0)
            fr = codec->supported_framerates[av_find_nearest_q_idx(fr, codec->supported_framerates)];
        else if (codec->supported_framerates) {
            const AVRational near =
                codec->supported_framerates[av_find_nearest_q_idx(fr, codec->supported_framerates)];
            if (av_cmp_q(near, fr) != 0)
                fr = near; // mpeg1/2 video take only their standard rates
        }
        if (codec->id == AV_CODEC_ID_MPEG4 && fr.num > 65535) {
            av_reduce(&fr.num, &fr.den, fr.num, fr.den, 65535);
        }
        os.frameRate = fr;
        e->time_base = av_inv_q(fr);
        e->framerate = fr;
        if (os.dec) {
            e->color_range = os.dec->color_range;
            e->color_primaries = os.dec->color_primaries;
            e->color_trc = os.dec->color_trc;
            e->colorspace = os.dec->colorspace;
            e->chroma_sample_location = os.dec->chroma_sample_location;
        }
        const AVOutputFormat *of = oc->oformat;
        if (!strcmp(of->name, "avi"))
            os.sync.mode = Sync::Vfr;
        else if (of->flags & AVFMT_VARIABLE_FPS)
            os.sync.mode = Sync::Vfr;
        else
            os.sync.mode = Sync::Cfr;
        if (os.sync.mode == Sync::Cfr && (f.frameInput || f.ic->nb_streams == 1))
            os.sync.mode = Sync::Vscfr;
        if (out.videoTag)
            e->codec_tag = out.videoTag;
    } else {
        e->sample_fmt = AVSampleFormat(av_buffersink_get_format(os.sink));
        e->sample_rate = av_buffersink_get_sample_rate(os.sink);
        check(av_buffersink_get_ch_layout(os.sink, &e->ch_layout), "channel layout");
        e->time_base = {1, e->sample_rate};
        if (out.audioTag)
            e->codec_tag = out.audioTag;
    }
    if (oc->oformat->flags & AVFMT_GLOBALHEADER)
        e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary *opts = codecOptionsFor(out.codecOpts, codec, os.type, true);
    if (!av_dict_get(opts, "threads", nullptr, 0))
        av_dict_set(&opts, "threads", dryRun ? "1" : "auto", 0);
    const int r = avcodec_open2(e, codec, &opts);
    if (r < 0) {
        // Name the option whose value the encoder refused (a NaN, a value beyond its range).
        AVCodecContext *probe = avcodec_alloc_context3(codec);
        for (const AVDictionaryEntry *o = nullptr; probe && (o = av_dict_get(opts, "", o, AV_DICT_IGNORE_SUFFIX));) {
            const int set = av_opt_set(probe, o->key, o->value, AV_OPT_SEARCH_CHILDREN);
            if (set < 0 && set != AVERROR_OPTION_NOT_FOUND) {
                const std::string msg = std::string("Invalid value '") + o->value + "' for option '" + o->key +
                                        "' of encoder '" + codec->name + "': " + errText(set);
                avcodec_free_context(&probe);
                av_dict_free(&opts);
                fail(msg);
            }
        }
        avcodec_free_context(&probe);
        av_dict_free(&opts);
        if ((codec->capabilities & AV_CODEC_CAP_EXPERIMENTAL) &&
            e->strict_std_compliance > FF_COMPLIANCE_EXPERIMENTAL)
            fail(std::string("The encoder '") + codec->name +
                 "' is experimental but experimental codecs are not enabled, add '-strict -2' if "
                 "you want to use it.");
        fail(std::string("Error while opening encoder '") + codec->name +
             "' - maybe incorrect parameters such as bit_rate, rate, width or height: " + errText(r));
    }
    if (const AVDictionaryEntry *left = av_dict_get(opts, "", nullptr, AV_DICT_IGNORE_SUFFIX)) {
        const std::string key = left->key;
        av_dict_free(&opts);
        fail("Option " + key + " not found.");
    }
    av_dict_free(&opts);
    if (os.type == 'a' && e->frame_size > 0 &&
        !(codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE))
        av_buffersink_set_frame_size(os.sink, unsigned(e->frame_size)); // fixed-size encoders
    os.st = avformat_new_stream(oc, nullptr);
    if (!os.st)
        fail("Out of memory");
    check(avcodec_parameters_from_context(os.st->codecpar, e), "stream parameters");
    os.st->time_base = e->time_base;
    if (os.type == 'v') {
        os.st->avg_frame_rate = os.frameRate;
        os.st->sample_aspect_ratio = e->sample_aspect_ratio;
    }
    os.copyLimit = out.duration;
}

void Runtime::encode(OutStream &os, AVFrame *f)
{
    int r = avcodec_send_frame(os.enc, f);
    if (r < 0 && r != AVERROR_EOF)
        fail(std::string(os.type == 'v' ? "Video" : "Audio") + " encoding failed: " + errText(r));
    while (true) {
        r = avcodec_receive_packet(os.enc, pkt);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            break;
        if (r < 0)
            fail(std::string(os.type == 'v' ? "Video" : "Audio") + " encoding failed: " + errText(r));
        if (os.type == 'v') {
            size_t size = 0;
            if (const uint8_t *q = av_packet_get_side_data(pkt, AV_PKT_DATA_QUALITY_STATS, &size); q && size >= 4)
                os.quality = float(AV_RL32(q)) / FF_QP2LAMBDA;
            if (pkt->duration <= 0)
                pkt->duration = 1;
        }
        av_packet_rescale_ts(pkt, os.enc->time_base, os.st->time_base);
        mux(os, pkt);
        av_packet_unref(pkt);
    }
}

// Gives f a picture of its own from the stream's pool, keeping its properties but not its
// pixels: the hook's result is converted over every pixel anyway, and a copy of a picture that
// is still shared (with the last frame kept for duplicates) would be wasted work.
void Runtime::takeFreshPicture(OutStream &os, AVFrame *f)
{
    const AVPixelFormat fmt = AVPixelFormat(f->format);
    int lines[4] = {0, 0, 0, 0};
    check(av_image_fill_linesizes(lines, fmt, f->width), "picture");
    ptrdiff_t strides[4];
    for (int i = 0; i < 4; ++i) {
        lines[i] = FFALIGN(lines[i], 64);
        strides[i] = lines[i];
    }
    size_t planes[4] = {0, 0, 0, 0};
    check(av_image_fill_plane_sizes(planes, fmt, f->height, strides), "picture");
    const size_t total = planes[0] + planes[1] + planes[2] + planes[3];
    if (os.hookPool && os.hookPoolSize != total)
        av_buffer_pool_uninit(&os.hookPool);
    if (!os.hookPool) {
        os.hookPool = av_buffer_pool_init(total, nullptr);
        os.hookPoolSize = total;
    }
    AVFrame *fresh = av_frame_alloc();
    if (!fresh || !os.hookPool || !(fresh->buf[0] = av_buffer_pool_get(os.hookPool))) {
        av_frame_free(&fresh);
        fail("Out of memory for the hook picture");
    }
    fresh->format = f->format;
    fresh->width = f->width;
    fresh->height = f->height;
    const int r = av_image_fill_pointers(fresh->data, fmt, f->height, fresh->buf[0]->data, lines);
    for (int i = 0; i < 4; ++i)
        fresh->linesize[i] = lines[i];
    const int p = r < 0 ? r : av_frame_copy_props(fresh, f);
    if (p < 0) {
        av_frame_free(&fresh);
        check(p, "picture");
    }
    av_frame_unref(f);
    av_frame_move_ref(f, fresh);
    av_frame_free(&fresh);
}

void Runtime::applyHook(OutStream &os, AVFrame *f, int64_t pts)
{
    const int w = f->width, h = f->height;
    const media::BgraResult made = media::toBgra(f, os.image, os.toBgra);
    if (made == media::BgraResult::NoImage)
        fail("Out of memory for the hook picture");
    if (made == media::BgraResult::NoScaler)
        fail("The hook picture cannot be made from this pixel format");
    THookInfo info;
    info.TaskIndex = ctl->taskIndex;
    info.Bitmap = &os.image;
    info.FrameNumber = int32_t(os.frames + 1);
    info.PTS = pts;
    info.Update = true;
    info.StopHook = false;
    const bool ok = ctl->videoHook(info);
    if (info.StopHook)
        os.hookStopped = true;
    if (!ok || !info.Update)
        return; // a failed hook leaves its frame as it was
    if (os.image.width() != w || os.image.height() != h || os.image.format() != QImage::Format_ARGB32)
        return; // the hook replaced the picture by one that does not fit
    if (!av_frame_is_writable(f))
        takeFreshPicture(os, f);
    os.fromBgra = sws_getCachedContext(os.fromBgra, w, h, AV_PIX_FMT_BGRA, w, h, AVPixelFormat(f->format),
                                       SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!os.fromBgra)
        fail("The hook picture cannot be written back to this pixel format");
    const uint8_t *src[4] = {os.image.constBits(), nullptr, nullptr, nullptr};
    const int srcStride[4] = {int(os.image.bytesPerLine()), 0, 0, 0};
    sws_scale(os.fromBgra, src, srcStride, 0, h, f->data, f->linesize);
}

// Frame-rate conversion at the encoder's time base, as the tool does it: constant rate
// duplicates and drops, variable rate only drops frames that would collide. f is null at the end
// of the stream, where a constant rate repeats the last frame as often as it was lately repeated.
void Runtime::videoOut(OutStream &os, AVFrame *f)
{
    const AVRational stb = av_buffersink_get_time_base(os.sink);
    const AVRational etb = os.enc->time_base;
    int64_t nbFrames = 1, nb0Frames = 0;
    if (!f) {
        nbFrames = nb0Frames = endOfStreamRepeats(os.sync);
        if (nbFrames <= 0 || !os.last)
            return;
    } else {
        if (f->pts == AV_NOPTS_VALUE)
            f->pts = os.sync.anyOut ? av_rescale_q(os.sync.nextPts, etb, stb) : 0;
        // Without a filter of the user's, the tool takes the source picture's own duration.
        int64_t ownTicks = 0;
        if (out.videoFilter.empty() && os.ist && f->pkt_duration > 0 && !os.headerRateWrong)
            ownTicks = lrint(double(f->pkt_duration) * av_q2d(os.ist->time_base) / av_q2d(etb));
        const InputFile &in = inputs[size_t(os.input)];
        const double known = in.ic && in.ic->duration > 0 ? double(in.ic->duration) / AV_TIME_BASE : 0;
        const VideoSyncStep step =
            videoSyncStep(os.sync, syncTicks(f->pts, stb, etb),
                          syncDuration(av_buffersink_get_frame_rate(os.sink), etb, ownTicks), etb, known);
        nbFrames = step.copies;
        nb0Frames = step.repeatsOfLast;
        if (step.tooLarge) {
            av_log(&os.logCtx, AV_LOG_ERROR, "%" PRId64 " frame duplication too large, skipping\n",
                   nbFrames - 1);
            return;
        }
        if (nbFrames > 1) {
            dupFrames += nbFrames - 1;
            if (dupFrames > dupWarning) {
                av_log(&os.logCtx, AV_LOG_WARNING, "More than %" PRId64 " frames duplicated\n", dupWarning);
                dupWarning *= 10;
            }
        }
    }
    for (int64_t i = 0; i < nbFrames; ++i) {
        if (pastRecordingTime(os, os.sync.nextPts)) {
            closeStream(os);
            return;
        }
        // A long run of duplicates stays responsive: progress goes on and a stop ends it.
        if (i > 0) {
            if (stopRequested())
                break;
            progress(false);
        }
        AVFrame *src = (i < nb0Frames && os.last) ? os.last : f;
        AVFrame *o = av_frame_clone(src);
        if (!o)
            fail("Out of memory");
        o->pts = os.sync.nextPts;
        o->pict_type = AV_PICTURE_TYPE_NONE;
        o->quality = os.enc->global_quality; // -q: encoders with a fixed quality read it per frame
        // Without a hook attached there is no picture to make for it.
        if (!dryRun && task.videoOutputHook && ctl && ctl->videoHook && !os.hookStopped &&
            (!ctl->hookAttached || ctl->hookAttached()))
            applyHook(os, o, av_rescale_q(o->pts, etb, AV_TIME_BASE_Q));
        if (!dryRun && ctl && ctl->preview)
            ctl->preview(o);
        try {
            encode(os, o);
        } catch (...) {
            av_frame_free(&o);
            throw;
        }
        av_frame_free(&o);
        ++os.sync.nextPts;
        ++os.frames;
        os.sync.anyOut = true;
    }
    if (!f)
        return;
    if (!os.last)
        os.last = av_frame_alloc();
    av_frame_unref(os.last);
    av_frame_ref(os.last, f);
}

void Runtime::audioOut(OutStream &os, AVFrame *f)
{
    const AVRational stb = av_buffersink_get_time_base(os.sink);
    if (f->pts != AV_NOPTS_VALUE)
        f->pts = av_rescale_q(f->pts, stb, os.enc->time_base);
    if (pastRecordingTime(os, f->pts)) {
        closeStream(os);
        return;
    }
    encode(os, f);
    ++os.frames;
}

void Runtime::closeStream(OutStream &os)
{
    if (os.finished)
        return;
    os.finished = true;
    if (os.enc)
        encode(os, nullptr);
}

// -t also ends a stream at the encoder, counted in output time from 0, as the tool does: a
// stream whose first frames came late (a seek that landed past the target) still ends there.
bool Runtime::pastRecordingTime(const OutStream &os, int64_t pts) const
{
    return out.duration != kNoTime && pts != AV_NOPTS_VALUE &&
           av_compare_ts(pts, os.enc->time_base, out.duration, AV_TIME_BASE_Q) >= 0;
}

void Runtime::drain(OutStream &os)
{
    while (!os.graphEof && !os.finished) {
        // A graph can give many frames for one input frame: progress goes on, a stop ends it.
        // What the graph holds at the stop is still written (the frames read before the stop
        // belong in the file), up to a bound, so that a graph making frames without end does
        // not hold up the stop.
        progress(false);
        const bool stopping = stopRequested();
        if (stopping && framesAfterStop >= kFramesAfterStop)
            break;
        const int r = av_buffersink_get_frame_flags(os.sink, filtered, 0);
        if (r == AVERROR(EAGAIN))
            break;
        if (stopping && r >= 0)
            ++framesAfterStop;
        if (r == AVERROR_EOF) {
            os.graphEof = true;
            if (os.type == 'v' && !stopRequested())
                videoOut(os, nullptr);
            closeStream(os);
            break;
        }
        if (r < 0)
            fail("Error while filtering: " + errText(r));
        if (os.type == 'v')
            videoOut(os, filtered);
        else
            audioOut(os, filtered);
        av_frame_unref(filtered);
    }
}

} // namespace task

using namespace task;

int frameInputIdentity(const QString &fileName)
{
    bool ok = false;
    const int id = fileName.trimmed().toInt(&ok);
    return ok && id >= 0 ? id : -1;
}

namespace {

// Opens the input as a task would, in a runtime of its own, and hands the opened file to use.
// Throws Fail as opening does.
template <typename Use> auto withOpenedInput(const TaskInput &input, int taskIndex, Use &&use)
{
    EncoderTask t;
    t.inputs.push_back(input);
    Runtime rt(t, taskIndex);
    InputFile f;
    f.in = &t.inputs.front();
    rt.inputs.push_back(f);
    rt.openInput(rt.inputs.front());
    return use(static_cast<const InputFile &>(rt.inputs.front()));
}

} // namespace

bool probeInput(const TaskInput &input, std::string *error, int taskIndex)
{
    try {
        withOpenedInput(input, taskIndex, [&](const InputFile &f) {
            if (f.frameInput && !frameInputExists(f.adapterId))
                fail("No frame input adapter is known by the identity '" + shown(input.fileName) + "'");
        });
        return true;
    } catch (const Fail &f) {
        *error = f.msg;
    }
    return false;
}

std::string describeInput(const TaskInput &input, int index, int taskIndex)
{
    char buf[512];
    if (input.parsed.format == "frameinput") {
        const AVRational r = input.parsed.frameRate.num > 0 ? input.parsed.frameRate : AVRational{25, 1};
        snprintf(buf, sizeof buf, "Input #%d, frameinput, from '%s':\n  Stream #%d:0: Video: bgra, %dx%d, %.4g fps",
                 index, shown(input.fileName).c_str(), index, input.parsed.width, input.parsed.height, av_q2d(r));
        return buf;
    }
    try {
        return withOpenedInput(input, taskIndex, [&](const InputFile &f) {
            const AVFormatContext *ic = f.ic;
            const int64_t d = ic->duration > 0 ? ic->duration : 0;
            snprintf(buf, sizeof buf, "Input #%d, %s, from '%s':\n  Duration: %02d:%02d:%02d.%02d", index,
                     ic->iformat->name, shown(input.fileName).c_str(), int(d / 3600000000LL),
                     int(d / 60000000 % 60), int(d / 1000000 % 60), int(d / 10000 % 100));
            std::string text = buf;
            for (unsigned i = 0; i < ic->nb_streams; ++i) {
                const AVCodecParameters *par = ic->streams[i]->codecpar;
                if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
                    const AVRational fr = av_guess_frame_rate(const_cast<AVFormatContext *>(ic), ic->streams[i], nullptr);
                    snprintf(buf, sizeof buf, "\n  Stream #%d:%u: Video: %s, %dx%d, %.4g fps", index, i,
                             avcodec_get_name(par->codec_id), par->width, par->height, fr.den ? av_q2d(fr) : 0.0);
                } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
                    snprintf(buf, sizeof buf, "\n  Stream #%d:%u: Audio: %s, %d Hz, %d channels", index, i,
                             avcodec_get_name(par->codec_id), par->sample_rate, par->ch_layout.nb_channels);
                } else {
                    snprintf(buf, sizeof buf, "\n  Stream #%d:%u: %s: %s", index, i,
                             av_get_media_type_string(par->codec_type) ? av_get_media_type_string(par->codec_type) : "Data",
                             avcodec_get_name(par->codec_id));
                }
                text += buf;
            }
            return text;
        });
    } catch (const Fail &f) {
        return f.msg;
    }
}

bool EncoderTask::check(std::string *error, int taskIndex) const
{
    try {
        Runtime rt(*this, taskIndex);
        rt.dryRun = true;
        rt.open();
        rt.execute();
        return true;
    } catch (const Fail &f) {
        *error = f.msg;
    } catch (const std::exception &e) {
        *error = e.what();
    }
    return false;
}

TaskResult EncoderTask::run(const TaskControl &control) const
{
    TaskResult res;
    Runtime rt(*this, control.taskIndex);
    rt.dryRun = false;
    rt.ctl = &control;
    try {
        rt.open();
        rt.execute();
        const bool stopped =
            control.stop && control.stop->load() && !(control.ending && control.ending->load());
        // Like the tool: more than two thirds of the decoding failed, the input is not usable.
        if ((rt.decodeOk + rt.decodeErrors) * 2 < rt.decodeErrors * 3 && !stopped) {
            res.exception = true;
            res.message = "Too many decoding errors: the input file is damaged (" +
                          std::to_string(rt.decodeErrors) + " errors, " + std::to_string(rt.decodeOk) +
                          " frames decoded)";
        } else if (rt.packets == 0 && !stopped) {
            res.exception = true;
            res.message = "Output file is empty, nothing was encoded";
        } else {
            res.outputFileName = rt.keepOutput(!stopped);
            res.finished = !stopped;
            if (res.finished)
                res.warning = rt.readLossWarning();
        }
    } catch (const Fail &f) {
        res.exception = true;
        res.message = f.msg;
    } catch (const std::exception &e) {
        res.exception = true;
        res.message = e.what();
    }
    // A stopped task has written its trailer and keeps its file (renamed); a failed one leaves none.
    if (res.exception)
        rt.discardOutput();
    return res;
}

} // namespace vidmaro::engine

#include "engine/EncoderTask.h"

#include "engine/FileName.h"
#include "engine/FrameInput.h"
#include "engine/OutputReservation.h"
#include "engine/PartFile.h"
#include "engine/TaskRuntime.h"
#include "engine/media/Bgra.h"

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

// Writing starts by emptying the file written (the part, or the output itself), and the part
// then replaces the output, so either being one of the inputs (under any spelling: "./x",
// "d/../x", a symbolic or hard link) would destroy that input. Compared by the files' identity,
// not their names.
void Runtime::refuseOutputOverInput() const
{
    if (oc && (oc->oformat->flags & AVFMT_NOFILE))
        return; // nothing is written to the name
    QStringList names{task.outputName};
    if (throughPart)
        names << partFileName(task.outputName);
    for (const QString &name : names) {
        const FileIdentity target = fileIdentity(absoluteFileNameBytes(name));
        if (!target.exists)
            continue;
        for (size_t i = 0; i < task.inputs.size(); ++i) {
            const TaskInput &in = task.inputs[i];
            if (in.parsed.format == "frameinput")
                continue;
            if (fileIdentity(absoluteFileNameBytes(in.fileName)) == target)
                fail("Output '" + shown(name) + "' is the same file as input #" + std::to_string(i) +
                     ": a file cannot be converted onto itself");
        }
    }
}

// A finished output takes its name (replacing an older file of that name at once); a stopped
// one is kept beside it under the stopped name, never over another file. A stopped run that
// wrote no packet leaves nothing. The name the file has now, empty when none was kept.
QString Runtime::keepOutput(bool finished)
{
    if (!started)
        return {};
    if (!finished && packets == 0) {
        discardOutput();
        return {};
    }
    if (!throughPart)
        return task.outputName;
    const QString partName = partFileName(task.outputName);
    if (!part.intact())
        fail("The file being written, '" + shown(partName) + "', was removed or replaced during the run");
    if (finished) {
        refuseOutputOverInput(); // a link to an input may have taken the name meanwhile
        if (::rename(part.path().constData(), absoluteFileNameBytes(task.outputName).constData()) != 0)
            fail("Could not rename '" + shown(partName) + "' to '" + shown(task.outputName) +
                 "': " + std::strerror(errno));
        outputOpened = false;
        return task.outputName;
    }
    std::string err;
    const QString kept = keepStoppedPart(part.path(), task.outputName, &err);
    outputOpened = false;
    if (kept.isEmpty()) {
        av_log(nullptr, AV_LOG_WARNING, "The stopped output stays as '%s': %s\n", shown(partName).c_str(),
               err.c_str());
        return partName;
    }
    av_log(nullptr, AV_LOG_INFO, "Kept the stopped output as '%s'\n", shown(kept).c_str());
    return kept;
}

// A task that failed leaves no file that looks like a finished video (a full disk left an MP4
// without its index). Only the file this task created is removed, and only while the name
// still leads to it; devices such as /dev/full stay.
void Runtime::discardOutput()
{
    const bool opened = std::exchange(outputOpened, false);
    headerWritten = false;
    if (oc && oc->pb && !(oc->oformat->flags & AVFMT_NOFILE))
        avio_closep(&oc->pb);
    if (throughPart) {
        // The part this run wrote, or the empty one made for it before it failed; never the target.
        if ((opened || part.ours()) && part.remove(!opened))
            av_log(nullptr, AV_LOG_INFO, "Removed the incomplete output file '%s'\n",
                   shown(partFileName(task.outputName)).c_str());
        return;
    }
    if (!opened)
        return;
    const FileIdentity now = fileIdentity(outputPath);
    if (!now.regular || !(now == outputIdentity))
        return;
    if (removeFile(outputPath))
        av_log(nullptr, AV_LOG_INFO, "Removed the incomplete output file '%s'\n", shown(task.outputName).c_str());
    else
        av_log(nullptr, AV_LOG_WARNING, "Could not remove the incomplete output file '%s'\n",
               shown(task.outputName).c_str());
}

// The stream of one file the tool would take for a type: the largest picture (or the most
// channels), the default stream ahead within the file. Between files, and against nothing, only
// the size counts, so *score leaves the default bonus out; a stream without a picture size or
// channels scores 0 and is never taken (a damaged file's unreadable video is left out rather
// than failing). -1 when the file has none.
int bestStreamOfFile(const AVFormatContext *ic, AVMediaType type, int64_t *score)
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
        const int64_t size =
            type == AVMEDIA_TYPE_VIDEO ? int64_t(par->width) * par->height : par->ch_layout.nb_channels;
        const int64_t value = size + ((s->event_flags & AVSTREAM_EVENT_FLAG_NEW_PACKETS) ? 100000000 : 0) +
                              ((s->disposition & AV_DISPOSITION_DEFAULT) ? kDefaultBonus : 0);
        if (value > bestScore) {
            bestScore = value;
            best = int(k);
        }
    }
    if (best >= 0 && (ic->streams[best]->disposition & AV_DISPOSITION_DEFAULT))
        bestScore -= kDefaultBonus;
    *score = bestScore;
    return best;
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
                stream = bestStreamOfFile(f.ic, type, &score);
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
        outs.push_back(std::move(os));
    }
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
    const AVCodec *codec = nullptr;
    if (want.empty()) {
        const AVCodecID id = av_guess_codec(oc->oformat, nullptr, task.outputName.toStdString().c_str(),
                                            nullptr, mt);
        codec = avcodec_find_encoder(id);
        if (!codec)
            fail(std::string("Automatic encoder selection failed: default encoder for format ") +
                 oc->oformat->name + " (codec " + avcodec_get_name(id) +
                 ") is not available. Please choose an encoder manually.");
    } else {
        codec = avcodec_find_encoder_by_name(want.c_str());
        if (!codec) {
            const AVCodecDescriptor *desc = avcodec_descriptor_get_by_name(want.c_str());
            if (desc)
                codec = avcodec_find_encoder(desc->id);
        }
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

std::string joinList(const std::vector<std::string> &v)
{
    std::string s;
    for (const auto &x : v) {
        if (!s.empty())
            s += '|';
        s += x;
    }
    return s;
}

void Runtime::setupGraph(OutStream &os)
{
    os.graph = avfilter_graph_alloc();
    if (!os.graph)
        fail("Out of memory");
    const InputFile &f = inputs[os.input];
    const InputSettings &is = f.in->parsed;
    std::string swsFlags;
    for (const auto &[k, v] : out.swsOpts.items)
        swsFlags += (swsFlags.empty() ? "" : ":") + k + "=" + v;
    if (swsFlags.empty())
        swsFlags = "flags=bicubic";
    os.graph->scale_sws_opts = av_strdup(swsFlags.c_str());
    std::string swr;
    for (const auto &[k, v] : out.swrOpts.items)
        swr += (swr.empty() ? "" : ":") + k + "=" + v;
    if (!swr.empty())
        av_opt_set(os.graph, "aresample_swr_opts", swr.c_str(), 0);
    os.graph->nb_threads = 0;

    char args[512];
    std::vector<std::pair<std::string, std::string>> pre, post;
    std::string user;
    if (os.type == 'v') {
        AVRational tb, fr, sar{0, 1};
        int w, h;
        AVPixelFormat pf;
        if (f.frameInput) {
            w = f.fiWidth;
            h = f.fiHeight;
            pf = AV_PIX_FMT_BGRA;
            fr = f.fiRate;
            tb = av_inv_q(fr);
        } else {
            w = os.srcWidth;
            h = os.srcHeight;
            pf = AVPixelFormat(os.srcFormat);
            tb = os.ist->time_base;
            if (is.frameRate.num > 0) {
                fr = is.frameRate;
            } else {
                fr = inputFrameRate(av_guess_frame_rate(f.ic, os.ist, nullptr), os.ist->r_frame_rate);
            }
            sar = os.srcAspect;
        }
        if (sar.den == 0)
            sar = {0, 1};
        snprintf(args, sizeof args,
                 "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d:frame_rate=%d/%d", w,
                 h, int(pf), tb.num, tb.den, sar.num, sar.den, fr.num, fr.den ? fr.den : 1);
        check(avfilter_graph_create_filter(&os.src, avfilter_get_by_name("buffer"), "src", args,
                                           nullptr, os.graph),
              "video source filter");
        check(avfilter_graph_create_filter(&os.sink, avfilter_get_by_name("buffersink"), "sink",
                                           nullptr, nullptr, os.graph),
              "video sink filter");
        // Sources with a display matrix (phone videos) are turned upright, as the tool does.
        if (os.ist) {
            const auto *dm = reinterpret_cast<const int32_t *>(
                av_stream_get_side_data(os.ist, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
            if (dm) {
                double theta = -std::round(av_display_rotation_get(dm));
                theta -= 360 * std::floor(theta / 360 + 0.9 / 360);
                if (std::fabs(theta - 90) < 1.0)
                    pre.push_back({"transpose", dm[3] > 0 ? "cclock_flip" : "clock"});
                else if (std::fabs(theta - 180) < 1.0) {
                    if (dm[0] < 0)
                        pre.push_back({"hflip", ""});
                    if (dm[4] < 0)
                        pre.push_back({"vflip", ""});
                } else if (std::fabs(theta - 270) < 1.0)
                    pre.push_back({"transpose", dm[3] < 0 ? "clock_flip" : "cclock"});
                else if (std::fabs(theta) > 1.0)
                    pre.push_back({"rotate", fmtDouble(theta * M_PI / 180)});
            }
        }
        if (is.seek != kNoTime || is.duration != kNoTime) {
            std::string t;
            if (is.seek != kNoTime)
                t = "start=0";
            if (is.duration != kNoTime)
                t += (t.empty() ? "" : ":") + std::string("duration=") + std::to_string(is.duration) + "us";
            pre.push_back({"trim", t});
        }
        user = out.videoFilter;
        if (out.width > 0)
            post.push_back({"scale", std::to_string(out.width) + ":" + std::to_string(out.height)});
    } else {
        // Sound enters the graph counted in samples, as the tool feeds it (see decodePacket).
        char layout[256] = {0};
        av_channel_layout_describe(&os.srcLayout, layout, sizeof layout);
        snprintf(args, sizeof args, "time_base=1/%d:sample_rate=%d:sample_fmt=%s:channel_layout=%s",
                 os.srcRate, os.srcRate, av_get_sample_fmt_name(AVSampleFormat(os.srcFormat)), layout);
        check(avfilter_graph_create_filter(&os.src, avfilter_get_by_name("abuffer"), "src", args,
                                           nullptr, os.graph),
              "audio source filter");
        check(avfilter_graph_create_filter(&os.sink, avfilter_get_by_name("abuffersink"), "sink",
                                           nullptr, nullptr, os.graph),
              "audio sink filter");
        if (is.seek != kNoTime || is.duration != kNoTime) {
            std::string t;
            if (is.seek != kNoTime)
                t = "start=0";
            if (is.duration != kNoTime)
                t += (t.empty() ? "" : ":") + std::string("duration=") + std::to_string(is.duration) + "us";
            pre.push_back({"atrim", t});
        }
        if (out.volume != 256)
            pre.push_back({"volume", fmtDouble(out.volume / 256.0)});
        user = out.audioFilter;
    }
    // Output side: size, formats the encoder takes, -t and output -ss.
    const std::string &want = os.type == 'v' ? out.videoCodec : out.audioCodec;
    const AVCodec *codec = nullptr;
    if (want.empty())
        codec = avcodec_find_encoder(av_guess_codec(oc->oformat, nullptr, task.outputName.toStdString().c_str(),
                                                    nullptr, os.type == 'v' ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO));
    else {
        codec = avcodec_find_encoder_by_name(want.c_str());
        if (!codec) {
            const AVCodecDescriptor *desc = avcodec_descriptor_get_by_name(want.c_str());
            if (desc)
                codec = avcodec_find_encoder(desc->id);
        }
    }
    if (os.enc && os.type == 'v') {
        // A graph built again for changed input keeps giving the encoder what it was opened with.
        if (out.width <= 0)
            post.push_back({"scale", std::to_string(os.enc->width) + ":" + std::to_string(os.enc->height)});
        post.push_back({"format", std::string("pix_fmts=") + av_get_pix_fmt_name(os.enc->pix_fmt)});
    } else if (os.enc) {
        char buf[256];
        av_channel_layout_describe(&os.enc->ch_layout, buf, sizeof buf);
        post.push_back({"aformat", std::string("sample_fmts=") + av_get_sample_fmt_name(os.enc->sample_fmt) +
                                       ":sample_rates=" + std::to_string(os.enc->sample_rate) +
                                       ":channel_layouts=" + buf});
    } else if (os.type == 'v') {
        std::vector<std::string> fmts;
        if (!out.pixFmt.empty()) {
            AVPixelFormat pf = av_get_pix_fmt(out.pixFmt.c_str());
            if (codec && codec->pix_fmts) {
                bool ok = false;
                for (const AVPixelFormat *p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
                    ok = ok || *p == pf;
                if (!ok) {
                    const AVPixelFormat best =
                        avcodec_find_best_pix_fmt_of_list(codec->pix_fmts, pf, 0, nullptr);
                    av_log(nullptr, AV_LOG_WARNING,
                           "Incompatible pixel format '%s' for codec '%s', auto-selecting format '%s'\n",
                           out.pixFmt.c_str(), codec->name, av_get_pix_fmt_name(best));
                    pf = best;
                }
            }
            fmts.push_back(av_get_pix_fmt_name(pf));
        } else if (codec && codec->pix_fmts) {
            for (const AVPixelFormat *p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
                fmts.push_back(av_get_pix_fmt_name(*p));
        }
        if (!fmts.empty())
            post.push_back({"format", "pix_fmts=" + joinList(fmts)});
    } else {
        std::string a;
        if (codec && codec->sample_fmts) {
            std::vector<std::string> v;
            for (const AVSampleFormat *p = codec->sample_fmts; *p != AV_SAMPLE_FMT_NONE; ++p)
                v.push_back(av_get_sample_fmt_name(*p));
            a = "sample_fmts=" + joinList(v);
        }
        std::vector<std::string> rates;
        if (out.sampleRate > 0)
            rates.push_back(std::to_string(out.sampleRate));
        else if (codec && codec->supported_samplerates)
            for (const int *r = codec->supported_samplerates; *r; ++r)
                rates.push_back(std::to_string(*r));
        if (!rates.empty())
            a += (a.empty() ? "" : ":") + std::string("sample_rates=") + joinList(rates);
        std::vector<std::string> layouts;
        char buf[256];
        if (out.channels > 0) {
            AVChannelLayout cl{};
            av_channel_layout_default(&cl, out.channels);
            av_channel_layout_describe(&cl, buf, sizeof buf);
            layouts.push_back(buf);
        } else if (codec && codec->ch_layouts) {
            for (const AVChannelLayout *l = codec->ch_layouts; l->nb_channels; ++l) {
                av_channel_layout_describe(l, buf, sizeof buf);
                layouts.push_back(buf);
            }
        }
        if (!layouts.empty())
            a += (a.empty() ? "" : ":") + std::string("channel_layouts=") + joinList(layouts);
        if (!a.empty())
            post.push_back({"aformat", a});
    }
    const char *trimName = os.type == 'v' ? "trim" : "atrim";
    if (out.seek != kNoTime) {
        post.push_back({trimName, "start=" + std::to_string(out.seek) + "us"});
        post.push_back({os.type == 'v' ? "setpts" : "asetpts",
                        "PTS-" + fmtDouble(double(out.seek) / 1e6) + "/TB"});
    }
    if (out.duration != kNoTime)
        post.push_back({trimName, "duration=" + std::to_string(out.duration) + "us"});

    AVFilterContext *last = os.src;
    unsigned lastPad = 0;
    int n = 0;
    auto append = [&](const std::string &name, const std::string &a) {
        AVFilterContext *c = nullptr;
        const AVFilter *flt = avfilter_get_by_name(name.c_str());
        if (!flt)
            fail("No such filter: '" + name + "'");
        check(avfilter_graph_create_filter(&c, flt, ("auto_" + name + "_" + std::to_string(n++)).c_str(),
                                           a.c_str(), nullptr, os.graph),
              "Error initializing filter '" + name + "' with args '" + a + "'");
        check(avfilter_link(last, lastPad, c, 0), "filter link");
        last = c;
        lastPad = 0;
    };
    for (const auto &[name, a] : pre)
        append(name, a);
    if (!user.empty()) {
        AVFilterInOut *ins = nullptr, *outsIo = nullptr;
        const int r = avfilter_graph_parse2(os.graph, user.c_str(), &ins, &outsIo);
        if (r < 0) {
            avfilter_inout_free(&ins);
            avfilter_inout_free(&outsIo);
            fail("Error parsing the filter graph '" + user + "': " + errText(r));
        }
        const bool simple = ins && !ins->next && outsIo && !outsIo->next;
        if (!simple) {
            avfilter_inout_free(&ins);
            avfilter_inout_free(&outsIo);
            fail("Simple filtergraph '" + user +
                 "' must have exactly 1 input and 1 output; use a filter graph with [in] and [out]");
        }
        const int l1 = avfilter_link(last, lastPad, ins->filter_ctx, unsigned(ins->pad_idx));
        last = outsIo->filter_ctx;
        lastPad = unsigned(outsIo->pad_idx);
        avfilter_inout_free(&ins);
        avfilter_inout_free(&outsIo);
        check(l1, "filter graph input");
    }
    for (const auto &[name, a] : post)
        append(name, a);
    check(avfilter_link(last, lastPad, os.sink, 0), "filter link");
    check(avfilter_graph_config(os.graph, nullptr), "Error configuring the filter graph");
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
            os.sync = Sync::Vfr;
        else if (of->flags & AVFMT_VARIABLE_FPS)
            os.sync = Sync::Vfr;
        else
            os.sync = Sync::Cfr;
        if (os.sync == Sync::Cfr && (f.frameInput || f.ic->nb_streams == 1))
            os.sync = Sync::Vscfr;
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

void Runtime::setupCopy(OutStream &os)
{
    os.st = avformat_new_stream(oc, nullptr);
    if (!os.st)
        fail("Out of memory");
    check(avcodec_parameters_copy(os.st->codecpar, os.ist->codecpar), "stream copy parameters");
    AVCodecParameters *par = os.st->codecpar;
    const uint32_t wanted = os.type == 'v' ? out.videoTag : out.audioTag;
    if (wanted) {
        par->codec_tag = wanted;
    } else {
        const auto *const *tags = oc->oformat->codec_tag;
        const uint32_t tag = par->codec_tag;
        if (tags && tag && av_codec_get_id(tags, tag) != par->codec_id &&
            av_codec_get_tag(tags, par->codec_id))
            par->codec_tag = 0;
        else if (tags && tag && av_codec_get_id(tags, tag) == AV_CODEC_ID_NONE)
            par->codec_tag = 0;
    }
    os.st->time_base = os.ist->time_base;
    if (os.type == 'v') {
        os.st->avg_frame_rate = os.ist->avg_frame_rate;
        os.st->r_frame_rate = os.ist->r_frame_rate;
        AVRational sar = os.ist->sample_aspect_ratio.num ? os.ist->sample_aspect_ratio : par->sample_aspect_ratio;
        if (out.aspect.num > 0 && par->width > 0)
            sar = av_mul_q(out.aspect, AVRational{par->height, par->width});
        os.st->sample_aspect_ratio = sar;
        par->sample_aspect_ratio = sar;
    }
    os.copyLimit = out.duration;
    if (os.ist->duration > 0 || inputs[os.input].ic->duration > 0) {
        // nothing more: the input's duration already went into the total
    }
}

void Runtime::progress(bool force)
{
    if (!ctl || !ctl->progress)
        return;
    const qint64 now = clock.elapsed();
    if (!force && now - lastProgress < 500)
        return;
    lastProgress = now;
    TProgressInfo p;
    p.TaskIndex = ctl->taskIndex;
    p.FileIndex = 0;
    int64_t frames = 0, curUs = 0;
    float quality = 0;
    for (const auto &os : outs) {
        if (os->type == 'v') {
            frames = os->frames;
            quality = os->quality;
        }
        curUs = std::max(curUs, os->lastMuxUs);
    }
    p.FrameNumber = int32_t(frames);
    p.FPS = now > 0 ? int32_t(double(frames) * 1000.0 / double(now) + 0.5) : 0;
    p.Quality = quality;
    p.CurrentSize = oc && oc->pb ? std::max<int64_t>(avio_tell(oc->pb), 0) : finalSize;
    p.BitRate = curUs > 0 ? float(double(p.CurrentSize) * 8.0 / (double(curUs) / 1e6) / 1000.0) : 0.f;
    p.CurrentDuration = curUs;
    p.TotalDuration = totalDuration;
    ctl->progress(p);
}

bool Runtime::allFinished() const
{
    for (const auto &os : outs)
        if (!os->finished)
            return false;
    return true;
}

void Runtime::mux(OutStream &os, AVPacket *p)
{
    p->stream_index = os.st->index;
    // Time stamps that do not rise are mended as the tool mends them, with a warning, instead of
    // being refused by the muxer.
    if (!(oc->oformat->flags & AVFMT_NOTIMESTAMPS)) {
        if (p->dts != AV_NOPTS_VALUE && p->pts != AV_NOPTS_VALUE && p->dts > p->pts) {
            av_log(nullptr, AV_LOG_WARNING, "Invalid DTS %" PRId64 " PTS %" PRId64 " in output stream %d, replaced by a guess\n",
                   p->dts, p->pts, os.st->index);
            // The middle one of pts, dts and just after the last dts.
            const int64_t next = os.lastMuxDts == AV_NOPTS_VALUE ? INT64_MIN : satAdd(os.lastMuxDts, 1);
            p->pts = p->dts = std::max(std::min(p->pts, p->dts), std::min(std::max(p->pts, p->dts), next));
        }
        if (p->dts != AV_NOPTS_VALUE && os.lastMuxDts != AV_NOPTS_VALUE) {
            const int64_t max = satAdd(os.lastMuxDts, !(oc->oformat->flags & AVFMT_TS_NONSTRICT));
            if (p->dts < max) {
                av_log(nullptr, max - p->dts > 2 || os.type == 'v' ? AV_LOG_WARNING : AV_LOG_DEBUG,
                       "Non-monotonous DTS in output stream %d; previous: %" PRId64 ", current: %" PRId64
                       "; changing to %" PRId64 "\n",
                       os.st->index, os.lastMuxDts, p->dts, max);
                if (p->pts >= p->dts)
                    p->pts = std::max(p->pts, max);
                p->dts = max;
            }
        }
    }
    os.lastMuxDts = p->dts;
    const int64_t ts = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
    if (ts != AV_NOPTS_VALUE) {
        int64_t end = satAdd(ts, std::max<int64_t>(p->duration, 0));
        os.lastMuxUs = std::max(os.lastMuxUs, av_rescale_q(end, os.st->time_base, AV_TIME_BASE_Q));
    }
    ++packets;
    if (dryRun) {
        av_packet_unref(p);
        return;
    }
    const int r = av_interleaved_write_frame(oc, p);
    if (r < 0)
        fail("Error writing the output file: " + errText(r));
    if (oc->pb && oc->pb->error < 0)
        fail("Error writing the output file: " + errText(oc->pb->error));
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
        int64_t a = os.lastNb0[0], b = os.lastNb0[1], c = os.lastNb0[2];
        nbFrames = nb0Frames = std::max(std::min(a, b), std::min(std::max(a, b), c)); // median
        if (nbFrames <= 0 || !os.last)
            return;
    } else {
        if (f->pts == AV_NOPTS_VALUE)
            f->pts = os.anyOut ? av_rescale_q(os.syncOpts, etb, stb) : 0;
        // The position in encoder ticks, rounded at a finer time base and nudged off exact halves
        // as the tool does, so that both pick the same frames when the rate is converted.
        const int extraBits = av_clip(29 - av_log2(unsigned(etb.den)), 0, 16);
        double syncIpts = double(av_rescale_q(f->pts, stb, AVRational{etb.num, etb.den << extraBits})) /
                          double(1 << extraBits);
        syncIpts += (syncIpts > 0 ? 1.0 : syncIpts < 0 ? -1.0 : 0.0) / double(1 << 17);
        double duration = 0;
        const AVRational sinkRate = av_buffersink_get_frame_rate(os.sink);
        if (sinkRate.num > 0 && sinkRate.den > 0)
            duration = 1.0 / (av_q2d(sinkRate) * av_q2d(etb));
        duration = std::min(duration, 1.0);
        // Without a filter of the user's, the tool takes the source frame's own duration.
        if (out.videoFilter.empty() && os.ist && f->pkt_duration > 0 && !os.headerRateWrong) {
            const long d = lrint(double(f->pkt_duration) * av_q2d(os.ist->time_base) / av_q2d(etb));
            if (d > 0)
                duration = double(d);
        }
        double delta0 = syncIpts - double(os.syncOpts);
        double delta = delta0 + duration;
        if (delta0 < 0 && delta > 0) {
            syncIpts = double(os.syncOpts);
            duration += delta0;
            delta0 = 0;
        }
        Sync sync = os.sync;
        if (sync == Sync::Vscfr) {
            if (!os.anyOut && delta0 >= 0.5) {
                os.syncOpts = llrint(syncIpts);
                delta0 = 0;
                delta = duration;
            }
            sync = Sync::Cfr;
        }
        if (sync == Sync::Cfr) {
            if (delta < -1.1)
                nbFrames = 0;
            else if (delta > 1.1) {
                nbFrames = llrint(delta);
                if (delta0 > 1.1)
                    nb0Frames = llrint(delta0 - 0.6);
            }
        } else {
            if (delta <= -0.6)
                nbFrames = 0;
            else if (delta > 0.6)
                os.syncOpts = llrint(syncIpts);
        }
        nb0Frames = std::min(nb0Frames, nbFrames);
        os.lastNb0[2] = os.lastNb0[1];
        os.lastNb0[1] = os.lastNb0[0];
        os.lastNb0[0] = nb0Frames;
        // A gap of more than 3,240,000 frames is not filled (the tool's bound); jumps
        // in recordings are already taken out at the input.
        constexpr int64_t kMaxDuplicates = 3600 * 30 * 30;
        // A damaged time stamp (a flipped byte in a PTS) can place one frame hours past the end of
        // a short file, which the tool then fills with hours of one picture. A gap of more than
        // 10 s to a frame that lies far beyond the input's known length is not filled either.
        const InputFile &in = inputs[size_t(os.input)];
        const double known = in.ic && in.ic->duration > 0 ? double(in.ic->duration) / AV_TIME_BASE : 0;
        const double gap = double(nbFrames - 1) * av_q2d(etb);
        const bool impossible = known > 0 && gap > 10 && syncIpts * av_q2d(etb) > 2 * known + 10;
        if (nbFrames > kMaxDuplicates || impossible) {
            av_log(nullptr, AV_LOG_ERROR, "%" PRId64 " frame duplication too large, skipping\n", nbFrames - 1);
            return;
        }
        if (nbFrames > 1) {
            dupFrames += nbFrames - 1;
            if (dupFrames > dupWarning) {
                av_log(nullptr, AV_LOG_WARNING, "More than %" PRId64 " frames duplicated\n", dupWarning);
                dupWarning *= 10;
            }
        }
    }
    for (int64_t i = 0; i < nbFrames; ++i) {
        if (pastRecordingTime(os, os.syncOpts)) {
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
        o->pts = os.syncOpts;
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
        ++os.syncOpts;
        ++os.frames;
        os.anyOut = true;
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

// An unknown aspect, however it is written.
AVRational knownAspect(AVRational a)
{
    return a.num > 0 && a.den > 0 ? a : AVRational{0, 1};
}

const char *pixName(int f)
{
    const char *n = av_get_pix_fmt_name(AVPixelFormat(f));
    return n ? n : "none";
}

const char *sampleName(int f)
{
    const char *n = av_get_sample_fmt_name(AVSampleFormat(f));
    return n ? n : "none";
}

bool Runtime::graphNeedsRebuild(const OutStream &os, const AVFrame *f) const
{
    if (!os.ist || f->format != os.srcFormat)
        return os.ist != nullptr;
    if (os.type == 'v')
        return f->width != os.srcWidth || f->height != os.srcHeight ||
               av_cmp_q(knownAspect(f->sample_aspect_ratio), knownAspect(os.srcAspect)) != 0;
    return f->sample_rate != os.srcRate || av_channel_layout_compare(&f->ch_layout, &os.srcLayout) != 0;
}

// The decoded stream changed its picture size, pixel format or aspect, or its sample rate,
// format or channel layout in the middle: the graph's source is built again for the new frames,
// as the tool does, while its output side keeps what the encoder was opened with.
void Runtime::rebuildGraph(OutStream &os, const AVFrame *f)
{
    char before[128], after[128];
    if (os.type == 'v') {
        snprintf(before, sizeof before, "%dx%d %s SAR %d:%d", os.srcWidth, os.srcHeight, pixName(os.srcFormat),
                 os.srcAspect.num, os.srcAspect.den);
        snprintf(after, sizeof after, "%dx%d %s SAR %d:%d", f->width, f->height, pixName(f->format),
                 f->sample_aspect_ratio.num, f->sample_aspect_ratio.den);
    } else {
        char l1[64] = {0}, l2[64] = {0};
        av_channel_layout_describe(&os.srcLayout, l1, sizeof l1);
        av_channel_layout_describe(&f->ch_layout, l2, sizeof l2);
        snprintf(before, sizeof before, "%d Hz %s %s", os.srcRate, sampleName(os.srcFormat), l1);
        snprintf(after, sizeof after, "%d Hz %s %s", f->sample_rate, sampleName(f->format), l2);
    }
    av_log(nullptr, AV_LOG_WARNING, "Input stream #%d:%d changed from %s to %s: the filter graph is set up again\n",
           os.input, os.streamIndex, before, after);
    if (os.type == 'v' && (f->width <= 0 || f->height <= 0 || !av_pix_fmt_desc_get(AVPixelFormat(f->format))))
        fail("The video stream of the input changed to a frame size or pixel format that cannot be used");
    if (os.type == 'a' && (f->sample_rate <= 0 || f->ch_layout.nb_channels <= 0 ||
                           !av_get_sample_fmt_name(AVSampleFormat(f->format))))
        fail("The audio stream of the input changed to a sample rate or format that cannot be used");
    avfilter_graph_free(&os.graph);
    os.src = os.sink = nullptr;
    os.srcFormat = f->format;
    if (os.type == 'v') {
        os.srcWidth = f->width;
        os.srcHeight = f->height;
        os.srcAspect = knownAspect(f->sample_aspect_ratio);
    } else {
        os.srcRate = f->sample_rate;
        av_channel_layout_uninit(&os.srcLayout);
        check(av_channel_layout_copy(&os.srcLayout, &f->ch_layout), "channel layout");
    }
    setupGraph(os);
    if (os.type == 'a' && os.enc->frame_size > 0 &&
        !(os.enc->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE))
        av_buffersink_set_frame_size(os.sink, unsigned(os.enc->frame_size));
}

void Runtime::pushFrame(OutStream &os, AVFrame *f)
{
    if (os.finished || os.inputDone) {
        av_frame_unref(f);
        return;
    }
    if (graphNeedsRebuild(os, f)) {
        // What the old graph still holds goes out first.
        drain(os);
        if (os.finished) {
            av_frame_unref(f);
            return;
        }
        rebuildGraph(os, f);
    }
    const int r = av_buffersrc_add_frame_flags(os.src, f, 0);
    av_frame_unref(f);
    if (r < 0 && r != AVERROR_EOF)
        fail("Error while feeding the filter graph: " + errText(r));
    drain(os);
}

void Runtime::execute()
{
    clock.start();
    if (!dryRun && stopRequested())
        return; // stopped before anything was written: nothing to leave behind
    AVDictionary *fopts = nullptr;
    for (const auto &[k, v] : out.formatOpts.items)
        av_dict_set(&fopts, k.c_str(), v.c_str(), 0);
    if (out.muxPreload != kNoTime)
        av_dict_set_int(&fopts, "preload", out.muxPreload, 0);
    if (!(oc->oformat->flags & AVFMT_NOFILE)) {
        if (!dryRun) {
            try {
                // Held (and locked) from here on, so no other task or process writes it too.
                std::string err;
                if (throughPart && !part.take(absoluteFileNameBytes(writtenName()), &err))
                    fail("Could not open output file '" + shown(writtenName()) + "': " + err);
                // Again right before the file is emptied: a link may have appeared since the set-up.
                refuseOutputOverInput();
            } catch (...) {
                av_dict_free(&fopts);
                throw;
            }
        }
        const int r =
            dryRun ? avio_open_dyn_buf(&oc->pb)
                   : avio_open2(&oc->pb, fileUrl(writtenName()).c_str(), AVIO_FLAG_WRITE, nullptr, nullptr);
        if (r < 0) {
            av_dict_free(&fopts);
            fail("Could not open output file '" + shown(writtenName()) + "': " + errText(r));
        }
        if (!dryRun) {
            outputOpened = true;
            outputPath = absoluteFileNameBytes(writtenName());
            outputIdentity = fileIdentity(outputPath);
            if (throughPart && !part.intact()) {
                av_dict_free(&fopts);
                fail("Could not open output file '" + shown(writtenName()) + "': it was replaced meanwhile");
            }
        }
    }
    const int hr = avformat_write_header(oc, &fopts);
    av_dict_free(&fopts);
    if (dryRun) {
        if (oc->pb && !(oc->oformat->flags & AVFMT_NOFILE)) {
            uint8_t *buf = nullptr;
            avio_close_dyn_buf(oc->pb, &buf);
            av_free(buf);
            oc->pb = nullptr;
        }
        if (hr < 0)
            fail("Could not write header for output file (incorrect codec parameters ?): " + errText(hr));
        return;
    }
    if (hr < 0)
        fail("Could not write header for output file (incorrect codec parameters ?): " + errText(hr));
    headerWritten = true;
    started = true;
    for (auto &f : inputs) {
        f.wallStart = clock.elapsed();
        if (f.frameInput && ctl && ctl->frameInputEvent)
            ctl->frameInputEvent(f.adapterId, true);
    }
    bool stopped = false;
    while (!allFinished()) {
        if (stopRequested()) {
            stopped = true;
            break;
        }
        if (ctl && ctl->waitIfPaused) {
            const qint64 before = clock.elapsed();
            ctl->waitIfPaused();
            const qint64 paused = clock.elapsed() - before;
            if (paused > 0)
                for (auto &f : inputs)
                    f.wallStart += paused; // -re goes on at its pace after a pause, no catching up
        }
        progress(false);
        int pick = -1;
        for (size_t i = 0; i < inputs.size(); ++i) {
            const InputFile &f = inputs[i];
            bool used = false;
            for (const auto &os : outs)
                used = used || (os->input == int(i) && !os->finished);
            if (f.eof || !used)
                continue;
            if (pick < 0 || f.lastTime < inputs[size_t(pick)].lastTime)
                pick = int(i);
        }
        if (pick < 0)
            break;
        InputFile &f = inputs[size_t(pick)];
        int r = readOne(f, pick);
        if (r < 0 && !readOnAfterFailure(f, pick, r)) {
            if (r != AVERROR_EOF)
                ++readErrors; // the input ended in an error, not at its end
            r = 0;
        }
        if (r == 0) {
            f.eof = true;
            for (auto &os : outs)
                if (os->input == pick)
                    endInputStream(*os);
        }
    }
    (void)stopped;
    // End every stream still open: a stopped task ends its file properly too.
    for (auto &os : outs)
        if (!os->finished)
            endInputStream(*os);
    for (auto &f : inputs)
        if (f.frameInput && ctl && ctl->frameInputEvent)
            ctl->frameInputEvent(f.adapterId, false);
    const int tr = av_write_trailer(oc);
    headerWritten = false;
    if (tr < 0)
        fail("Error writing the trailer of the output file: " + errText(tr));
    if (oc->pb && !(oc->oformat->flags & AVFMT_NOFILE)) {
        avio_flush(oc->pb);
        // Muxers that finish by going back into their header (AVI's index counts) leave the
        // position there: the file's size is its end.
        const int64_t size = avio_size(oc->pb);
        finalSize = std::max<int64_t>(size, avio_tell(oc->pb));
        const int err = oc->pb->error;
        avio_closep(&oc->pb);
        if (err < 0)
            fail("Error writing the output file: " + errText(err));
    }
    progress(true);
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
template <typename Use> auto withOpenedInput(const TaskInput &input, Use &&use)
{
    EncoderTask t;
    t.inputs.push_back(input);
    Runtime rt(t);
    InputFile f;
    f.in = &t.inputs.front();
    rt.inputs.push_back(f);
    rt.openInput(rt.inputs.front());
    return use(static_cast<const InputFile &>(rt.inputs.front()));
}

} // namespace

bool probeInput(const TaskInput &input, std::string *error)
{
    try {
        withOpenedInput(input, [&](const InputFile &f) {
            if (f.frameInput && !frameInputExists(f.adapterId))
                fail("No frame input adapter is known by the identity '" + shown(input.fileName) + "'");
        });
        return true;
    } catch (const Fail &f) {
        *error = f.msg;
    }
    return false;
}

std::string describeInput(const TaskInput &input, int index)
{
    char buf[512];
    if (input.parsed.format == "frameinput") {
        const AVRational r = input.parsed.frameRate.num > 0 ? input.parsed.frameRate : AVRational{25, 1};
        snprintf(buf, sizeof buf, "Input #%d, frameinput, from '%s':\n  Stream #%d:0: Video: bgra, %dx%d, %.4g fps",
                 index, shown(input.fileName).c_str(), index, input.parsed.width, input.parsed.height, av_q2d(r));
        return buf;
    }
    try {
        return withOpenedInput(input, [&](const InputFile &f) {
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

bool EncoderTask::check(std::string *error) const
{
    try {
        Runtime rt(*this);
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
    Runtime rt(*this);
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

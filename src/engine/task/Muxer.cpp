// A task's output file: refusing to write over an input, keeping or removing what was written
// at the end, streams copied without decoding, and packets written with their time stamps
// repaired as the tool repairs them. Run by the thread that runs the task.

#include "engine/FileName.h"
#include "engine/FrameInput.h"
#include "engine/OutputReservation.h"
#include "engine/PartFile.h"
#include "engine/TaskRuntime.h"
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

namespace vidmaro::engine::task {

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
        av_log(&logCtx, AV_LOG_WARNING, "The stopped output stays as '%s': %s\n", shown(partName).c_str(),
               err.c_str());
        return partName;
    }
    av_log(&logCtx, AV_LOG_INFO, "Kept the stopped output as '%s'\n", shown(kept).c_str());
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
            av_log(&logCtx, AV_LOG_INFO, "Removed the incomplete output file '%s'\n",
                   shown(partFileName(task.outputName)).c_str());
        return;
    }
    if (!opened)
        return;
    const FileIdentity now = fileIdentity(outputPath);
    if (!now.regular || !(now == outputIdentity))
        return;
    if (removeFile(outputPath))
        av_log(&logCtx, AV_LOG_INFO, "Removed the incomplete output file '%s'\n",
               shown(task.outputName).c_str());
    else
        av_log(&logCtx, AV_LOG_WARNING, "Could not remove the incomplete output file '%s'\n",
               shown(task.outputName).c_str());
}

// Matroska keeps a cover picture as an attached file ("cover.png"), which players and the
// demuxer show as the cover again; as a picture track it would be a video of one frame.
bool Runtime::coverAsAttachment(OutStream &os)
{
    if (!os.cover() || strcmp(oc->oformat->name, "matroska") != 0)
        return false;
    const AVPacket &pic = os.ist->attached_pic;
    const AVCodecID id = os.ist->codecpar->codec_id;
    const char *mime = id == AV_CODEC_ID_PNG ? "image/png" : id == AV_CODEC_ID_MJPEG ? "image/jpeg"
                     : id == AV_CODEC_ID_BMP ? "image/bmp" : nullptr;
    if (!mime || !pic.data || pic.size <= 0)
        return false;
    os.muxer.st = avformat_new_stream(oc, nullptr);
    if (!os.muxer.st)
        fail("Out of memory");
    AVCodecParameters *par = os.muxer.st->codecpar;
    par->codec_type = AVMEDIA_TYPE_ATTACHMENT;
    par->codec_id = id;
    par->extradata = static_cast<uint8_t *>(av_mallocz(size_t(pic.size) + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!par->extradata)
        fail("Out of memory");
    memcpy(par->extradata, pic.data, size_t(pic.size));
    par->extradata_size = pic.size;
    const AVDictionaryEntry *name = av_dict_get(os.ist->metadata, "filename", nullptr, 0);
    const char *fallback = id == AV_CODEC_ID_PNG ? "cover.png" : id == AV_CODEC_ID_MJPEG ? "cover.jpg" : "cover.bmp";
    check(av_dict_set(&os.muxer.st->metadata, "filename", name ? name->value : fallback, 0), "metadata");
    check(av_dict_set(&os.muxer.st->metadata, "mimetype", mime, 0), "metadata");
    os.muxer.st->time_base = os.ist->time_base;
    os.type = 't';
    os.finished = true; // an attachment has no packets: the picture's packet is not written
    return true;
}

void Runtime::setupCopy(OutStream &os)
{
    if (coverAsAttachment(os))
        return;
    os.muxer.st = avformat_new_stream(oc, nullptr);
    if (!os.muxer.st)
        fail("Out of memory");
    check(avcodec_parameters_copy(os.muxer.st->codecpar, os.ist->codecpar), "stream copy parameters");
    AVCodecParameters *par = os.muxer.st->codecpar;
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
    os.muxer.st->time_base = os.ist->time_base;
    if (os.type == 'v') {
        os.muxer.st->avg_frame_rate = os.ist->avg_frame_rate;
        os.muxer.st->r_frame_rate = os.ist->r_frame_rate;
        AVRational sar = os.ist->sample_aspect_ratio.num ? os.ist->sample_aspect_ratio : par->sample_aspect_ratio;
        if (out.aspect.num > 0 && par->width > 0)
            sar = av_mul_q(out.aspect, AVRational{par->height, par->width});
        os.muxer.st->sample_aspect_ratio = sar;
        par->sample_aspect_ratio = sar;
    }
    os.muxer.copyLimit = out.duration;
    if (os.ist->duration > 0 || inputs[os.input].ic->duration > 0) {
        // nothing more: the input's duration already went into the total
    }
}

void Runtime::mux(OutStream &os, AVPacket *p)
{
    p->stream_index = os.muxer.st->index;
    // Time stamps that do not rise are mended as the tool mends them, with a warning, instead of
    // being refused by the muxer.
    if (!(oc->oformat->flags & AVFMT_NOTIMESTAMPS)) {
        if (p->dts != AV_NOPTS_VALUE && p->pts != AV_NOPTS_VALUE && p->dts > p->pts) {
            av_log(&os.logCtx, AV_LOG_WARNING, "Invalid DTS %" PRId64 " PTS %" PRId64 " in output stream %d, replaced by a guess\n",
                   p->dts, p->pts, os.muxer.st->index);
            // The middle one of pts, dts and just after the last dts.
            const int64_t next = os.muxer.lastDts == AV_NOPTS_VALUE ? INT64_MIN : satAdd(os.muxer.lastDts, 1);
            p->pts = p->dts = std::max(std::min(p->pts, p->dts), std::min(std::max(p->pts, p->dts), next));
        }
        if (p->dts != AV_NOPTS_VALUE && os.muxer.lastDts != AV_NOPTS_VALUE) {
            const int64_t max = satAdd(os.muxer.lastDts, !(oc->oformat->flags & AVFMT_TS_NONSTRICT));
            if (p->dts < max) {
                av_log(&os.logCtx, max - p->dts > 2 || os.type == 'v' ? AV_LOG_WARNING : AV_LOG_DEBUG,
                       "Non-monotonous DTS in output stream %d; previous: %" PRId64 ", current: %" PRId64
                       "; changing to %" PRId64 "\n",
                       os.muxer.st->index, os.muxer.lastDts, p->dts, max);
                if (p->pts >= p->dts)
                    p->pts = std::max(p->pts, max);
                p->dts = max;
            }
        }
    }
    os.muxer.lastDts = p->dts;
    const int64_t ts = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
    if (ts != AV_NOPTS_VALUE) {
        int64_t end = satAdd(ts, std::max<int64_t>(p->duration, 0));
        os.muxer.lastUs = std::max(os.muxer.lastUs, av_rescale_q(end, os.muxer.st->time_base, AV_TIME_BASE_Q));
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

void Runtime::copyPacket(OutStream &os, AVPacket *p)
{
    if (os.finished)
        return;
    if (os.muxer.copyLimit != kNoTime && p->dts != AV_NOPTS_VALUE &&
        av_rescale_q(p->dts, os.ist->time_base, AV_TIME_BASE_Q) >= os.muxer.copyLimit) {
        os.finished = true;
        return;
    }
    // Like the tool, a copy keeps the packets before the seek target (from the key frame the
    // seek landed on), but starts with a key frame.
    if (os.encoder.frames == 0 && os.type == 'v' && !(p->flags & AV_PKT_FLAG_KEY))
        return;
    const media::PacketPtr o(av_packet_clone(p));
    if (!o)
        fail("Out of memory");
    av_packet_rescale_ts(o.get(), os.ist->time_base, os.muxer.st->time_base);
    if (os.type == 's' && o->pts != AV_NOPTS_VALUE && o->pts < 0) {
        // A cue that began before the output's start (an input -ss) shows for what is left of it.
        if (o->duration <= 0 || o->pts + o->duration <= 0)
            return;
        o->duration += o->pts;
        o->pts = o->dts = 0;
    }
    mux(os, o.get());
    ++os.encoder.frames;
}

} // namespace vidmaro::engine::task

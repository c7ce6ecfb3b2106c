// A conversion task: its set-up (the output's options, which streams it gets, each stream's stages
// opened), the set-up check, probing an input, and the run. The stages are in task/ (see
// TaskRuntime.h).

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
#include <map>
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

// The streams' stages and the inputs free themselves (outs before inputs: the streams point into
// the inputs' contexts); the output context is closed here, with its file when still open.
Runtime::~Runtime()
{
    outs.clear();
    if (oc) {
        if (oc->pb && !(oc->oformat->flags & AVFMT_NOFILE))
            avio_closep(&oc->pb);
        avformat_free_context(oc);
    }
}

void Runtime::open()
{
    for (const TaskInput &in : task.inputs) {
        InputFile f;
        f.in = &in;
        inputs.push_back(std::move(f));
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
    setDispositions();
    copyMetadata();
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

// One output stream for an input's stream (streamIndex -1: the frame input's picture).
void Runtime::addStream(int input, int streamIndex)
{
    auto os = std::make_unique<OutStream>();
    os->input = input;
    os->streamIndex = streamIndex;
    if (streamIndex >= 0) {
        os->ist = inputs[size_t(input)].ic->streams[streamIndex];
        switch (os->ist->codecpar->codec_type) {
        case AVMEDIA_TYPE_VIDEO: os->type = 'v'; break;
        case AVMEDIA_TYPE_AUDIO: os->type = 'a'; break;
        case AVMEDIA_TYPE_SUBTITLE: os->type = 's'; break;
        case AVMEDIA_TYPE_ATTACHMENT: os->type = 't'; break;
        default: os->type = 'd'; break;
        }
    }
    for (const auto &other : outs)
        os->typeIndex += other->type == os->type;
    os->logCtx = LogContext(taskIndex, os->input, os->streamIndex, os->type);
    outs.push_back(std::move(os));
}

// The streams the -map options name, in their order, as the tool maps them: a negative map takes
// out what the maps before it named; -vn, -an, -sn and -dn leave their type out.
void Runtime::mapStreams()
{
    struct Mapped {
        int input, stream;
        bool disabled;
    };
    std::vector<Mapped> mapped;
    for (const StreamMap &m : out.maps) {
        if (m.input < 0 || size_t(m.input) >= inputs.size())
            fail("Invalid input file index: " + std::to_string(m.input) + ".");
        InputFile &f = inputs[size_t(m.input)];
        bool any = false;
        const unsigned count = f.frameInput ? 1u : f.ic->nb_streams;
        for (unsigned k = 0; k < count; ++k) {
            int match = 0;
            if (f.frameInput) {
                // The frame input has one picture stream, #N:0.
                match = m.streams.empty() || m.streams == "0" || m.streams == "v" || m.streams == "V" ||
                        m.streams == "v:0" || m.streams == "V:0";
            } else {
                match = avformat_match_stream_specifier(f.ic.get(), f.ic->streams[k], m.streams.c_str());
                if (match < 0)
                    fail("Invalid stream specifier: " + m.streams + ".");
            }
            if (!match)
                continue;
            any = true;
            if (m.negative) {
                for (Mapped &e : mapped)
                    if (e.input == m.input && e.stream == int(k))
                        e.disabled = true;
            } else {
                mapped.push_back({m.input, f.frameInput ? -1 : int(k), false});
            }
        }
        if (!any && !m.negative && !m.optional)
            fail("Stream map '" + m.text + "' matches no streams.\nTo ignore this, add a trailing '?' to the map.");
    }
    for (const Mapped &e : mapped) {
        if (e.disabled)
            continue;
        const InputFile &f = inputs[size_t(e.input)];
        const AVMediaType t = e.stream < 0 ? AVMEDIA_TYPE_VIDEO : f.ic->streams[e.stream]->codecpar->codec_type;
        if ((t == AVMEDIA_TYPE_VIDEO && out.noVideo) || (t == AVMEDIA_TYPE_AUDIO && out.noAudio) ||
            (t == AVMEDIA_TYPE_SUBTITLE && out.noSubtitle) || (t == AVMEDIA_TYPE_DATA && out.noData))
            continue;
        const InputSettings &is = f.in->parsed;
        if ((t == AVMEDIA_TYPE_VIDEO && is.noVideo) || (t == AVMEDIA_TYPE_AUDIO && is.noAudio) ||
            (t == AVMEDIA_TYPE_SUBTITLE && is.noSubtitle))
            fail("Stream #" + std::to_string(e.input) + ":" + std::to_string(std::max(e.stream, 0)) +
                 " is disabled and cannot be mapped.");
        addStream(e.input, e.stream);
    }
}

// Picks the streams as the tool does without -map: the video stream with the largest picture
// and the audio stream with the most channels over all inputs, when the container takes them,
// and the first subtitle stream the container's subtitle encoder can take (text to text, bitmap
// to bitmap).
void Runtime::selectStreams()
{
    if (!out.maps.empty()) {
        mapStreams();
        return;
    }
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
                stream = media::bestStream(f.ic.get(), type, &score);
                if (stream < 0)
                    continue;
            }
            if (score > bestScore) {
                bestScore = score;
                bestIn = int(i);
                bestStream = stream;
            }
        }
        if (bestIn >= 0)
            addStream(bestIn, bestStream);
    }
    const std::string subtitleCodec = out.codecFor('s', 0);
    const AVCodec *enc = avcodec_find_encoder(oc->oformat->subtitle_codec);
    if (out.noSubtitle || (!enc && subtitleCodec.empty()))
        return;
    const AVCodecDescriptor *od = enc ? avcodec_descriptor_get(enc->id) : nullptr;
    const int kinds = AV_CODEC_PROP_TEXT_SUB | AV_CODEC_PROP_BITMAP_SUB;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const InputFile &f = inputs[i];
        if (f.frameInput || f.in->parsed.noSubtitle)
            continue;
        for (unsigned k = 0; k < f.ic->nb_streams; ++k) {
            if (f.ic->streams[k]->codecpar->codec_type != AVMEDIA_TYPE_SUBTITLE)
                continue;
            const AVCodecDescriptor *id = avcodec_descriptor_get(f.ic->streams[k]->codecpar->codec_id);
            const int inProps = id ? id->props & kinds : 0, outProps = od ? od->props & kinds : 0;
            // Teletext has neither kind and goes to any subtitle encoder, as in the tool.
            if (!subtitleCodec.empty() || (inProps & outProps) || (id && od && (!id->props || !od->props))) {
                addStream(int(i), int(k));
                return;
            }
        }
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
    os.codecName = out.codecFor(os.type, os.typeIndex);
    const std::string &want = os.codecName;
    // Cover pictures stay as they are: encoding one would make a video of one frame. Data and
    // attachments are never encoded, as in the tool.
    if (want == "copy" || os.cover() || os.type == 'd' || os.type == 't') {
        if (!os.ist)
            fail("Stream copy is not possible for the frame input");
        // Copied sound is never decoded, so a volume change could only be dropped silently.
        if (os.type == 'a' && out.volume != 256)
            fail("-acodec copy and -vol are incompatible (frames are not decoded)");
        os.copy = true;
        setupCopy(os);
        return;
    }
    const AVMediaType mt = os.type == 'v' ? AVMEDIA_TYPE_VIDEO : os.type == 'a' ? AVMEDIA_TYPE_AUDIO
                                                                                : AVMEDIA_TYPE_SUBTITLE;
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
    if (os.type == 's') {
        setupSubtitle(os, codec);
        return;
    }
    if (os.ist)
        openDecoder(os);
    setupGraph(os);
    setupEncoder(os, codec);
}

namespace {

// A -disposition value as the tool reads its flags: "default+forced" sets these, "+default" or
// "-forced" change the stream's, "0" clears them. False for a name no one knows.
bool applyDisposition(const std::string &value, int *disposition)
{
    int result = *disposition;
    size_t i = 0;
    bool first = true;
    while (i < value.size()) {
        char sign = 0;
        if (value[i] == '+' || value[i] == '-')
            sign = value[i++];
        const size_t end = value.find_first_of("+-", i);
        const std::string name = value.substr(i, end == std::string::npos ? std::string::npos : end - i);
        int flag = 0;
        if (name != "0") {
            flag = av_disposition_from_string(name.c_str());
            if (flag < 0)
                return false;
        }
        if (first && !sign)
            result = 0;
        if (sign == '-')
            result &= ~flag;
        else
            result |= flag;
        first = false;
        i = end == std::string::npos ? value.size() : end;
    }
    *disposition = result;
    return true;
}

} // namespace

// Dispositions as the tool sets them: each stream keeps its source's; -disposition changes the
// streams it names; without it, a type with several streams and none marked default gets its
// first (cover pictures aside) marked default.
void Runtime::setDispositions()
{
    bool manual = false;
    std::map<char, int> count;
    std::map<char, bool> haveDefault;
    for (auto &os : outs) {
        ++count[os->type];
        if (os->ist) {
            os->muxer.st->disposition = os->ist->disposition;
            if (os->ist->disposition & AV_DISPOSITION_DEFAULT)
                haveDefault[os->type] = true;
        }
        manual = manual || !out.dispositionFor(os->type, os->typeIndex).empty();
    }
    if (manual) {
        for (auto &os : outs) {
            const std::string d = out.dispositionFor(os->type, os->typeIndex);
            if (!d.empty() && !applyDisposition(d, &os->muxer.st->disposition))
                fail("Invalid disposition '" + d + "'.");
        }
        return;
    }
    for (auto &os : outs) {
        if (count[os->type] < 2 || haveDefault[os->type] ||
            (os->muxer.st->disposition & AV_DISPOSITION_ATTACHED_PIC))
            continue;
        os->muxer.st->disposition |= AV_DISPOSITION_DEFAULT;
        haveDefault[os->type] = true;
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
    rt.inputs.push_back(std::move(f));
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
            const AVFormatContext *ic = f.ic.get();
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

// A task's main loop: the input furthest behind is read next, stop and pause are obeyed, and
// progress is reported. Run by the thread that runs the task.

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
    bool picture = false;
    for (const auto &os : outs) {
        if (os->type == 'v' && !picture && !os->cover()) {
            picture = true;
            frames = os->encoder.frames;
            quality = os->encoder.quality;
        }
        curUs = std::max(curUs, os->muxer.lastUs);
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

// Subtitles, data and covers are sparse: once every picture and sound stream has ended (at -t,
// say), what they still hold lies beyond the end, and the input is not read on for them.
bool Runtime::allFinished() const
{
    bool anyDense = false;
    for (const auto &os : outs) {
        anyDense = anyDense || os->dense();
        if (os->dense() && !os->finished)
            return false;
    }
    if (anyDense)
        return true;
    for (const auto &os : outs)
        if (!os->finished)
            return false;
    return true;
}

void Runtime::execute()
{
    clock.start();
    if (!dryRun && stopRequested())
        return; // stopped before anything was written: nothing to leave behind
    media::DictionaryPtr fopts;
    for (const auto &[k, v] : out.formatOpts.items)
        av_dict_set(media::DictionaryRef(fopts), k.c_str(), v.c_str(), 0);
    if (out.muxPreload != kNoTime)
        av_dict_set_int(media::DictionaryRef(fopts), "preload", out.muxPreload, 0);
    if (!(oc->oformat->flags & AVFMT_NOFILE)) {
        if (!dryRun) {
            // Held (and locked) from here on, so no other task or process writes it too.
            std::string err;
            if (throughPart && !part.take(absoluteFileNameBytes(writtenName()), &err))
                fail("Could not open output file '" + shown(writtenName()) + "': " + err);
            // Again right before the file is emptied: a link may have appeared since the set-up.
            refuseOutputOverInput();
        }
        const int r =
            dryRun ? avio_open_dyn_buf(&oc->pb)
                   : avio_open2(&oc->pb, fileUrl(writtenName()).c_str(), AVIO_FLAG_WRITE, nullptr, nullptr);
        if (r < 0)
            fail("Could not open output file '" + shown(writtenName()) + "': " + errText(r));
        if (!dryRun) {
            outputOpened = true;
            outputPath = absoluteFileNameBytes(writtenName());
            outputIdentity = fileIdentity(outputPath);
            if (throughPart && !part.intact())
                fail("Could not open output file '" + shown(writtenName()) + "': it was replaced meanwhile");
        }
    }
    const int hr = avformat_write_header(oc, media::DictionaryRef(fopts));
    fopts.reset();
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

} // namespace vidmaro::engine::task

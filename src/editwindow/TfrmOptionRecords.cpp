// The edit window's option records: gathers the snapshot the option builder works on.

#include "editwindow/TfrmOption.h"
#include "editwindow/TrackChoice.h"

#include "common/ProgramValues.h"
#include "params/TParam_Form.h"

#include <QCheckBox>
#include <QTableWidget>
#include <QThread>

// Each call reads the widgets, the stored timing and the main window's links anew, so the options
// built from it reflect every edit made since the last call.
vidmaro::OptionSnapshot TfrmOption::GatherOptionSnapshot() const
{
    vidmaro::OptionSnapshot s;
    if (FCtx.windows.paramForm)
        s.params = FCtx.windows.paramForm->choices();

    // Picture settings, text flag and watermark as the window shows them.
    vidmaro::applyJobEffects(CurrentEffects(), s);

    // The grid holds the header, the ranges and a trailing empty row.
    s.cutClip = chkCutClip->isChecked();
    // The header and trailing empty row make 2 rows with no range, so one range gives 3 rows and
    // true.
    s.cutListHasRange = CutList_StringGrid->rowCount() > 2;
    s.startTime = FStartTime;
    s.endTime = FEndTime;
    s.duration = FDuration;
    s.firstPts = FFirstPTS;
    s.videoStreamIndex = FVideoStreamIndex;
    // The unticked tracks came with the settings above.
    s.tracks = Tracks_Choice->tracks();
    if (FSource) {
        s.sourceFile = FSource->FileName();
        // Video size, rate and aspect are read only when a video stream index is recorded;
        // otherwise they keep the snapshot's defaults.
        if (FVideoStreamIndex >= 0) {
            const TVideoStreamInfo video = FSource->FirstVideoStreamInfo();
            s.videoWidth = video.Width;
            s.videoHeight = video.Height;
            // Guards the division: 30000/1001 gives 29.97, while a zero or negative term leaves
            // videoFrameRate at its default. videoRate still takes the raw value.
            if (video.FrameRate.num > 0 && video.FrameRate.den > 0)
                s.videoFrameRate = double(video.FrameRate.num) / video.FrameRate.den;
            s.videoRate = video.FrameRate;
            s.sampleAspect = video.SampleAspect;
        }
        const TAudioStreamInfo audio = FSource->FirstAudioStreamInfo();
        s.hasAudio = FSource->FirstAudioStreamIndex() >= 0;
        s.audioSampleRate = audio.SampleRate;
        s.audioChannels = audio.Channels;
    }

    // Both links are optional: a missing one gives an empty folder or no overwrite.
    s.outputFolder = MainLink.outputFolder ? MainLink.outputFolder() : QString();
    s.overwrite = MainLink.overwrite ? MainLink.overwrite() : false;
    s.videoCopy = FCtx.values.videoCopy;
    s.audioCopy = FCtx.values.audioCopy;
    s.processorCount = QThread::idealThreadCount();
    s.aacEncoder = vidmaro::availableAacEncoder();
    s.join = FJoinShape;
    return s;
}

// The snapshot is a copy, so the given effects override only this build. Null keeps the window's
// own effects from GatherOptionSnapshot.
static vidmaro::OptionSnapshot withEffects(vidmaro::OptionSnapshot s, const vidmaro::JobEffects *effects)
{
    if (effects)
        vidmaro::applyJobEffects(*effects, s);
    return s;
}

TInputOptions TfrmOption::InputOptions(const vidmaro::JobEffects *effects)
{
    const TInputOptions input = vidmaro::buildInputOptions(withEffects(GatherOptionSnapshot(), effects));
    // The input text goes to setParamLabel, while OutputOptions hands its own text to
    // appendParamLabel; either link may be unset.
    if (MainLink.setParamLabel)
        MainLink.setParamLabel(QString::fromUtf8(input.Options));
    return input;
}

TOutputOptions TfrmOption::OutputOptions(const vidmaro::JobEffects *effects)
{
    const TOutputOptions output = vidmaro::buildOutputOptions(withEffects(GatherOptionSnapshot(), effects));
    // Sets outputfile as a side effect, so code that reads it needs this call first.
    outputfile = output.FileName;
    if (MainLink.appendParamLabel)
        MainLink.appendParamLabel(QString::fromUtf8(output.Options));
    return output;
}

// The edit window's option records: gathers the snapshot the option builder works on.

#include "editwindow/TfrmOption.h"

#include "common/ProgramValues.h"
#include "controls/RadioGroup.h"
#include "params/TParam_Form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>
#include <QThread>

vidmaro::OptionSnapshot TfrmOption::GatherOptionSnapshot() const
{
    vidmaro::OptionSnapshot s;
    if (FCtx.windows.paramForm)
        s.params = FCtx.windows.paramForm->choices();

    s.crop = chkCrop->isChecked();
    s.cropTop = edtCropTop->text();
    s.cropBottom = edtCropBottom->text();
    s.cropLeft = edtCropLeft->text();
    s.cropRight = edtCropRight->text();
    s.pad = chkPad->isChecked();
    s.padTop = edtPadTop->text();
    s.padBottom = edtPadBottom->text();
    s.padLeft = edtPadLeft->text();
    s.padRight = edtPadRight->text();
    s.padColor = Color_ComboBox->currentText();
    s.vertFlip = chkVertFlip->isChecked();
    s.horiFlip = chkHoriFlip->isChecked();
    s.deinterlace = chkDeinterlace->isChecked();
    s.negate = chkNegate->isChecked();
    s.rotate = chkRotate->isChecked();
    s.rotateText = edtRotate->text();
    s.brightness = chkBrightness->isChecked();
    s.brightnessPos = Bright_AdvTrackBar->value();
    s.saturation = chkSaturation->isChecked();
    s.saturationPos = Sat_AdvTrackBar->value();
    s.hue = chkHue->isChecked();
    s.huePos = Hue_AdvTrackBar->value();

    s.watermarkPosition = WatermarkPosition->itemIndex();
    s.watermarkPath = FCtx.values.watermarkPath;
    s.videoOutputHook = VideoOutputHook_CheckBox->isChecked();

    // The grid holds the header, the ranges and a trailing empty row.
    s.cutClip = chkCutClip->isChecked();
    s.cutListHasRange = CutList_StringGrid->rowCount() > 2;
    s.startTime = FStartTime;
    s.endTime = FEndTime;
    s.duration = FDuration;
    s.firstPts = FFirstPTS;
    s.videoStreamIndex = FVideoStreamIndex;
    if (FSource) {
        s.sourceFile = FSource->FileName();
        if (FVideoStreamIndex >= 0) {
            const TVideoStreamInfo video = FSource->FirstVideoStreamInfo();
            s.videoWidth = video.Width;
            s.videoHeight = video.Height;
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

    s.outputFolder = MainLink.outputFolder ? MainLink.outputFolder() : QString();
    s.overwrite = MainLink.overwrite ? MainLink.overwrite() : false;
    s.videoCopy = FCtx.values.videoCopy;
    s.audioCopy = FCtx.values.audioCopy;
    s.processorCount = QThread::idealThreadCount();
    s.aacEncoder = vidmaro::availableAacEncoder();
    s.join = FJoinShape;
    return s;
}

static vidmaro::OptionSnapshot withEffects(vidmaro::OptionSnapshot s, const vidmaro::JobEffects *effects)
{
    if (effects)
        vidmaro::applyJobEffects(*effects, s);
    return s;
}

TInputOptions TfrmOption::InputOptions(const vidmaro::JobEffects *effects)
{
    const TInputOptions input = vidmaro::buildInputOptions(withEffects(GatherOptionSnapshot(), effects));
    if (MainLink.setParamLabel)
        MainLink.setParamLabel(QString::fromUtf8(input.Options));
    return input;
}

TOutputOptions TfrmOption::OutputOptions(const vidmaro::JobEffects *effects)
{
    const TOutputOptions output = vidmaro::buildOutputOptions(withEffects(GatherOptionSnapshot(), effects));
    outputfile = output.FileName;
    if (MainLink.appendParamLabel)
        MainLink.appendParamLabel(QString::fromUtf8(output.Options));
    return output;
}

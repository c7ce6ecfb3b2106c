#pragma once
// The encoder's input and output option records for one task, built from a snapshot of the
// parameter window, the edit window, the segment's range, the source and the run's copy flags.
// No widgets here: TfrmOption::InputOptions/OutputOptions gather the snapshot from the controls
// and call these functions; the side effects on outputfile and Param_Label stay with the window.

#include "engine/EngineTypes.h"
#include "engine/media/Tracks.h"
#include "rules/ParamChoices.h"

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <limits>

namespace vidmaro {

// Items of the edit window's WatermarkPosition group.
enum WatermarkPlace {
    WatermarkNone = 0, // "ohne"
    WatermarkTopLeft,  // "li oben"
    WatermarkTopRight, // "re oben"
    WatermarkCenter,   // "mittig"
    WatermarkBottomLeft,
    WatermarkBottomRight,
};

// What every part of a joined run is converted to: the first part's output picture and sound,
// so that the parts join into one video that plays through. Zero values are left to each part.
struct JoinShape {
    bool active = false;
    int width = 0; // frame size the first part comes out with
    int height = 0;
    TRational sampleAspect; // its sample aspect; {0, 0} while an aspect ratio is chosen
    TRational frameRate;    // its source frame rate; {0, 0} when unknown
    int sampleRate = 0;     // its sound; 0 when the first part has no sound
    int channels = 0;
};

struct OptionSnapshot {
    // Output parameter window (TParam_Form::choices()).
    ParamChoices params;

    // Edit window, first panel. Crop, pad and rotate values are the controls' texts: a text that
    // is no number counts as 0 (crop, pad) or 45 degrees (rotate).
    bool crop = false;
    QString cropTop, cropBottom, cropLeft, cropRight;
    bool pad = false;
    QString padTop, padBottom, padLeft, padRight;
    QString padColor = QStringLiteral("yellow"); // Color_ComboBox text
    bool vertFlip = false;
    bool horiFlip = false;
    bool deinterlace = false;
    bool negate = false;
    bool rotate = false;
    QString rotateText = QStringLiteral("90");
    bool brightness = false;
    int brightnessPos = 0; // Bright_AdvTrackBar
    bool saturation = false;
    int saturationPos = 0; // Sat_AdvTrackBar
    bool hue = false;
    int huePos = 0; // Hue_AdvTrackBar

    // Edit window, second panel.
    int watermarkPosition = WatermarkNone; // WatermarkPosition item
    QString watermarkPath;                 // program-wide watermark picture path
    bool videoOutputHook = false;          // VideoOutputHook_CheckBox

    // Range of the segment (microseconds) and the source held by the edit window's decoder.
    bool cutClip = true;                                    // chkCutClip
    bool cutListHasRange = false;                           // CutList_StringGrid holds at least one range
    int64_t startTime = 0;                                  // FStartTime
    int64_t endTime = 0;                                    // FEndTime
    int64_t duration = 0;                                   // FDuration
    int64_t firstPts = std::numeric_limits<int64_t>::max(); // FFirstPTS; the largest value = unknown
    int videoStreamIndex = -1; // FVideoStreamIndex; negative: the source has no video
    int videoWidth = 0;        // of stream videoStreamIndex
    int videoHeight = 0;
    double videoFrameRate = 0; // of stream videoStreamIndex, frames per second; 0 = unknown
    TRational videoRate;       // the same as a fraction; {0, 0} = unknown
    TRational sampleAspect;    // of stream videoStreamIndex; {0, 0} = square pixels
    bool hasAudio = true;      // the source has a sound stream
    int audioSampleRate = 0;   // of that stream; 0 = unknown
    int audioChannels = 0;
    QString sourceFile; // the decoder's file name
    vidmaro::engine::media::SourceTracks tracks;  // the source's streams; empty: unknown
    QVector<int> untickedTracks;  // stream numbers the user unticked in the edit window

    // Main window and conversion run.
    QString outputFolder;   // edtOutPath_Dir, ends with a separator
    bool overwrite = false; // Overwrite_CheckBox
    bool videoCopy = false;
    bool audioCopy = false;
    int processorCount = 1;                     // QThread::idealThreadCount()
    QString aacEncoder = QStringLiteral("aac"); // availableAacEncoder()
    JoinShape join;                             // set by a run whose outputs are joined

    // Whether a target candidate exists; empty means the file system is asked.
    std::function<bool(const QString &)> fileExists;
};

struct BuiltOptions {
    TInputOptions input;
    TOutputOptions output;
    QString targetName; // the same as output.FileName
};

// Input record: FileName = the source, Options = " -ss <start>" for a partial range and " -vn"
// for the audio formats (UTF-8, empty when there are none).
TInputOptions buildInputOptions(const OptionSnapshot &s);

// Output record: FileName = the target name (numbered when it exists and overwriting is off),
// Options = the output option pieces (UTF-8, never empty), VideoOutputHook from the snapshot.
TOutputOptions buildOutputOptions(const OptionSnapshot &s);

BuiltOptions buildOptions(const OptionSnapshot &s);

// The "-vf" chain before the watermark wrapping; frameSize is the working size value
// ("1280x720" or empty).
QString videoFilterChain(const OptionSnapshot &s, const QString &frameSize);

// Wraps the chain into the movie/overlay graph for the watermark place (past "ohne").
QString watermarkGraph(const QString &chain, int place, const QString &picturePath);

// A file path as a value of the movie filter inside a -vf graph: escaped once for the filter's
// own option parser and once more for the graph parser, so blanks, commas, apostrophes,
// semicolons, brackets, colons, equals signs and backslashes reach the filter unchanged.
QString escapeFilterGraphPath(const QString &path);

// The shape of a joined run, from the snapshot of its first part.
JoinShape joinShapeOf(const OptionSnapshot &first);

// Whether a part cannot keep picture and sound together in a joined video: it has no sound
// while the first part has, or the other way round (the engine cannot make a silent track).
bool soundBreaksJoin(const OptionSnapshot &part);
// What the user is told about such parts (file names without folder).
QString joinSoundMessage(const QStringList &names);

// The "atempo" chain that plays sound `factor` times as long with its pitch kept; each link
// within 0.5 .. 2, the range the filter keeps its sound quality in. Empty for factor 1.
QString atempoChain(double factor);

// The speed factor of a speed track bar position, the one the parameter window shows:
// 1 + 0.2 × p above 0 (slower), 1 + 0.1 × p below (faster).
double speedFactor(int position);

// "pal-" or "ntsc-" for -target when the norm is "Quelle": 25 and 50 fps are PAL, 29.97,
// 59.94, 23.976 and 30 fps NTSC, anything else (or no video) PAL.
QString normFromFrameRate(double fps);

// What follows "_New" in the target name for the chosen format (".mp4", "_psp.mp4",
// "_pal_dvd.mpg" ...).
QString targetSuffix(const ParamChoices &pc);

// Whether the source's audio stream (codec name as ffprobe reports it) may be copied into the
// chosen format unchanged: no channel, sample-rate or volume change, a format that does not set
// its own audio encoder or audio settings, and a container that can hold that codec.
bool audioCopyFits(const ParamChoices &pc, const QString &probedAudioCodec);

// Whether the container of the target name can hold the stream the named encoder writes.
bool containerTakesEncoder(const QString &targetName, const QString &encoderName);

// Width and height of the frames the encoder gets (after crop, pad and scale), for placing the
// text overlay in the preview as it will stand in the output.
QSize outputFrameSize(const OptionSnapshot &s);

// base + "_New" + suffix, or base + "_New" + n + suffix for the first n = 1, 2, ... that does
// not exist when overwriting is off.
QString numberedTargetName(const QString &base, const QString &suffix, bool overwrite,
                           const std::function<bool(const QString &)> &fileExists = {});

// The first of libfdk_aac, libaacplus, libfaac, libvo_aacenc the encoder library knows, else aac.
QString chooseAacEncoder(const std::function<bool(const char *)> &encoderExists);
// The same, asking the loaded libavcodec.
QString availableAacEncoder();

} // namespace vidmaro

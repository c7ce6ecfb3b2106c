#pragma once
// The slideshow's rules as plain functions: reading the frame size and rate texts, the frame
// counts of holds and transitions, the picture's place in the frame, the option texts of the
// run and the progress line. The window reads its controls and calls these.

#include "engine/EngineTypes.h"

#include <QByteArray>
#include <QRect>
#include <QString>
#include <QStringList>

namespace vidmaro::slideshow {

// Nearest integer, halves to the even neighbour (48.5 -> 48, 49.5 -> 50).
int roundHalfEven(double value);

struct FrameSize {
    int width = 320;
    int height = 320;
};

// W is the text before the first "x" and H the text after it, each read as an integer with
// 320 when that fails; a text without "x" gives W = 320 and H = the whole text, or 320.
FrameSize frameSizeFromText(const QString &text);
// The frame rate text read as an integer, 30 when that fails.
int frameRateFromText(const QString &text);

// Frames per picture hold: round((f - 0.3) * seconds), at least 1.
int pictureRepeats(int framesPerSecond, double seconds);
// Frames per transition: round(f * seconds), at least 1.
int effectRepeats(int framesPerSecond, double seconds);
// Frames of a whole show: from black into the first picture, a hold and a transition per
// picture (the last one into black), then two black frames.
int timelineFrames(int pictures, int pictureRepeats, int effectRepeats);

// A transition never lasts longer than half the picture time.
double limitedTransitionTime(double transitionSeconds, double pictureSeconds);

// Where a picture of w x h goes in a frame of W x H: as large as fits with its aspect ratio,
// centred, the rest black.
QRect pictureRect(int w, int h, int W, int H);

// Problems with the frame size and rate texts that the encoder would refuse or that would make
// the show's timing wrong, as a German message for the user; empty when both are usable.
QString frameSettingsProblem(const QString &frameRateText, const QString &frameSizeText);

// Option texts of the run.
QByteArray frameInputOptions(const QString &frameRateText, const QString &frameSizeText, bool realTime);
QByteArray audioInputOptions(bool realTime);
QByteArray outputOptions(bool mp3, const QString &frameRateText, const QString &frameSizeText);

// "Frame number: ...; FPS: ...; Size: ...; Time: ...;  hh:mm:ss".
QString progressText(const TProgressInfo &info);

// The picture files this window takes (BMP, JPEG, PNG), whatever the case of the name.
bool isPictureFileName(const QString &fileName);

inline const QString kPictureFilter = QStringLiteral("Picture Files|*.BMP;*.JPEG;*.JPG;*.PNG");
inline const QString kAudioFilter = QStringLiteral(
    "Audio Files|*.AAC;*.AC3;*.APE;*.DTS;*.FLAC;*.M4A;*.MKA;*.MP2;*.MP3;*.MPA;*.MPC;*.OFR;*.OGG;"
    "*.RA;*.TTA;*.WAV;*.WMA;");
inline const QString kVideoFilter = QStringLiteral("AVI|*.avi|MPG4|*.mp4");

} // namespace vidmaro::slideshow

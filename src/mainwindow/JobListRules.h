#pragma once
// Rules of the add and list commands as plain functions: the frame-rate text taken from the
// decoder's description, the job texts, the messages and the choice of an output entry.

#include "engine/media/Tracks.h"

#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

namespace vidmaro {

// The source frame rate as the job list keeps it: the text found in the description and the
// nearest whole number (halves to the even number).
struct SourceFrameRate {
    QString text;
    int rate = 0;
    bool operator==(const SourceFrameRate &) const = default;
};

// The source frame rate of a file: the one FFmpeg's stream description names (the 12 characters
// after the first "kb/s," must hold "fps", the text before " fps" a number: "…, 5000 kb/s,
// 29.97 fps, 29.97 tbr" gives "29.97" and 30), else (most MKV, WebM and MPEG-TS files
// describe their video without a bit rate) the video stream's own rate num/den, written as
// FFmpeg writes rates ("25", "29.97"); "0" and 0 for a file without video.
SourceFrameRate sourceFrameRate(const QString &fileInfo, int streamRateNum, int streamRateDen);

// What the add command reads from the opened source.
struct SourceFacts {
    QString path;
    QString videoCodec;
    QString audioCodec;
    int width = 0;
    int height = 0;
    int frameRate = 0;
    int64_t durationUs = 0;
    int64_t fileSize = 0;
    QString tracks; // jobTracksLine of the source; empty: no line for it
};

// Column 1 of a job row (lines separated by CR); the tracks line last when there is one.
QString inputInfoText(const SourceFacts &f);

// The sound and subtitle tracks of a source: "Ton: deu AC3 5.1, eng AAC 2.0 · Untertitel: deu SRT"
// (each as trackLabel names it; a kind the source lacks is left out, covers and other streams
// are not listed); empty when it has neither. A track the user unticked (stream numbers in
// `unticked`) says so: "eng AAC 2.0 (aus)".
QString tracksText(const engine::media::SourceTracks &tracks, const QVector<int> &unticked = {});
// The tracks line of a job's text ("  " + tracksText), when it tells more than the ACodec line:
// empty for a source with no subtitle and at most one sound track that names no language and
// is kept.
QString jobTracksLine(const engine::media::SourceTracks &tracks, const QVector<int> &unticked = {});
// A job's input text (inputInfoText) with its tracks line made `line` (taken out when empty).
// A text that is no job's (a task's after a run) comes back unchanged.
QString withTracksLine(const QString &inputText, const QString &line);

// The parameter window's choices as the output info text shows them.
struct OutputChoices {
    QString videoCodec; // lower-case captions
    QString audioCodec;
    QString frameSize;
    QString frameRate; // caption of the frame rate choice
};

// Column 2 of a job row up to its segment lines: name, encoders, size and rate, each line
// ended by CR.
QString outputInfoHead(const QString &lastOutputName, const OutputChoices &c);
// "  StartTime = hh:mm:ss  length = hh:mm:ss" of a segment (times in microseconds).
QString segmentLine(int64_t startUs, int64_t endUs);

// Messages of the add command.
QString zeroLengthMessage(const QString &path);
QString videoFileErrorMessage(const QString &path);
QString alreadyEditedQuestion();
QString fileOpenErrorMessage(const QString &path, const QString &reason);
inline constexpr int64_t kMinimumFileSize = 10; // bytes; smaller files are not taken

// The output entry the task list's pop-up works on: the selected task row (-1: none) when it
// is below the number of output folders, otherwise the last output file (-1 when there is none).
int outputIndex(int selectedTaskRow, int folderCount, int fileCount);
// The output folder entry "Open Folder" opens (-1: none).
int outputFolderIndex(int selectedTaskRow, int folderCount);

// Widths of the job grid's four columns for the width its rows have: the picture column keeps
// pictureWidth (the pictures are made for it), the path column 1 pixel, the input text half of
// the rest and the output text what is left; a text column never gets less than kMinTextColumn.
inline constexpr int kMinTextColumn = 150;
QList<int> jobColumnWidths(int viewportWidth, int pictureWidth);

// The file-name part of a check-list line: the text after its last path separator or drive colon.
QString fileNamePart(const QString &line);

} // namespace vidmaro

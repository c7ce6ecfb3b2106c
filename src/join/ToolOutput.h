#pragma once
// Rules for the output of the ffmpeg/ffprobe tools, kept apart from the process so they can be
// fed any bytes: splitting the output into lines, and reading ffprobe's stream blocks into the
// one-line stream summary the fast join compares.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace vidmaro::join {

// Turns the bytes of a tool's output, as they arrive in blocks, into complete lines. A line ends
// at a carriage return or a line feed, a CR LF pair ends one line: the tools write LF-only lines
// here, CR LF on Windows, and ffmpeg ends its running statistics with a bare CR. A line that a
// block boundary cuts is carried over to the next block. Empty lines and control bytes other
// than CR and LF (tabs, zero bytes) are dropped. Lines are decoded as UTF-8 once complete, so a
// letter split between two blocks stays whole.
class LineSplitter {
public:
    QStringList feed(const QByteArray &bytes);
    // The last line when the output ended without a line end; empty otherwise. Resets.
    QString finish();
    // True while a started line waits for its end.
    bool hasPartialLine() const { return !FBuffer.isEmpty(); }
    void reset();

private:
    QByteArray FBuffer;
    bool FLastWasCr = false; // a LF right after a CR belongs to the same line end
};

// The Windows build of the tools carries ".exe".
QString toolFileName(const QString &tool);

// Where a tool is run from: the program folder first, then the folders of PATH (searchPaths
// empty) or the given folders. Empty when no executable file of that name is found.
QString findTool(const QString &tool, const QString &programFolder, const QStringList &searchPaths = {});

// The progress bar's step for one line: up by one below 99, else back to 0.
int nextProgressPosition(int position);

// Row of the check list where a summary goes: the index, or the end when it lies past the end.
int checkInsertPosition(int index, int lineCount);

// What the summary holds in place of an "r_frame_rate=N/M" value: "frame_rate=" and N div M
// (truncating), or the tool's own text when it cannot be divided (M = 0, not integers).
QString frameRatePiece(const QString &value);

// Reads ffprobe "-show_streams" lines of one run ("Info" mode). Within "[STREAM]" ...
// "[/STREAM]" the keys codec_name, width, height, r_frame_rate, sample_rate and channels go into
// the summary, each after " - ". The first codec_name of the run is the video codec ("v" in
// front), every later one the audio codec ("   - a" in front, the last one wins), whatever the
// stream types are; two videos with the same parameters give the same summary text.
class StreamProbeParser {
public:
    void processLine(const QString &line);

    // The summary, or "-> Fehler in Videodatei !!!" when no stream block was read.
    QString finalSummary() const;

    QString summary;    // as built so far, empty when no key line was seen
    QString videoCodec; // probed video codec
    QString audioCodec; // probed audio codec
    QString frameSize;  // width "x" height

private:
    bool FInBlock = false;
    bool FCodecSeen = false;
};

inline constexpr const char *kNoStreamsSummary = "-> Fehler in Videodatei !!!";
inline constexpr const char *kRunFailedResult = "Fehler!";

} // namespace vidmaro::join

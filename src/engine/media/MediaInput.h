#pragma once
// One way to open a media file for reading, for the edit window's decoder, the player and the
// conversion task: the path goes to FFmpeg through the "file:" protocol as the system's bytes
// (so "a:b.mp4" stays a file name and names that are not UTF-8 open), a demuxer may be forced,
// demuxer options no one took are refused, the stream information is read. Then the streams the
// callers play or convert are picked and their decoders opened.
//
// A MediaInput belongs to the thread that opens it. Others may read its context only while
// that thread guarantees it is neither opened nor closed meanwhile (the player opens before its
// threads start and closes after they end).

#include "engine/media/Owners.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vidmaro::engine::media {

// Why an open failed; the callers word it their way (see windowOpenError, taskOpenError).
struct OpenFailure {
    enum Stage { None, UnknownFormat, Open, UnknownOption, StreamInfo };
    Stage stage = None;
    int error = 0;      // FFmpeg's code (Open, StreamInfo)
    std::string option; // the option no one took (UnknownOption)
};

// The edit window's and the player's wording: "Cannot open \"<name>\": <reason>" and so on.
QString windowOpenError(const OpenFailure &f, const QString &fileName, const QByteArray &format);
// The conversion task's wording: "<name>: <reason>", "Option x not found." and so on.
std::string taskOpenError(const OpenFailure &f, const QString &fileName, const QByteArray &format);

// The first picture stream (cover pictures are no picture streams) and the first sound stream;
// -1 where there is none.
struct FirstStreams {
    int video = -1;
    int audio = -1;
    int videoCount = 0; // picture streams in all
};
FirstStreams firstStreams(const AVFormatContext *ic);

// The stream of the type that the ffmpeg tool takes without -map: the largest picture (the most
// channels), streams that appeared late first, the default stream ahead within the file. -1 when
// none. *score is the stream's weight for comparing files: between files only the size counts, so
// it leaves the default bonus out. A stream without a picture size or channels scores 0 and is
// never taken (a damaged file's unreadable video is left out rather than failing).
int bestStream(const AVFormatContext *ic, AVMediaType type, int64_t *score);

struct OpenedDecoder {
    enum Failure { None, NoDecoder, NoMemory, Open };
    CodecPtr codec;
    Failure failure = None;
    int error = 0; // FFmpeg's code (Open)
};
// threads: a thread count for frame and slice threads (0: as many as the codec likes); negative
// leaves the codec's own defaults.
OpenedDecoder openDecoder(const AVStream *st, int threads);

class MediaInput {
public:
    // A demuxer option left over after the open is refused unless this says it may stay (the
    // task's codec options travel in the same dictionary).
    using LeftoverCheck = std::function<bool(const std::string &key)>;

    // format: a demuxer to force, empty to probe. false on failure, see failure().
    bool open(const QString &fileName, const QByteArray &format, DictionaryPtr options = {},
              const LeftoverCheck &leftoverAllowed = {});
    void close() { FInput.reset(); }

    bool isOpen() const { return bool(FInput); }
    AVFormatContext *context() const { return FInput.get(); }
    const OpenFailure &failure() const { return FFailure; }
    // Hands the context over to a caller that frees it itself.
    AVFormatContext *release() { return FInput.release(); }

    // Positions the reading for "-ss": seekUs counts from the start of the file's time line; the
    // time returned is that position on the time line (its start when seekUs is not given). A
    // position that cannot be reached is warned about in the log, as the tool does, with logCtx
    // as the line's context (a struct starting with a const AVClass *; null for none).
    int64_t seekForStart(std::optional<int64_t> seekUs, const QString &fileName, void *logCtx = nullptr);

private:
    InputPtr FInput;
    OpenFailure FFailure;
};

} // namespace vidmaro::engine::media

#pragma once
// How a join is checked before the joined video takes its name: the temporary name ffmpeg
// writes to, the format it must be told (it guesses the format from the name, and ".part" tells
// nothing), and the lengths of the joined video's picture and sound against the parts'.

#include <QList>
#include <QString>
#include <QStringList>

namespace vidmaro::join {

// ---- Temporary name and format --------------------------------------------------------------

// The name the join is written under until it has been checked. The one place that names it.
QString joinPartName(const QString &target);

// The muxer the ffmpeg tool would take for this file name (its own guess from the extension,
// libavformat's av_guess_format); empty when it knows none.
QString muxerForFile(const QString &fileName);

// ---- Lengths -------------------------------------------------------------------------------

// One stream's extent in a file: from its earliest time stamp (0 when earlier) to the end of its
// latest packet.
struct StreamSpan {
    double seconds = 0;
    int packets = 0;
    bool present() const { return packets > 0; }
    // The mean time one packet covers: a frame of picture, a frame of the sound codec.
    double packetSeconds() const { return packets > 0 ? seconds / packets : 0; }
};

// The first picture and the first sound stream of a file (the streams ffmpeg joins).
struct MediaSpans {
    StreamSpan video;
    StreamSpan audio;
    bool any() const { return video.present() || audio.present(); }
};

// ffprobe's packet list of a file: "-show_entries packet=codec_type,stream_index,pts_time,
// dts_time,duration_time -of compact" ("file:" keeps a name from being read as a protocol).
QStringList packetProbeArguments(const QString &path);

// The spans from such a list. Lines of other kinds are ignored; a packet without a presentation
// time counts with its decoding time, one without either is left out. What lies before 0 is not
// played (the sound codec's priming, the lead-in an exact cut keeps in front of its first
// frame): packets that end there are left out, and a span starts at 0 at the earliest.
MediaSpans parsePacketSpans(const QString &ffprobeOutput);

// One stream kind of the joined video against the parts.
struct LengthCheck {
    QString what;         // "Bild" or "Ton"
    double parts = 0;     // the parts' streams of this kind together, seconds
    double joined = -1;   // the joined video's stream, seconds; -1 when it has none
    double tolerance = 0; // how far they may differ
    bool ok = false;
};

struct LengthVerdict {
    bool ok = false;
    QList<LengthCheck> checks;
};

// Whether each stream of the joined video is as long as the parts' streams of its kind together.
// The concat demuxer starts each next part where the part's longer stream ended, and sound ends
// on whole codec frames, so every part boundary may shift the picture by up to one sound frame;
// the re-encoded sound gains the encoder's priming and the padding of its last frame besides.
// Allowed: picture one picture frame of the first part + (parts - 1) sound frames; sound one
// picture frame + (parts + 1) sound frames (the longest sound frame of parts and joined video).
// No parts, or no stream in any part: not ok.
LengthVerdict judgeJoinedLengths(const QList<MediaSpans> &parts, const MediaSpans &joined);

// ---- Streams -------------------------------------------------------------------------------

// One stream of a file as ffprobe's "-show_streams" tells it.
struct ProbedStream {
    int index = -1;     // "#0:N"
    QString type;       // codec_type: "video", "audio", "subtitle", "data", "attachment"
    QString codec;      // codec_name
    QString language;   // TAG:language; empty when it has none or "und"
    int channels = 0;   // sound
    QString layout;     // channel_layout of sound ("5.1(side)", "stereo"); may be empty
    bool cover = false; // DISPOSITION:attached_pic=1, a picture that is no moving picture
    bool operator==(const ProbedStream &) const = default;
};

// The streams of one ffprobe "-show_streams" run, in file order; lines outside "[STREAM]" ...
// "[/STREAM]" blocks are ignored. Empty when no block was read.
QList<ProbedStream> parseProbedStreams(const QString &ffprobeOutput);

// Why a video with the streams `other` cannot be joined after the first video, whose streams
// are `first`, without converting them: the join puts picture, sound and subtitle streams
// together by their numbers, so these must agree in number, kind and order, codec, the sound's
// channels and the languages (covers and data streams are not joined and not compared). Names the stream ("Stream #0:2 (Ton eng aac stereo) fehlt ...");
// empty when they agree, or when either list is empty (a file ffprobe could not read is left to
// the stream summary's check). Sample rates are not compared here: the summary marks them, and
// the length check after the join refuses a joined video whose sound came out short.
QString streamListDifference(const QList<ProbedStream> &first, const QList<ProbedStream> &other);

// ---- Texts ---------------------------------------------------------------------------------

// A video left out of the join list, with the reason streamListDifference gave.
QString streamsRefusedMessage(const QString &path, const QString &reason);

// The joined video is not as long as its parts: names it and the lengths.
QString lengthMismatchMessage(const QString &target, const LengthVerdict &verdict);
// A part or the joined video could not be measured.
QString notMeasuredMessage(const QString &target, const QString &file);
QString noFormatMessage(const QString &target);
QString notRenamedMessage(const QString &partName, const QString &target);
QString joinStoppedMessage(const QString &target);

} // namespace vidmaro::join

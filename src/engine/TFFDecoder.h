#pragma once
// Frame-exact decoder for navigation: open a file, read its stream information, step forward
// and backward frame by frame or key frame by key frame, seek, and copy the current frame.
// Each instance is used from one thread at a time; several instances may live in different
// threads. Calls on a closed decoder return false.
//
// Exactness: whatever the order of steps and seeks, the current frame is the frame a plain decode
// from the start of the file shows at that time stamp. Decoded frames around the current one are
// kept (bounded by CacheLimit) so that back-steps mostly come from memory.
//
// Backward moves (back-steps, key-frame steps, seeks) let a background thread of the decoder
// decode the frames just before the cached ones with a second demuxer and codec of its own, so
// that the next steps back, also across a key frame, find their frames ready. It works inside the
// same CacheLimit, is stopped by every jump elsewhere and by CloseFile, and never holds a lock
// the calling thread needs while it decodes; the calling thread waits only for a background
// decode of exactly the frames it needs.
//
// Seek flags: none or sfAny - the next Decode returns the first frame at or after t;
// sfBackward - the next Decode returns the key frame at or before t (the first frame when t lies
// before every key frame). Other navigation calls made between Seek and Decode start from the
// frame Seek found.

#include "engine/EngineTypes.h"
#include "engine/media/Tracks.h"

#include <QImage>
#include <QString>
#include <memory>

enum TSeekFlag { sfBackward = 0x1, sfAny = 0x2 };
using TSeekFlags = int;

class TFFDecoder {
public:
    TFFDecoder();
    ~TFFDecoder();
    TFFDecoder(const TFFDecoder &) = delete;
    TFFDecoder &operator=(const TFFDecoder &) = delete;

    // format: a demuxer name to force, or empty to probe.
    bool LoadFile(const QString &fileName, const QString &format = QString());
    void CloseFile();

    QString FileName() const;
    QString LastErrMsg() const;
    int64_t FileSize() const; // bytes
    // The stream description in FFmpeg's format-dump layout.
    QString FileInfoText() const;

    TFileStreamInfo FileStreamInfo() const;
    TVideoStreamInfo FirstVideoStreamInfo() const;
    TAudioStreamInfo FirstAudioStreamInfo() const;
    int VideoStreamCount() const;
    // Every stream of the open file (empty when none is open), read from the opened file.
    vidmaro::engine::media::SourceTracks Tracks() const;
    int FirstVideoStreamIndex() const; // negative when none
    int FirstAudioStreamIndex() const; // negative when none

    // stream -1 selects the first video stream. All return true on success.
    bool Decode(int stream = -1);
    bool DecodeNextKeyFrame(int stream = -1);
    bool DecodePreviousKeyFrame(int stream = -1);
    bool DecodePreviousFrame(int stream = -1);
    bool Seek(int64_t timeStamp, TSeekFlags flags);

    TFrameInfo FrameInfo() const;
    // Copies the last decoded frame into bitmap in the frame's own size (Format_ARGB32).
    bool CopyToBitmap(QImage &bitmap) const;

    // MD5 of the current frame's picture in its own pixel format, packed as ffmpeg's framemd5
    // output hashes it (lower-case hex); empty when there is no frame. Lets a caller check a
    // frame against a reference decode.
    QString FrameMD5() const;

    // Upper bound in bytes for the decoded frames kept for stepping backwards (at least a few
    // frames are always kept). Default 256 MiB, about 80 frames at 1080p.
    void SetCacheLimit(int64_t bytes);
    int64_t CacheLimit() const;
    // Bytes of decoded frames held right now for stepping, the background decode's included.
    int64_t CachedBytes() const;
    // Stops the background decode and frees what it holds (for a window that stops navigating).
    void CancelPrefetch();
    // Frames that steps took from the background decode since the decoder was made.
    int64_t PrefetchedFrames() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The FFmpeg libraries are linked with the program; these keep the names the windows call.
bool AVLibLoaded();
bool LoadAVLib(const QString &path = QString());

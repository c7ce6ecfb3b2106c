/*
 * Lets the edit window decode through an abstract interface so that it needs no concrete decoder.
 * DecoderFrameSource forwards every call unchanged to a TFFDecoder it holds by reference, and
 * returns the decoder's own results. Three members have defaults (empty audio info, empty tracks,
 * a CancelPrefetch that does nothing), so a scripted source needs to implement only the pure
 * virtual ones. The decoder must outlive the adapter, since the adapter keeps only the reference.
 */
#pragma once
// What the edit window needs of a decoder, as an interface: the window works on the main
// window's TFFDecoder through DecoderFrameSource, and tests can hand it a scripted source.

#include "engine/EngineTypes.h"
#include "engine/TFFDecoder.h"
#include "engine/media/Tracks.h"

#include <QImage>
#include <QString>

class FrameSource {
public:
    // Virtual, so deleting a source through a FrameSource pointer runs the derived destructor.
    virtual ~FrameSource() = default;
    virtual QString FileName() const = 0;
    virtual QString FileInfoText() const = 0;
    virtual TFileStreamInfo FileStreamInfo() const = 0;
    virtual TVideoStreamInfo FirstVideoStreamInfo() const = 0;
    virtual int VideoStreamCount() const = 0;
    virtual int FirstVideoStreamIndex() const = 0;
    virtual int FirstAudioStreamIndex() const = 0;
    // Returns a value-initialised info unless a source overrides it.
    virtual TAudioStreamInfo FirstAudioStreamInfo() const { return {}; }
    // The file's streams; empty when unknown.
    virtual vidmaro::engine::media::SourceTracks Tracks() const { return {}; }
    // Each step call takes a stream index and reports success as a bool. That lets the caller stop
    // at the start or end of the stream.
    virtual bool Decode(int stream) = 0;
    virtual bool DecodeNextKeyFrame(int stream) = 0;
    virtual bool DecodePreviousKeyFrame(int stream) = 0;
    virtual bool DecodePreviousFrame(int stream) = 0;
    // The time stamp and flags pass through unchanged to the decoder's seek.
    virtual bool Seek(int64_t timeStamp, TSeekFlags flags) = 0;
    virtual TFrameInfo FrameInfo() const = 0;
    // Fills the caller's image and reports through the bool whether there was a picture to copy.
    virtual bool CopyToBitmap(QImage &bitmap) const = 0;
    virtual void CloseFile() = 0;
    // Ends any decoding ahead that the steps started; the window calls it when it closes.
    virtual void CancelPrefetch() {}
};

// The main window's decoder; not owned.
class DecoderFrameSource : public FrameSource {
public:
    // Explicit, so a decoder never turns silently into a source; only a reference is stored.
    explicit DecoderFrameSource(TFFDecoder &decoder) : FDecoder(decoder) {}
    QString FileName() const override { return FDecoder.FileName(); }
    QString FileInfoText() const override { return FDecoder.FileInfoText(); }
    TFileStreamInfo FileStreamInfo() const override { return FDecoder.FileStreamInfo(); }
    TVideoStreamInfo FirstVideoStreamInfo() const override { return FDecoder.FirstVideoStreamInfo(); }
    int VideoStreamCount() const override { return FDecoder.VideoStreamCount(); }
    int FirstVideoStreamIndex() const override { return FDecoder.FirstVideoStreamIndex(); }
    int FirstAudioStreamIndex() const override { return FDecoder.FirstAudioStreamIndex(); }
    TAudioStreamInfo FirstAudioStreamInfo() const override { return FDecoder.FirstAudioStreamInfo(); }
    vidmaro::engine::media::SourceTracks Tracks() const override { return FDecoder.Tracks(); }
    bool Decode(int stream) override { return FDecoder.Decode(stream); }
    bool DecodeNextKeyFrame(int stream) override { return FDecoder.DecodeNextKeyFrame(stream); }
    bool DecodePreviousKeyFrame(int stream) override { return FDecoder.DecodePreviousKeyFrame(stream); }
    bool DecodePreviousFrame(int stream) override { return FDecoder.DecodePreviousFrame(stream); }
    bool Seek(int64_t timeStamp, TSeekFlags flags) override { return FDecoder.Seek(timeStamp, flags); }
    TFrameInfo FrameInfo() const override { return FDecoder.FrameInfo(); }
    bool CopyToBitmap(QImage &bitmap) const override { return FDecoder.CopyToBitmap(bitmap); }
    void CloseFile() override { FDecoder.CloseFile(); }
    // Overrides the empty default so that closing the window stops the decoder's reading ahead.
    void CancelPrefetch() override { FDecoder.CancelPrefetch(); }

private:
    // A reference member binds for the object's lifetime and makes the class not copy-assignable.
    TFFDecoder &FDecoder;
};

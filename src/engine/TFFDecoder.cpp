#include "engine/TFFDecoder.h"

// Placeholder until the decoder lands: every call fails cleanly.
struct TFFDecoder::Impl {};

TFFDecoder::TFFDecoder() = default;
TFFDecoder::~TFFDecoder() = default;
bool TFFDecoder::LoadFile(const QString &, const QString &) { return false; }
void TFFDecoder::CloseFile() {}
QString TFFDecoder::FileName() const { return {}; }
QString TFFDecoder::LastErrMsg() const { return QStringLiteral("decoder not available"); }
int64_t TFFDecoder::FileSize() const { return 0; }
QString TFFDecoder::FileInfoText() const { return {}; }
TFileStreamInfo TFFDecoder::FileStreamInfo() const { return {}; }
TVideoStreamInfo TFFDecoder::FirstVideoStreamInfo() const { return {}; }
TAudioStreamInfo TFFDecoder::FirstAudioStreamInfo() const { return {}; }
int TFFDecoder::VideoStreamCount() const { return 0; }
int TFFDecoder::FirstVideoStreamIndex() const { return -1; }
int TFFDecoder::FirstAudioStreamIndex() const { return -1; }
bool TFFDecoder::Decode(int) { return false; }
bool TFFDecoder::DecodeNextKeyFrame(int) { return false; }
bool TFFDecoder::DecodePreviousKeyFrame(int) { return false; }
bool TFFDecoder::DecodePreviousFrame(int) { return false; }
bool TFFDecoder::Seek(int64_t, TSeekFlags) { return false; }
TFrameInfo TFFDecoder::FrameInfo() const { return {}; }
bool TFFDecoder::CopyToBitmap(QImage &) const { return false; }
bool AVLibLoaded() { return true; }
bool LoadAVLib(const QString &) { return true; }

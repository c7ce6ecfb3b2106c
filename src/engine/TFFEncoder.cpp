#include "engine/TFFEncoder.h"

// Placeholder until the encoder lands: every registration fails cleanly.
struct TFFEncoder::Impl {};

TFFEncoder::TFFEncoder() = default;
TFFEncoder::~TFFEncoder() = default;
int TFFEncoder::AddTask(const QString &, const TInputOptions &) { return -1; }
int TFFEncoder::AddInput(int, const QString &, const TInputOptions &) { return -1; }
int TFFEncoder::SetOutput(int, const QString &, const TOutputOptions &) { return -1; }
void TFFEncoder::RemoveTask(int) {}
int TFFEncoder::TasksCount() const { return 0; }
void TFFEncoder::ClearTasks() {}
void TFFEncoder::Start(int) {}
void TFFEncoder::Pause() {}
void TFFEncoder::Resume() {}
void TFFEncoder::Stop(bool) {}
QString TFFEncoder::LastErrMsg() const { return QStringLiteral("encoder not available"); }
void DisableFPUExceptions() {}

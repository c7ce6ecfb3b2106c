#include "engine/TFFLogger.h"

// Placeholder until the engine log lands.
static TLogLevel g_placeholderLevel = llDebug;
TFFLogger::TFFLogger(QObject *parent) : QObject(parent) {}
TFFLogger::~TFFLogger() = default;
TLogLevel TFFLogger::LogLevel() const { return g_placeholderLevel; }
void TFFLogger::SetLogLevel(TLogLevel level) { g_placeholderLevel = level; }

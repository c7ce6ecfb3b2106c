#pragma once
// FFmpeg error codes as text, with the context the engine's callers need to act on them.

#include <QString>

// FFmpeg's own description of an error code, e.g. "No such file or directory".
QString avErrorText(int errnum);

// "<what> \"<file>\": <FFmpeg's reason>"; the reason is left out when errnum is 0.
QString avErrorMessage(const QString &what, const QString &fileName, int errnum);

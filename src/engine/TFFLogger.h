#pragma once
// The engine log: one av_log callback for the whole program; messages from any thread are
// queued under a lock and delivered to the owner's thread (the main thread) in order,
// filtered by LogLevel.

#include <QObject>
#include <QString>
#include <functional>

enum TLogLevel { llQuiet, llPanic, llFatal, llError, llWarning, llInfo, llVerbose, llDebug, llTrace };

class TFFLogger : public QObject {
    Q_OBJECT
public:
    explicit TFFLogger(QObject *parent = nullptr);
    ~TFFLogger() override;

    TLogLevel LogLevel() const;
    void SetLogLevel(TLogLevel level);

    // Delivered in the owner's thread.
    std::function<void(TLogLevel level, const QString &message)> OnLog;
};

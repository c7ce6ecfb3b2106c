#pragma once
// TFrameInputAdapter: a frame source whose frames the program paints on request. A task whose
// input options name "-f frameinput -input_type canvas -pix_fmt bgra -r R -s WxH" and whose
// input file name is the adapter's Identity() as decimal text reads its frames from the adapter.
// The read events run in the thread that created the adapter (the main thread).

#include "engine/EngineTypes.h"

#include <QImage>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

class QObject;

class TFrameInputAdapter {
public:
    TFrameInputAdapter();
    ~TFrameInputAdapter();
    TFrameInputAdapter(const TFrameInputAdapter &) = delete;
    TFrameInputAdapter &operator=(const TFrameInputAdapter &) = delete;

    // The identity to pass (as decimal text) as the task's input file name.
    int Identity() const { return FIdentity; }
    QString IdentityText() const { return QString::number(FIdentity); }

    std::function<void(TFrameInputAdapter &)> OnReadHeader;
    // Paints one frame into the W x H BGRA canvas; 0 when painted, -1 when there are no more.
    std::function<int(TFrameInputAdapter &, QImage &canvas, TFrameInfo &info)> OnReadFrame;
    std::function<void(TFrameInputAdapter &)> OnReadClose;

private:
    int FIdentity;
    std::unique_ptr<QObject> FReceiver;
    friend struct FrameInputAccess;
};

namespace vidmaro::engine {

// Asks the adapter with this identity for one frame, in the adapter's thread, and waits for
// the answer. -1 when no such adapter exists. When *stop becomes true before the adapter's
// thread has begun to paint, the request is withdrawn (-1); a frame already being painted is
// waited for and kept, since the source may have asked for the stop while painting its last
// frame. When *abandon becomes true (someone waits for this thread), -1 at once.
int frameInputRead(int identity, QImage &canvas, const std::atomic<bool> *stop,
                   const std::atomic<bool> *abandon = nullptr);
// Announces the start (header) or end of reading; does not wait.
void frameInputAnnounce(int identity, bool header);
bool frameInputExists(int identity);

} // namespace vidmaro::engine

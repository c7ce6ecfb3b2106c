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
    // The canvas is the memory of the frame that goes to the encoder: painting into it (fill,
    // QPainter, bits()) writes the frame itself. A handler may also give the canvas another
    // picture of the same size instead; that one is then copied into the frame. A handler must
    // not keep the canvas (or a pointer into it) beyond the call.
    std::function<int(TFrameInputAdapter &, QImage &canvas, TFrameInfo &info)> OnReadFrame;
    std::function<void(TFrameInputAdapter &)> OnReadClose;
    // OnReadFrame writes every pixel of the canvas (or gives it a whole picture of its own)
    // whenever it answers 0. Then the canvas is handed over as it is, holding an older frame;
    // otherwise it is filled black first, so what the handler leaves unpainted is black. Read
    // in the adapter's thread; set it before the run.
    bool PaintsWholeCanvas = false;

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
// The canvas goes to the adapter's thread and back without a copy of its pixels (it is moved
// into the request and out again); it is filled black first unless the adapter paints the whole
// canvas. After a withdrawn or abandoned request the canvas stays with the request (canvas is
// then null here): an adapter still painting goes on into memory the request keeps alive.
int frameInputRead(int identity, QImage &canvas, const std::atomic<bool> *stop,
                   const std::atomic<bool> *abandon = nullptr);
// Announces the start (header) or end of reading; does not wait.
void frameInputAnnounce(int identity, bool header);
bool frameInputExists(int identity);

} // namespace vidmaro::engine

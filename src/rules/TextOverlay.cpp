/*
 * Burns a text into encoder output frames. TextOverlayHook picks, per task index, that task's own
 * settings or else the general ones, builds a per-task state once, and hands each frame to
 * drawTextOverlayFrame. All members share one mutex, so the main thread may change settings while
 * an encoder thread draws.
 */
#include "rules/TextOverlay.h"

#include "rules/DurationText.h"
#include "rules/PictureOps.h"

#include <QMutexLocker>
#include <QPainter>
#include <algorithm>

namespace vidmaro {

QPoint textOverlayOrigin(const TextOverlaySettings &s, int width, int height)
{
    // Placed by the text's real size in its font, as the edit window's preview places it.
    return pic::textPlacement(s.Position, QSize(width, height),
                              pic::measuredTextSize(textOverlayFont(s), s.Text),
                              QPoint(s.TextPosX, s.TextPosY));
}

QFont textOverlayFont(const TextOverlaySettings &s)
{
    return pic::overlayFont(s.FontName, s.FontSize, s.Style.testFlag(TextStyleFlag::Bold),
                            s.Style.testFlag(TextStyleFlag::Italic),
                            s.Style.testFlag(TextStyleFlag::Underline));
}

void drawTextOverlayFrame(THookInfo &h, const TextOverlaySettings &s, TextOverlayTaskState &task)
{
    // Frame 1 rebuilds the state from the current settings, so a task index whose state was cached
    // earlier still draws with what it has now.
    if (h.FrameNumber == 1) {
        task.Font = textOverlayFont(s);
        task.DisplayTimeText = durationText(s.DisplayTime);
    }
    const QString &d = task.DisplayTimeText;
    // The texts compare as strings. With two digits per field this orders them by time, so frames
    // whose duration text equals D are still drawn.
    if (!(durationText(h.PTS) <= d || d == QLatin1String("00:00:00"))) {
        h.StopHook = true;
        h.Update = false; // nothing drawn: leave the frame as the encoder has it
        return;
    }
    // Without a picture, or with an empty text, nothing is drawn, but unlike the case above
    // StopHook stays unset.
    if (!h.Bitmap || h.Bitmap->isNull() || s.Text.isEmpty()) {
        h.Update = false;
        return;
    }
    const QPoint origin =
        pic::textPlacement(s.Position, h.Bitmap->size(), pic::measuredTextSize(task.Font, s.Text),
                           QPoint(s.TextPosX, s.TextPosY));
    QPainter p(h.Bitmap);
    pic::drawOverlayText(p, task.Font, s.Color, s.Text, origin);
    h.Update = true;
}

void TextOverlayHook::setSettings(const TextOverlaySettings &s)
{
    QMutexLocker lock(&FMutex);
    FSettings = s;
}

TextOverlaySettings TextOverlayHook::settings() const
{
    QMutexLocker lock(&FMutex);
    return FSettings;
}

void TextOverlayHook::setTaskSettings(int taskIndex, const TextOverlaySettings &s)
{
    QMutexLocker lock(&FMutex);
    FTaskSettings.insert(taskIndex, s);
}

void TextOverlayHook::clearTaskSettings()
{
    QMutexLocker lock(&FMutex);
    FTaskSettings.clear();
}

TextOverlaySettings TextOverlayHook::settingsOf(int taskIndex) const
{
    QMutexLocker lock(&FMutex);
    return FTaskSettings.value(taskIndex, FSettings);
}

void TextOverlayHook::onVideoOutputHook(THookInfo &h)
{
    // The lock is held while the frame is drawn, so a setter called from the main thread waits for
    // the current frame.
    QMutexLocker lock(&FMutex);
    const auto own = FTaskSettings.constFind(h.TaskIndex);
    const TextOverlaySettings &s = own != FTaskSettings.cend() ? *own : FSettings;
    auto it = FTasks.find(h.TaskIndex);
    if (it == FTasks.end()) {
        // The encoder always starts with frame 1; a task seen first later still gets its font and D.
        it = FTasks.insert(h.TaskIndex, {textOverlayFont(s), durationText(s.DisplayTime)});
    }
    drawTextOverlayFrame(h, s, *it);
}

std::function<void(THookInfo &)> TextOverlayHook::handler()
{
    return [this](THookInfo &h) { onVideoOutputHook(h); };
}

} // namespace vidmaro

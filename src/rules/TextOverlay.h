#pragma once
// The video output hook that burns a text into every converted frame; the main window's run and
// the command line's --text both draw through it.
//
// The encoder calls the hook in its worker thread while the edit window stays usable, so the
// hook never touches the window: the main thread copies the text settings into a
// TextOverlaySettings value per job (the edit window's CurrentEffects) and hands it to the
// TextOverlayHook, which guards its copy with a mutex.

#include "common/ProgramValues.h"
#include "engine/EngineTypes.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QMutex>
#include <QPoint>
#include <QString>
#include <cstdint>
#include <functional>

namespace vidmaro {

// Items of the edit window's " Text Position " group; -1 means none chosen.
enum TextPositionItem {
    kTextLiOben = 0,
    kTextReOben,
    kTextMittig,
    kTextLiUnten,
    kTextReUnten,
    kTextVariabel
};

// The edit window's text settings as plain values.
struct TextOverlaySettings {
    QString Text;
    QString FontName;   // as the font selector shows it; a missing font falls back to a default one
    int FontSize = 30;  // points, 5..100
    TextStyleSet Style; // bold, italic, underline
    QColor Color = QColor(Qt::yellow);
    int Position = kTextMittig; // TextPositionItem, -1 = none
    int TextPosX = 50;          // top-left corner for "variabel", frame pixels
    int TextPosY = 20;
    int64_t DisplayTime = 0; // µs counted from the start of the video; 0 = the whole video

    bool operator==(const TextOverlaySettings &) const = default;
};

// Top-left corner of the text on a frame of width x height, from the text's measured size in
// its font (pic::textPlacement, shared with the edit window's preview).
QPoint textOverlayOrigin(const TextOverlaySettings &s, int width, int height);

// The drawing font: family, size (96 pixels per inch, as on the screen) and style; the preview
// draws with the same font, scaled to its picture.
QFont textOverlayFont(const TextOverlaySettings &s);

// What the hook keeps per task from that task's first frame: the font and the display time
// text D ("hh:mm:ss", two digits each whatever the locale).
struct TextOverlayTaskState {
    QFont Font;
    QString DisplayTimeText = QStringLiteral("00:00:00");
};

// One hook call. At frame 1 the task's font and D are taken from s. The text is drawn at its
// position when the duration text of h.PTS is not after D (or D is "00:00:00"); otherwise
// h.StopHook is set. h.Update is true exactly when the text was drawn, so frames the hook leaves
// alone are not converted back and forth.
void drawTextOverlayFrame(THookInfo &h, const TextOverlaySettings &s, TextOverlayTaskState &task);

// The hook the main window sets as the encoder's video output hook. setSettings and
// setTaskSettings are called in the main thread (before Start); onVideoOutputHook in any thread.
class TextOverlayHook {
public:
    void setSettings(const TextOverlaySettings &s);
    TextOverlaySettings settings() const;
    // One task's own settings (each job of the main window keeps its text); tasks without them
    // draw with setSettings' ones.
    void setTaskSettings(int taskIndex, const TextOverlaySettings &s);
    void clearTaskSettings();
    TextOverlaySettings settingsOf(int taskIndex) const;
    void onVideoOutputHook(THookInfo &h);
    // For TFFEncoder::SetVideoOutputHook; the hook must outlive its use there.
    std::function<void(THookInfo &)> handler();

private:
    mutable QMutex FMutex;
    TextOverlaySettings FSettings;
    QHash<int, TextOverlaySettings> FTaskSettings;
    QHash<int, TextOverlayTaskState> FTasks; // by TaskIndex
};

} // namespace vidmaro

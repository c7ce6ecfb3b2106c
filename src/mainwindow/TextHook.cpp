#include "mainwindow/TextHook.h"

#include "controls/ColorButton.h"
#include "controls/RadioGroup.h"
#include "editwindow/PictureOps.h"
#include "editwindow/TfrmOption.h"

#include <QFontComboBox>
#include <QLineEdit>
#include <QMutexLocker>
#include <QPainter>
#include <QSpinBox>
#include <QTimeEdit>
#include <algorithm>

namespace vidmaro {

QString overlayDurationText(int64_t us)
{
    const int64_t secs = us / 1000000;
    return QString::asprintf("%.2lld:%.2lld:%.2lld", static_cast<long long>(secs / 60 / 60),
                             static_cast<long long>((secs / 60) % 60), static_cast<long long>(secs % 60));
}

QPoint textOverlayOrigin(const TextOverlaySettings &s, int width, int height)
{
    const int len = static_cast<int>(s.Text.size());
    switch (s.Position) {
    case kTextLiOben:
        return {10, 20};
    case kTextReOben:
        return {width - 12 * len, 20};
    case kTextMittig:
        return {width / 2 - 4 * len, height / 2};
    case kTextLiUnten:
        return {10, height - 26};
    case kTextReUnten:
        return {width - 12 * len, height - 26};
    case kTextVariabel:
        return {s.TextPosX, s.TextPosY};
    default:
        return {0, 0};
    }
}

QFont textOverlayFont(const TextOverlaySettings &s)
{
    QFont f;
    // An unknown or empty family keeps the default one, so the text stays visible without Tahoma.
    if (!s.FontName.trimmed().isEmpty())
        f.setFamily(s.FontName);
    // Points as the edit window's spin box allows them, at screen resolution like the preview.
    f.setPixelSize(pic::pointsToPixels(std::clamp(s.FontSize, 5, 100)));
    f.setBold(s.Style.testFlag(TextStyleFlag::Bold));
    f.setItalic(s.Style.testFlag(TextStyleFlag::Italic));
    f.setUnderline(s.Style.testFlag(TextStyleFlag::Underline));
    return f;
}

void drawTextOverlayFrame(THookInfo &h, const TextOverlaySettings &s, TextOverlayTaskState &task)
{
    if (h.FrameNumber == 1) {
        task.Font = textOverlayFont(s);
        task.DisplayTimeText = overlayDurationText(s.DisplayTime);
    }
    const QString &d = task.DisplayTimeText;
    if (!(overlayDurationText(h.PTS) <= d || d == QLatin1String("00:00:00"))) {
        h.StopHook = true;
        h.Update = false; // nothing drawn: leave the frame as the encoder has it
        return;
    }
    if (!h.Bitmap || h.Bitmap->isNull() || s.Text.isEmpty()) {
        h.Update = false;
        return;
    }
    const QPoint origin = textOverlayOrigin(s, h.Bitmap->width(), h.Bitmap->height());
    QPainter p(h.Bitmap);
    p.setFont(task.Font);
    p.setPen(s.Color);
    p.setBackgroundMode(Qt::TransparentMode); // no box behind the text
    // The origin is the top-left corner of the text line, as the text is placed on screen.
    p.drawText(QPointF(origin.x(), origin.y() + p.fontMetrics().ascent()), s.Text);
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

void TextOverlayHook::onVideoOutputHook(THookInfo &h)
{
    QMutexLocker lock(&FMutex);
    auto it = FTasks.find(h.TaskIndex);
    if (it == FTasks.end()) {
        // The encoder always starts with frame 1; a task seen first later still gets its font and D.
        it = FTasks.insert(h.TaskIndex,
                           {textOverlayFont(FSettings), overlayDurationText(FSettings.DisplayTime)});
    }
    drawTextOverlayFrame(h, FSettings, *it);
}

std::function<void(THookInfo &)> TextOverlayHook::handler()
{
    return [this](THookInfo &h) { onVideoOutputHook(h); };
}

TextOverlaySettings readTextOverlaySettings(const TfrmOption &form, const ProgramValues &values)
{
    TextOverlaySettings s;
    s.Text = form.My_TextEdit->text();
    s.FontName = form.TextLayer_Font->currentText();
    s.FontSize = form.TextLayer_Fontsize->value();
    s.Style = values.TextStyle;
    s.Color = form.Text_ColorButton->color();
    s.Position = form.TextPosition->itemIndex();
    s.TextPosX = values.TextPosX;
    s.TextPosY = values.TextPosY;
    s.DisplayTime = int64_t(form.TextTime_SpinEdit->time().msecsSinceStartOfDay()) * 1000;
    return s;
}

} // namespace vidmaro

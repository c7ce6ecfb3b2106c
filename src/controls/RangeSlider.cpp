/*
 * Draws a track with a highlighted span between two thumbs. positionAt() and xOf() map between
 * widget x and 0..Max across trackWidth(). A left press picks the thumb to drag with thumbAt() and
 * makes it the thumb the keys move. Drag and key moves call setLeftPosition or setRightPosition
 * with the target already limited by the other thumb, so moving past the other thumb stops at it
 * instead of being refused. Mouse events are also passed on as signals.
 */
#include "controls/RangeSlider.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

RangeSlider::RangeSlider(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setMinimumHeight(30);
}

void RangeSlider::setMax(int max)
{
    // A negative maximum becomes 0.
    if (max < 0)
        max = 0;
    if (max == FMax)
        return;
    FMax = max;
    const int oldLeft = FLeft, oldRight = FRight;
    // Shrinking pulls the right thumb down first and then the left one to at most the right, which
    // keeps left <= right. Example: Max 100 to 40 with thumbs at 30 and 80 gives 30 and 40 and one
    // changed().
    FRight = std::min(FRight, FMax);
    FLeft = std::min(FLeft, FRight);
    update();
    if (oldLeft != FLeft || oldRight != FRight)
        emit changed();
}

bool RangeSlider::setLeftPosition(int pos)
{
    // A request past the other thumb is refused before clamping: at the end of the track a
    // start one step beyond the end thumb must not land on it.
    if (pos > FRight)
        return false;
    pos = std::clamp(pos, 0, FMax);
    if (pos != FLeft) {
        FLeft = pos;
        update();
        emit changed();
    }
    return true;
}

bool RangeSlider::setRightPosition(int pos)
{
    // The same rule mirrored: a request below the left thumb is refused before clamping.
    if (pos < FLeft)
        return false;
    pos = std::clamp(pos, 0, FMax);
    if (pos != FRight) {
        FRight = pos;
        update();
        emit changed();
    }
    return true;
}

int RangeSlider::positionAt(int x) const
{
    if (FMax <= 0 || trackWidth() <= 0)
        return 0;
    // Example: a width of 416 gives a 400-pixel track. With Max 100, x 208 maps to lround(200 *
    // 100 / 400) = 50, and x outside the track clamps to 0 or Max.
    return std::clamp(int(std::lround(double(x - Margin) * FMax / trackWidth())), 0, FMax);
}

int RangeSlider::xOf(int position) const
{
    if (FMax <= 0)
        return Margin;
    // The pixel is truncated, so on a track with fewer pixels than positions several positions
    // share one x.
    return Margin + int(double(position) * trackWidth() / FMax);
}

RangeSlider::Thumb RangeSlider::thumbAt(int x) const
{
    const int dl = std::abs(x - xOf(FLeft));
    const int dr = std::abs(x - xOf(FRight));
    // A press more than 7 pixels from both thumbs grabs nothing.
    if (dl > 7 && dr > 7)
        return None;
    // Both thumbs on one spot: the one that can still move in the drag's direction is chosen
    // later; prefer the right thumb at position 0 and the left one elsewhere.
    if (dl == dr)
        return FLeft == 0 ? RightThumb : LeftThumb;
    return dl < dr ? LeftThumb : RightThumb;
}

void RangeSlider::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette &pal = palette();
    const int trackY = 8;
    const QRect track(Margin, trackY, trackWidth(), 6);
    p.setPen(pal.color(QPalette::Mid));
    p.setBrush(pal.color(QPalette::Base));
    p.drawRoundedRect(track, 3, 3);
    const int xl = xOf(FLeft), xr = xOf(FRight);
    p.setBrush(pal.color(QPalette::Highlight));
    // At least one pixel wide, so an empty range still shows.
    p.drawRect(QRect(xl, trackY, std::max(1, xr - xl), 6));

    auto drawThumb = [&](int x, bool left) {
        QPainterPath path;
        // Left thumb points right, right thumb points left, so both are told apart when close.
        if (left) {
            path.moveTo(x - 6, trackY - 5);
            path.lineTo(x, trackY - 5);
            path.lineTo(x + 4, trackY + 3);
            path.lineTo(x, trackY + 11);
            path.lineTo(x - 6, trackY + 11);
        } else {
            path.moveTo(x + 6, trackY - 5);
            path.lineTo(x, trackY - 5);
            path.lineTo(x - 4, trackY + 3);
            path.lineTo(x, trackY + 11);
            path.lineTo(x + 6, trackY + 11);
        }
        path.closeSubpath();
        p.setPen(pal.color(QPalette::Dark));
        p.setBrush(pal.color(QPalette::Button));
        p.drawPath(path);
    };
    drawThumb(xl, true);
    drawThumb(xr, false);

    if (!FTrackLabel.isEmpty()) {
        QString text = FTrackLabel;
        // The first %d takes the left position and the second the right. Any further ones stay as
        // written.
        text = text.replace(text.indexOf(QLatin1String("%d")), 2, QString::number(FLeft));
        const int second = text.indexOf(QLatin1String("%d"));
        if (second >= 0)
            text.replace(second, 2, QString::number(FRight));
        p.setPen(pal.color(QPalette::WindowText));
        QFont f = font();
        // The label is drawn below the track at 85% of the widget's font size.
        f.setPointSizeF(f.pointSizeF() * 0.85);
        p.setFont(f);
        p.drawText(QRect(Margin, trackY + 12, trackWidth(), height() - trackY - 12),
                   Qt::AlignLeft | Qt::AlignTop, text);
    }
}

void RangeSlider::mousePressEvent(QMouseEvent *e)
{
    const int x = qRound(e->position().x()), y = qRound(e->position().y());
    emit mousePressed(e->button(), e->buttons(), x, y);
    if (e->button() == Qt::LeftButton) {
        // Only the left button starts a drag. A press on no thumb leaves the keyboard thumb
        // unchanged.
        FDragging = thumbAt(x);
        if (FDragging != None)
            FKeyThumb = FDragging;
    }
}

void RangeSlider::mouseMoveEvent(QMouseEvent *e)
{
    const int x = qRound(e->position().x()), y = qRound(e->position().y());
    emit mouseMoved(e->buttons(), x, y);
    // Moves are ignored unless a drag started on a thumb and the left button is still held.
    if (FDragging == None || !(e->buttons() & Qt::LeftButton))
        return;
    const int p = positionAt(x);
    // The target is limited by the other thumb first, so the setter never refuses and the dragged
    // thumb stops where the other one stands.
    if (FDragging == LeftThumb)
        setLeftPosition(std::min(p, FRight));
    else
        setRightPosition(std::max(p, FLeft));
}

void RangeSlider::mouseReleaseEvent(QMouseEvent *e)
{
    FDragging = None;
    emit mouseReleased(e->button(), qRound(e->position().x()), qRound(e->position().y()));
}

void RangeSlider::keyPressEvent(QKeyEvent *e)
{
    // Arrow keys step by 1, with Right and Up increasing. Page Up and Page Down step by PageSize.
    int delta = 0;
    switch (e->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
        delta = -1;
        break;
    case Qt::Key_Right:
    case Qt::Key_Up:
        delta = 1;
        break;
    case Qt::Key_PageUp:
        delta = FPageSize;
        break;
    case Qt::Key_PageDown:
        delta = -FPageSize;
        break;
    default:
        // Any other key goes to the base handler.
        QWidget::keyPressEvent(e);
        return;
    }
    // The keys move the thumb last grabbed with the mouse, which is the left one until then. The
    // step stops at the other thumb: with left at 48, right at 50 and PageSize 10, Page Up moves
    // left to 50.
    if (FKeyThumb == LeftThumb)
        setLeftPosition(std::min(FLeft + delta, FRight));
    else
        setRightPosition(std::max(FRight + delta, FLeft));
    e->accept();
}

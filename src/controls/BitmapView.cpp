/*
 * Paints the held image unscaled at the origin; while locked, paint events draw nothing, and
 * unlocking requests one repaint.
 */
#include "controls/BitmapView.h"

#include <QPainter>

void BitmapView::setUpdatesLocked(bool locked)
{
    FLocked = locked;
    if (!locked)
        update();
}

void BitmapView::paintEvent(QPaintEvent *)
{
    if (FLocked)
        return;
    QPainter p(this);
    p.drawImage(0, 0, FBitmap);
}

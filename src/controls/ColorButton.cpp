/*
 * Shows its colour as a framed swatch icon. A click opens the colour dialog, and only an accepted
 * colour that differs from the current one updates the icon and emits colorChanged.
 */
#include "controls/ColorButton.h"

#include <QColorDialog>
#include <QPainter>

ColorButton::ColorButton(QWidget *parent) : QToolButton(parent)
{
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setIconSize(QSize(40, 14));
    connect(this, &QToolButton::clicked, this, &ColorButton::pick);
    refreshIcon();
}

void ColorButton::setColor(const QColor &color)
{
    if (color == FColor)
        return;
    FColor = color;
    refreshIcon();
    emit colorChanged(FColor);
}

void ColorButton::pick()
{
    const QColor c = QColorDialog::getColor(FColor, this);
    if (c.isValid())
        setColor(c);
}

void ColorButton::refreshIcon()
{
    QPixmap pm(iconSize());
    pm.fill(FColor);
    QPainter p(&pm);
    p.setPen(Qt::black);
    // The adjusted rectangle keeps the one-pixel frame inside the 40x14 pixmap.
    p.drawRect(pm.rect().adjusted(0, 0, -1, -1));
    setIcon(QIcon(pm));
}

/*
 * Paints the no-video picture: a note in the upper two thirds and the word below it. For 320x180
 * the note font is 90 px, the word font 25 px, the upper area 120 px tall.
 */
#include "editwindow/AudioPicture.h"

#include <QFont>
#include <QPainter>

namespace vidmaro::pic {

QImage audioPicture(QSize size)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(QColor(40, 40, 46));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(200, 200, 210));
    QFont note;
    note.setPixelSize(size.height() / 2);
    p.setFont(note);
    const QRect upper(0, 0, size.width(), size.height() * 2 / 3);
    p.drawText(upper, Qt::AlignCenter, QString(QChar(0x266B)));
    QFont word;
    // Never below 10 px, so small pictures keep the word readable.
    word.setPixelSize(std::max(10, size.height() / 7));
    word.setBold(true);
    p.setFont(word);
    p.drawText(QRect(0, upper.bottom(), size.width(), size.height() - upper.bottom()), Qt::AlignCenter,
               QStringLiteral("Audio"));
    return img;
}

} // namespace vidmaro::pic

#pragma once
// The picture a source without video shows in the edit window and in its job row, so it never
// carries the picture of the video shown before it.

#include <QImage>
#include <QSize>

namespace vidmaro::pic {

// A dark picture with a note and the word "Audio".
QImage audioPicture(QSize size = QSize(320, 180));

} // namespace vidmaro::pic

#pragma once
// Shows one picture centred on a dark background, shrunk to fit when it is larger than the
// view (never enlarged), without scroll bars; reports mouse presses with their position.

#include <QImage>
#include <QWidget>

namespace vidmaro {

class PictureView : public QWidget {
    Q_OBJECT
public:
    explicit PictureView(QWidget *parent = nullptr);

    void setImage(const QImage &image);
    const QImage &image() const { return FImage; }
    // Where the picture lands in a view of the given size.
    static QRect fitRect(const QSize &picture, const QRect &area);

signals:
    void mousePressed(Qt::MouseButton button, const QPoint &position);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QImage FImage;
};

} // namespace vidmaro

#pragma once
// Shows one bitmap at the top-left corner, 1:1 (the edit window's range bar). Callers paint
// into bitmap() and call update(); setUpdatesLocked holds repaints while a bar is rebuilt.

#include <QImage>
#include <QWidget>

class BitmapView : public QWidget {
    Q_OBJECT
public:
    explicit BitmapView(QWidget *parent = nullptr) : QWidget(parent) {}
    QImage &bitmap() { return FBitmap; }
    const QImage &bitmap() const { return FBitmap; }
    void setUpdatesLocked(bool locked);
    bool updatesLocked() const { return FLocked; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QImage FBitmap;
    bool FLocked = false;
};

#pragma once
// The panel a video plays into: every picture is scaled once, straight to the panel's size with
// its display aspect (sample aspect honoured), and shown letterboxed on black. Without a picture
// the panel shows its caption (a waiting or an error text). Pictures may come from any thread.

#include "engine/FrameSink.h"

#include <QImage>
#include <QMutex>
#include <QWidget>
#include <array>
#include <atomic>

struct SwsContext;

class VideoSurface : public QWidget, public TFrameSink {
    Q_OBJECT
public:
    explicit VideoSurface(QWidget *parent = nullptr);
    ~VideoSurface() override;

    void presentFrame(const AVFrame *frame) override;
    void clearFrame() override;
    bool prepareFrame(const AVFrame *frame) override;
    void showPreparedFrame() override;

    void setCaption(const QString &text);
    QString caption() const { return FCaption; }

    // The picture as last drawn (black bars not included) and where it sits in the panel.
    QImage currentPicture() const;
    QRect pictureRect() const;
    int framesPresented() const { return FPresented.load(); }

    // Where a picture of width x height with sample aspect sarNum:sarDen goes in a panel of
    // the given size: as large as fits, centred.
    static QRect fitRect(QSize panel, int width, int height, int sarNum, int sarDen);
    // The scaler's flags for a picture of width x height shown at the target size.
    static int scaleFlags(int width, int height, QSize target);

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    // Both with FScaleLock held: converts into the back buffer; puts the back buffer on show.
    bool scaleLocked(const AVFrame *frame);
    void showLocked();

    mutable QMutex FLock;
    QImage FPicture; // guarded by FLock
    QRect FRect;     // guarded by FLock
    // The scaler and the buffer it writes, guarded by FScaleLock.
    QMutex FScaleLock;
    SwsContext *FSws = nullptr;
    QImage FBack;
    QRect FBackRect;
    bool FBackReady = false;
    std::array<int, 7> FScaleKey{};
    std::atomic<int> FPanelW{0}, FPanelH{0};
    std::atomic<int> FPresented{0};
    std::atomic<bool> FUpdateQueued{false};
    QString FCaption;
};

#pragma once
// The encoder's preview: a window of its own that shows the pictures an encoding makes, as the
// encoder hands them over (from its worker thread). Closing it by hand is reported, so the
// owner can switch the preview off.

#include "engine/FrameSink.h"

#include <QWidget>

class VideoSurface;

class PreviewWindow : public QWidget, public TFrameSink {
    Q_OBJECT
public:
    explicit PreviewWindow(QWidget *parent = nullptr);

    void presentFrame(const AVFrame *frame) override;
    void clearFrame() override;

    VideoSurface *surface() const { return FSurface; }

signals:
    // The user closed the window.
    void closedByUser();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    VideoSurface *FSurface = nullptr;
};

/*
 * A stay-on-top top-level window that holds one VideoSurface filling it and passes the frame-sink
 * calls on to it unchanged. Accepted closes are reported through closedByUser.
 */
#include "controls/PreviewWindow.h"

#include "controls/VideoSurface.h"

#include <QCloseEvent>
#include <QVBoxLayout>

PreviewWindow::PreviewWindow(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PreviewWindow"));
    // A window of its own (also with an owner), kept above the window that encodes.
    setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint);
    setWindowTitle(QStringLiteral("VideoAnzeige"));
    FSurface = new VideoSurface(this);
    FSurface->setObjectName(QStringLiteral("PreviewSurface"));
    FSurface->setCaption(QStringLiteral("Das Video wird hier beim Codieren angezeigt."));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FSurface);
    // Starting size.
    resize(480, 290);
}

void PreviewWindow::presentFrame(const AVFrame *frame)
{
    FSurface->presentFrame(frame);
}

void PreviewWindow::clearFrame()
{
    FSurface->clearFrame();
}

void PreviewWindow::closeEvent(QCloseEvent *event)
{
    // The base handler decides whether the close is accepted. The signal follows only accepted
    // closes, so a close that was ignored reports nothing.
    QWidget::closeEvent(event);
    if (event->isAccepted())
        emit closedByUser();
}

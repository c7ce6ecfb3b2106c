#pragma once
// Picture viewer for the edit window's preview: shows the picture large and lets the user save
// or print it (right-click menu).

#include "common/AppContext.h"

#include <QDialog>
#include <QImage>

class QFileDialog;
class QMenu;
class QPainter;

namespace vidmaro {
class PictureView;
}

class TPicture_Form : public QDialog {
    Q_OBJECT
public:
    explicit TPicture_Form(vidmaro::AppContext &ctx, QWidget *parent = nullptr);

    vidmaro::PictureView *ImageEnView1 = nullptr;
    QMenu *AdvPopupMenu1 = nullptr; // "Bild Speichern", "Bild drucken"
    QAction *Save1 = nullptr;
    QAction *Print1 = nullptr;
    QFileDialog *SaveImageEnDialog1 = nullptr;

    // The edit window copies its preview here, then shows the viewer modally. The viewer keeps
    // the picture until the next one.
    void SetPicture(const QImage &picture);
    QImage Picture() const;

    // Image format for a file name's extension ("png", "jpeg", "bmp"); empty when we cannot
    // write it.
    static QByteArray formatForFileName(const QString &fileName);
    // Saves the picture in the format its extension names; a clear German message through the
    // prompt service when that is not possible. An existing file is only replaced once the new
    // one is complete.
    bool SavePicture(const QString &fileName);
    // Draws the picture as large as fits, keeping its proportions, at the top centre of area.
    static void paintPicture(QPainter &painter, const QRect &area, const QImage &picture);

    void ImageEnView1MouseDown(Qt::MouseButton button, const QPoint &position);
    void Save1Click();
    void Print1Click();

private:
    vidmaro::AppContext &FCtx;
};

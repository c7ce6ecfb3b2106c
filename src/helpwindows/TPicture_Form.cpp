/*
 * Shows a picture in a PictureView that fills the dialog without margins, with a right-click menu
 * to save or print it. Saving runs the file dialog, asks about replacing through the prompt
 * service, takes the format from the file's ending and writes through QSaveFile. Printing draws
 * the picture into a print preview, scaled to the page. Both actions read the image back from the
 * view through Picture(), so they use whatever the view shows.
 */
#include "helpwindows/TPicture_Form.h"

#include "common/PromptService.h"
#include "helpwindows/PictureView.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QImageWriter>
#include <QMenu>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QSaveFile>
#include <QStyle>
#include <QVBoxLayout>

namespace {

const QString kFilterPng = QStringLiteral("PNG-Bild (*.png)");
const QString kFilterJpeg = QStringLiteral("JPEG-Bild (*.jpg *.jpeg)");
const QString kFilterBmp = QStringLiteral("BMP-Bild (*.bmp)");

// Gives the suffix the dialog adds to a name typed without one; any other filter falls back to
// png.
QString suffixForFilter(const QString &filter)
{
    if (filter == kFilterJpeg)
        return QStringLiteral("jpg");
    if (filter == kFilterBmp)
        return QStringLiteral("bmp");
    return QStringLiteral("png");
}

} // namespace

TPicture_Form::TPicture_Form(vidmaro::AppContext &ctx, QWidget *parent) : QDialog(parent), FCtx(ctx)
{
    setObjectName(QStringLiteral("Picture_Form"));
    setWindowTitle(QStringLiteral("Picture_Form"));
    // Only the help button is taken off; the other title bar buttons stay as the platform gives
    // them.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    resize(984, 582);

    ImageEnView1 = new vidmaro::PictureView(this);
    ImageEnView1->setObjectName(QStringLiteral("ImageEnView1"));
    auto *layout = new QVBoxLayout(this);
    // No margins, so the view and its dark background reach the dialog's edges.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(ImageEnView1);
    connect(ImageEnView1, &vidmaro::PictureView::mousePressed, this,
            [this](Qt::MouseButton button, const QPoint &pos) { ImageEnView1MouseDown(button, pos); });

    AdvPopupMenu1 = new QMenu(this);
    AdvPopupMenu1->setObjectName(QStringLiteral("AdvPopupMenu1"));
    Save1 = AdvPopupMenu1->addAction(
        QIcon::fromTheme(QStringLiteral("document-save"), style()->standardIcon(QStyle::SP_DialogSaveButton)),
        QStringLiteral("Bild Speichern"));
    Print1 =
        AdvPopupMenu1->addAction(QIcon::fromTheme(QStringLiteral("document-print"),
                                                  style()->standardIcon(QStyle::SP_FileDialogContentsView)),
                                 QStringLiteral("Bild drucken"));
    connect(Save1, &QAction::triggered, this, [this] { Save1Click(); });
    connect(Print1, &QAction::triggered, this, [this] { Print1Click(); });

    SaveImageEnDialog1 = new QFileDialog(this, QStringLiteral("Bild speichern"));
    SaveImageEnDialog1->setObjectName(QStringLiteral("SaveImageEnDialog1"));
    SaveImageEnDialog1->setAcceptMode(QFileDialog::AcceptSave);
    SaveImageEnDialog1->setFileMode(QFileDialog::AnyFile);
    SaveImageEnDialog1->setNameFilters({kFilterPng, kFilterJpeg, kFilterBmp});
    // Matches PNG, the first of the name filters.
    SaveImageEnDialog1->setDefaultSuffix(QStringLiteral("png"));
    // The question about replacing a file goes through the prompt service like every other.
    SaveImageEnDialog1->setOption(QFileDialog::DontConfirmOverwrite);
    // Keeps the added suffix in step with the chosen filter: with JPEG chosen, typing photo yields
    // photo.jpg.
    connect(SaveImageEnDialog1, &QFileDialog::filterSelected, this,
            [this](const QString &filter) { SaveImageEnDialog1->setDefaultSuffix(suffixForFilter(filter)); });
}

void TPicture_Form::SetPicture(const QImage &picture)
{
    ImageEnView1->setImage(picture);
}

QImage TPicture_Form::Picture() const
{
    return ImageEnView1->image();
}

void TPicture_Form::ImageEnView1MouseDown(Qt::MouseButton button, const QPoint &position)
{
    if (button != Qt::RightButton)
        return;
    // Just below the pointer, so the first entry is not chosen by a twitch of the mouse.
    AdvPopupMenu1->popup(ImageEnView1->mapToGlobal(position + QPoint(0, 10)));
}

QByteArray TPicture_Form::formatForFileName(const QString &fileName)
{
    // Case is ignored, so PHOTO.JPG and x.jpe both give jpeg. Any other ending, or none, gives an
    // empty array, which SavePicture reports.
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("png"))
        return "png";
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg") || suffix == QLatin1String("jpe"))
        return "jpeg";
    if (suffix == QLatin1String("bmp"))
        return "bmp";
    return {};
}

bool TPicture_Form::SavePicture(const QString &fileName)
{
    const QImage picture = Picture();
    if (picture.isNull()) {
        FCtx.prompt.warning(QStringLiteral("Es ist kein Bild vorhanden, das gespeichert werden kann."), this);
        return false;
    }
    // The format follows the name's ending, not the chosen filter, so photo.bmp typed under the
    // PNG filter is written as BMP.
    const QByteArray format = formatForFileName(fileName);
    if (format.isEmpty()) {
        const QString suffix = QFileInfo(fileName).suffix();
        const QString reason =
            suffix.isEmpty()
                ? QStringLiteral("Der Dateiname hat keine Endung.")
                : QStringLiteral("Im Format \"%1\" kann das Bild nicht gespeichert werden.").arg(suffix);
        FCtx.prompt.warning(
            QStringLiteral("Das Bild wurde nicht gespeichert:\n%1\n\n%2\nBitte die Endung .png, .jpg "
                           "oder .bmp wählen.")
                .arg(QDir::toNativeSeparators(fileName), reason),
            this);
        return false;
    }

    // Written beside the target and renamed at the end: a failed save leaves an existing file
    // as it was.
    QSaveFile file(fileName);
    QString error;
    if (!file.open(QIODevice::WriteOnly)) {
        error = file.errorString();
    } else {
        QImageWriter writer(&file, format);
        // JPEG and BMP keep no transparency; flatten rather than let the writer guess.
        const QImage out = format == "png" ? picture : picture.convertToFormat(QImage::Format_RGB32);
        if (!writer.write(out)) {
            error = writer.errorString();
            // Drops the partly written temporary file; the target is not touched.
            file.cancelWriting();
        } else if (!file.commit()) {
            error = file.errorString();
        }
    }
    if (!error.isEmpty()) {
        FCtx.prompt.warning(QStringLiteral("Das Bild konnte nicht gespeichert werden:\n%1\n\n%2")
                                .arg(QDir::toNativeSeparators(fileName), error),
                            this);
        return false;
    }
    return true;
}

void TPicture_Form::Save1Click()
{
    if (SaveImageEnDialog1->exec() != QDialog::Accepted)
        return;
    // value(0) gives an empty string when no file was selected, which ends the save here.
    const QString fileName = SaveImageEnDialog1->selectedFiles().value(0);
    if (fileName.isEmpty())
        return;
    // The dialog's own overwrite question is switched off, so it is asked here; declining leaves
    // the file and saves nothing.
    if (QFileInfo::exists(fileName) &&
        !FCtx.prompt.question(
            QStringLiteral("Die Datei \"%1\" ist schon vorhanden.\nSoll sie ersetzt werden?")
                .arg(QDir::toNativeSeparators(fileName)),
            this))
        return;
    SavePicture(fileName);
}

void TPicture_Form::paintPicture(QPainter &painter, const QRect &area, const QImage &picture)
{
    if (picture.isNull() || area.isEmpty())
        return;
    // Unlike PictureView, this also enlarges: 400 x 300 on a 2000 x 3000 area becomes 2000 x 1500.
    const QSize size = picture.size().scaled(area.size(), Qt::KeepAspectRatio);
    // Centred across and aligned to the top: 300 x 400 on 2000 x 1000 becomes 750 x 1000 at x
    // offset 625.
    const QRect target(area.x() + (area.width() - size.width()) / 2, area.y(), size.width(), size.height());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, picture);
}

void TPicture_Form::Print1Click()
{
    const QImage picture = Picture();
    if (picture.isNull()) {
        FCtx.prompt.warning(QStringLiteral("Es ist kein Bild vorhanden, das gedruckt werden kann."), this);
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    QPageLayout layout = printer.pageLayout();
    layout.setUnits(QPageLayout::Millimeter);
    printer.setPageLayout(layout);
    // Only a picture wider than tall turns the page; a square one keeps the printer's orientation.
    if (picture.width() > picture.height())
        printer.setPageOrientation(QPageLayout::Landscape);

    QPrintPreviewDialog preview(&printer, this);
    preview.setWindowTitle(QStringLiteral("Bild drucken"));
    // Clears the maximized flag so the preview does not open maximized.
    preview.setWindowState(preview.windowState() & ~Qt::WindowMaximized);
    // The picture is captured by value, so every repaint of the preview draws the same image, also
    // after the page setup changes.
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, [picture](QPrinter *target) {
        QPainter painter(target);
        // The painter's viewport starts as the printer's whole page area in device pixels, so the
        // picture is scaled to the page.
        paintPicture(painter, painter.viewport(), picture);
    });
    preview.exec();
}

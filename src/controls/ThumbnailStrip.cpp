/*
 * Keeps one list item per picture in a single non-wrapping column and stores the full image plus
 * three text parts in the item's own data roles. The shown text is joined from those parts by
 * refreshText, and the icon is a scaled copy made by iconFor. Items are addressed by row index,
 * and an index with no item is ignored by the setters and gives an empty value from the getters.
 * Only a left or right mouse press emits imageSelected; setSelectedIndex moves the selection
 * silently.
 */
#include "controls/ThumbnailStrip.h"

#include <QMouseEvent>
#include <QPainter>

ThumbnailStrip::ThumbnailStrip(QWidget *parent) : QListWidget(parent)
{
    setViewMode(QListView::IconMode);
    setFlow(QListView::TopToBottom);
    setWrapping(false);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    // With the 150x130 item size below, the icon gets 150x90, leaving 40 pixels of each item's
    // height for the text lines.
    setIconSize(QSize(FThumbSize.width(), FThumbSize.height() - 40));
    setSpacing(4);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setStyleSheet(QStringLiteral("QListWidget { background: #313131; color: white; }"
                                 "QListWidget::item:selected { background: grey; color: white; }"));
}

QIcon ThumbnailStrip::iconFor(const QImage &image) const
{
    if (image.isNull())
        return {};
    // A 1920x1080 picture becomes a 150x84 icon, with the aspect kept inside 150x90; a null image
    // gives an empty icon.
    return QIcon(QPixmap::fromImage(image.scaled(iconSize(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

int ThumbnailStrip::appendImage(const QImage &image)
{
    auto *item = new QListWidgetItem(iconFor(image), QString());
    item->setData(ImageRole, image);
    item->setSizeHint(FThumbSize);
    item->setTextAlignment(Qt::AlignHCenter | Qt::AlignTop);
    addItem(item);
    // The item was just added at the end, so the last row is its index.
    return count() - 1;
}

void ThumbnailStrip::setImage(int index, const QImage &image)
{
    if (QListWidgetItem *it = item(index)) {
        it->setData(ImageRole, image);
        it->setIcon(iconFor(image));
    }
}

QImage ThumbnailStrip::image(int index) const
{
    const QListWidgetItem *it = item(index);
    return it ? it->data(ImageRole).value<QImage>() : QImage();
}

void ThumbnailStrip::removeImage(int index)
{
    // takeItem gives up the list's ownership, so the item is deleted here; for an index with no
    // item it returns null and the delete does nothing.
    delete takeItem(index);
}

void ThumbnailStrip::setTexts(int index, const QString &top, const QString &info, const QString &bottom)
{
    if (QListWidgetItem *it = item(index)) {
        it->setData(TopRole, top);
        it->setData(InfoRole, info);
        it->setData(BottomRole, bottom);
        refreshText(it);
    }
}

// Empty parts are left out, so no blank lines appear: top "Start: 00:00:01.000", empty info and
// bottom "Part: 1" give two lines.
void ThumbnailStrip::refreshText(QListWidgetItem *it)
{
    QStringList lines;
    for (int role : {TopRole, InfoRole, BottomRole}) {
        const QString s = it->data(role).toString();
        if (!s.isEmpty())
            lines << s;
    }
    it->setText(lines.join(QLatin1Char('\n')));
}

// Returns the stored part, not the joined display text.
QString ThumbnailStrip::topText(int index) const
{
    const QListWidgetItem *it = item(index);
    return it ? it->data(TopRole).toString() : QString();
}

QString ThumbnailStrip::infoText(int index) const
{
    const QListWidgetItem *it = item(index);
    return it ? it->data(InfoRole).toString() : QString();
}

QString ThumbnailStrip::bottomText(int index) const
{
    const QListWidgetItem *it = item(index);
    return it ? it->data(BottomRole).toString() : QString();
}

void ThumbnailStrip::setSelectedIndex(int index)
{
    setCurrentRow(index);
}

void ThumbnailStrip::mousePressEvent(QMouseEvent *e)
{
    // A right click selects too (it is used to pick the range whose end is to be changed).
    QListWidgetItem *it = itemAt(e->position().toPoint());
    // The item under the cursor is looked up before the base handler runs, and a press on empty
    // space selects and emits nothing.
    QListWidget::mousePressEvent(e);
    if (it && (e->button() == Qt::LeftButton || e->button() == Qt::RightButton)) {
        setCurrentItem(it);
        emit imageSelected(row(it));
    }
}

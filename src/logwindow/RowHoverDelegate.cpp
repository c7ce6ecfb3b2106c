#include "logwindow/RowHoverDelegate.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

namespace vidmaro {

RowHoverDelegate::RowHoverDelegate(QAbstractItemView *view) : QStyledItemDelegate(view), FView(view)
{
    view->setMouseTracking(true);
    view->viewport()->installEventFilter(this);
}

void RowHoverDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt(option);
    // The style draws hover for one cell; we draw it for the row and leave the style out.
    opt.state &= ~QStyle::State_MouseOver;
    if (index.row() == FRow && !(opt.state & QStyle::State_Selected)) {
        QColor hover = opt.palette.color(QPalette::Highlight);
        hover.setAlpha(48);
        painter->fillRect(opt.rect, hover);
    }
    QStyledItemDelegate::paint(painter, opt, index);
}

bool RowHoverDelegate::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == FView->viewport()) {
        if (event->type() == QEvent::MouseMove) {
            const auto *me = static_cast<QMouseEvent *>(event);
            setRow(FView->indexAt(me->position().toPoint()).row());
        } else if (event->type() == QEvent::Leave) {
            setRow(-1);
        }
    }
    return QStyledItemDelegate::eventFilter(watched, event);
}

void RowHoverDelegate::setRow(int row)
{
    if (row == FRow)
        return;
    FRow = row;
    FView->viewport()->update();
}

} // namespace vidmaro

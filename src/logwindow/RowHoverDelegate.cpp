#include "logwindow/RowHoverDelegate.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

namespace vidmaro {

RowHoverDelegate::RowHoverDelegate(QAbstractItemView *view)
    : QStyledItemDelegate(view), FView(view), FViewport(view->viewport())
{
    view->setMouseTracking(true);
    FViewport->installEventFilter(this);
}

void RowHoverDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                             const QModelIndex &index) const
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
    // Only the viewport is watched. Its Leave event also comes while the view is being
    // destroyed, so that path must not call into the view.
    if (watched != FViewport)
        return false;
    if (event->type() == QEvent::MouseMove) {
        const auto *me = static_cast<QMouseEvent *>(event);
        setRow(FView->indexAt(me->position().toPoint()).row());
    } else if (event->type() == QEvent::Leave && FRow != -1) {
        FRow = -1;
        FViewport->update();
    }
    return false;
}

void RowHoverDelegate::setRow(int row)
{
    if (row == FRow)
        return;
    FRow = row;
    FViewport->update();
}

} // namespace vidmaro

#pragma once
// Highlights the whole row under the mouse in a table, not only the cell.

#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

class QAbstractItemView;

namespace vidmaro {

class RowHoverDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit RowHoverDelegate(QAbstractItemView *view);

    int hoveredRow() const { return FRow; }
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setRow(int row);
    QAbstractItemView *FView;
    QWidget *FViewport;
    int FRow = -1;
};

} // namespace vidmaro

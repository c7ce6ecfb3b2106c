#pragma once
// A titled group of radio buttons chosen by item number, laid out in columns: filled column by
// column like the radio groups the windows were designed with (9 items in 5 columns: 2, 2, 2,
// 2, 1), or row by row where the items form a scale that should read left to right.

#include <QGroupBox>
#include <QList>
#include <QStringList>

class QButtonGroup;
class QRadioButton;

namespace vidmaro {

class RadioGroup : public QGroupBox {
    Q_OBJECT
public:
    enum Fill { ColumnByColumn, RowByRow };
    RadioGroup(const QString &title, const QStringList &items, int columns, Fill fill = ColumnByColumn,
               QWidget *parent = nullptr);

    int count() const { return static_cast<int>(FButtons.size()); }
    QRadioButton *button(int item) const;
    QStringList items() const;

    // -1 when nothing is chosen.
    int ItemIndex() const;
    // A number beyond the last item chooses the last one; a negative number chooses none.
    // Does not emit itemClicked: only the user's clicks do.
    void SetItemIndex(int item);

signals:
    void itemClicked(int item);

private:
    QButtonGroup *FGroup;
    QList<QRadioButton *> FButtons;
};

} // namespace vidmaro

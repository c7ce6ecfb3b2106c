#pragma once
// Group box of radio buttons chosen by item number (-1 = none), laid out row by row in the
// given number of columns.

#include <QGroupBox>
#include <QStringList>

class QButtonGroup;
class QRadioButton;

class RadioGroup : public QGroupBox {
    Q_OBJECT
public:
    RadioGroup(const QString &title, const QStringList &items, int columns, QWidget *parent = nullptr);
    int itemIndex() const;
    // A number past the last item selects the last item; -1 selects none. No clicked() signal.
    void setItemIndex(int index);
    int itemCount() const { return FItems.size(); }
    QString itemText(int index) const { return FItems.value(index); }
    QStringList items() const { return FItems; }
    // The button of an item, null for a number that names none.
    QRadioButton *button(int index) const;

signals:
    // The user (or clickItem) chose an item.
    void clicked(int index);

public slots:
    void clickItem(int index);

private:
    QButtonGroup *FGroup;
    QStringList FItems;
};

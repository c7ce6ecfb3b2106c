#pragma once
// A titled group of radio buttons laid out in columns, with an item number like the radio
// groups the windows were designed with: -1 selects none, clicked() only for the user's clicks.

#include <QGroupBox>
#include <QStringList>

class QButtonGroup;
class QRadioButton;

namespace vidmaro {

class ParamRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    ParamRadioGroup(const QString &title, const QStringList &items, int columns, QWidget *parent = nullptr);

    int itemIndex() const;
    // Out-of-range numbers select none; emits no clicked().
    void setItemIndex(int index);
    int count() const { return int(FItems.size()); }
    QStringList items() const { return FItems; }
    QRadioButton *button(int index) const;

signals:
    // The user chose an item (mouse or keyboard).
    void clicked(int index);

private:
    QStringList FItems;
    QButtonGroup *FGroup;
};

} // namespace vidmaro

/*
 * Builds one radio button per item in an exclusive button group, using the item number as the
 * button id. The checked id is therefore the selected item, and -1 when no button is checked.
 */
#include "controls/RadioGroup.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>

RadioGroup::RadioGroup(const QString &title, const QStringList &items, int columns, QWidget *parent)
    : QGroupBox(title, parent), FGroup(new QButtonGroup(this)), FItems(items)
{
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(4, 2, 4, 2);
    for (int i = 0; i < items.size(); ++i) {
        auto *b = new QRadioButton(items[i], this);
        FGroup->addButton(b, i);
        // Example: five items in two columns fill rows 0 to 2, with item 4 alone at row 2, column
        // 0.
        grid->addWidget(b, i / columns, i % columns);
    }
    connect(FGroup, &QButtonGroup::idClicked, this, &RadioGroup::clicked);
}

QRadioButton *RadioGroup::button(int index) const
{
    return qobject_cast<QRadioButton *>(FGroup->button(index));
}

int RadioGroup::itemIndex() const
{
    return FGroup->checkedId();
}

void RadioGroup::setItemIndex(int index)
{
    if (FItems.isEmpty())
        return;
    if (index < 0) {
        // An exclusive group won't let its checked button be unchecked, so exclusivity is lifted
        // for the moment and then restored.
        FGroup->setExclusive(false);
        if (QAbstractButton *b = FGroup->checkedButton())
            b->setChecked(false);
        FGroup->setExclusive(true);
        return;
    }
    // Example: with three items, setItemIndex(7) checks item 2.
    FGroup->button(std::min<int>(index, FItems.size() - 1))->setChecked(true);
}

void RadioGroup::clickItem(int index)
{
    setItemIndex(index);
    emit clicked(itemIndex());
}

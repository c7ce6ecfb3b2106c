/*
 * Wraps a QButtonGroup in a titled box whose buttons use their list position as id, so the checked
 * id is the item number and -1 means none.
 */
#include "params/ParamRadioGroup.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>

namespace vidmaro {

ParamRadioGroup::ParamRadioGroup(const QString &title, const QStringList &items, int columns, QWidget *parent)
    : QGroupBox(title, parent), FItems(items), FGroup(new QButtonGroup(this))
{
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(2);
    // Zero or negative column counts act as one; an empty list gives zero rows and no buttons, so
    // the division below never runs.
    const int cols = std::max(1, columns);
    // Filled column by column, as the designed radio groups are.
    const int rows = (int(items.size()) + cols - 1) / cols;
    for (int i = 0; i < items.size(); ++i) {
        auto *b = new QRadioButton(items.at(i), this);
        FGroup->addButton(b, i);
        // Example: 8 items in 3 columns give 3 rows; item 5 lands in row 2, column 1 and item 7 in
        // row 1, column 2.
        grid->addWidget(b, i % rows, i / rows);
    }
    for (int c = 0; c < cols; ++c)
        grid->setColumnStretch(c, 1);
    // idClicked follows clicks only, not setChecked calls, which is why setItemIndex stays silent.
    connect(FGroup, &QButtonGroup::idClicked, this, &ParamRadioGroup::clicked);
}

int ParamRadioGroup::itemIndex() const
{
    return FGroup->checkedId();
}

void ParamRadioGroup::setItemIndex(int index)
{
    if (index >= 0 && index < count()) {
        FGroup->button(index)->setChecked(true);
        return;
    }
    // An exclusive group will not uncheck its last checked button.
    if (QAbstractButton *b = FGroup->checkedButton()) {
        FGroup->setExclusive(false);
        b->setChecked(false);
        FGroup->setExclusive(true);
    }
}

QRadioButton *ParamRadioGroup::button(int index) const
{
    return qobject_cast<QRadioButton *>(FGroup->button(index));
}

} // namespace vidmaro

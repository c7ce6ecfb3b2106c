/*
 * Builds a titled group box of radio buttons from a list of captions, laid out in a grid, with a
 * QButtonGroup whose ids are the item numbers. ItemIndex reads the checked id back, and
 * SetItemIndex checks a button from code. Clicks reach itemClicked through the group's idClicked.
 */
#include "logwindow/RadioGroup.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>

namespace vidmaro {

RadioGroup::RadioGroup(const QString &title, const QStringList &items, int columns, Fill fill,
                       QWidget *parent)
    : QGroupBox(title, parent), FGroup(new QButtonGroup(this))
{
    columns = std::max(1, columns);
    const int count = static_cast<int>(items.size());
    // The row count is count divided by columns, rounded up, and at least one. With 9 items in 5
    // columns there are 2 rows: column by column, item 8 lands at row 0, column 4; row by row,
    // items 0 to 4 fill the first row.
    const int rows = std::max(1, (count + columns - 1) / columns);
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(8, 4, 8, 4);
    grid->setVerticalSpacing(2);
    for (int i = 0; i < count; ++i) {
        auto *b = new QRadioButton(items[i], this);
        // The id equals the item number, so checkedId can serve as ItemIndex, with -1 when no
        // button is checked.
        FGroup->addButton(b, i);
        if (fill == ColumnByColumn)
            grid->addWidget(b, i % rows, i / rows);
        else
            grid->addWidget(b, i / columns, i % columns);
        FButtons.append(b);
    }
    for (int c = 0; c < columns; ++c)
        grid->setColumnStretch(c, 1);
    connect(FGroup, &QButtonGroup::idClicked, this, &RadioGroup::itemClicked);
}

QRadioButton *RadioGroup::button(int item) const
{
    return item >= 0 && item < count() ? FButtons[item] : nullptr;
}

QStringList RadioGroup::items() const
{
    QStringList out;
    for (const QRadioButton *b : FButtons)
        out << b->text();
    return out;
}

int RadioGroup::ItemIndex() const
{
    return FGroup->checkedId();
}

void RadioGroup::SetItemIndex(int item)
{
    if (FButtons.isEmpty())
        return;
    if (item < 0) {
        // An exclusive group never unchecks its last button by itself.
        FGroup->setExclusive(false);
        for (QRadioButton *b : FButtons)
            b->setChecked(false);
        FGroup->setExclusive(true);
        return;
    }
    // A number past the end is clamped to the last item, so with 9 items, 12 checks item 8; the
    // exclusive group then unchecks whichever button was checked before.
    FButtons[std::min(item, count() - 1)]->setChecked(true);
}

} // namespace vidmaro

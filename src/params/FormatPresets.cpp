/*
 * Turns the preset table into a two-level Qt menu and applies the picked format and quality to the
 * parameter window. buildMenu wires each quality action to applyChoice with its two numbers.
 * applyChoice edits a copy of the window's ParamChoices through applyPresetChoice, pushes it back
 * and saves the window's settings, then records the choice and its stream parameters in the shared
 * ProgramValues. reapplyLast replays the stored choice through the same path.
 */
#include "params/FormatPresets.h"

#include "common/ProgramValues.h"
#include "common/PromptService.h"
#include "params/TParam_Form.h"

#include <QAction>
#include <QFont>
#include <QLabel>
#include <QMenu>
#include <QWidget>
#include <QWidgetAction>

namespace vidmaro {

FormatPresets::FormatPresets(AppContext &ctx, TParam_Form &paramForm, QObject *parent)
    : QObject(parent), FCtx(ctx), FParamForm(paramForm)
{
}

void FormatPresets::buildMenu(QMenu *menu)
{
    menu->clear();
    menu->setTitle(presetMenuHeading());
    // Panel headings: a bold label that is no choice of its own.
    auto addHeading = [](QMenu *m, const QString &text) {
        auto *label = new QLabel(text, m);
        QFont f = label->font();
        f.setBold(true);
        label->setFont(f);
        label->setContentsMargins(8, 4, 8, 4);
        auto *h = new QWidgetAction(m);
        h->setText(text);
        h->setDefaultWidget(label);
        m->addAction(h);
        m->addSeparator();
    };
    addHeading(menu, presetMenuHeading());
    for (const PresetEntry &entry : presetEntries()) {
        QMenu *sub = menu->addMenu(entry.caption);
        sub->menuAction()->setProperty("presetFormat", entry.number);
        // A hidden entry is made both invisible and disabled, so it can neither be seen nor
        // triggered.
        sub->menuAction()->setVisible(!entry.hidden);
        sub->menuAction()->setEnabled(!entry.hidden);
        addHeading(sub, entry.heading);
        for (const PresetQuality &q : entry.qualities) {
            QAction *a = sub->addAction(q.title);
            a->setProperty("presetFormat", entry.number);
            a->setProperty("presetSize", q.number);
            a->setVisible(!q.hidden);
            a->setEnabled(!q.hidden);
            // Captured by value, so each action later applies its own pair, e.g. entry 2 with
            // quality 1 calls applyChoice(2, 1).
            const int i = entry.number, n = q.number;
            connect(a, &QAction::triggered, this, [this, i, n] { applyChoice(i, n); });
        }
    }
}

QPoint FormatPresets::menuPosition(const QWidget *mainWindow, const QWidget *formatField)
{
    const QRect frame = mainWindow->frameGeometry();
    const int fieldLeft = formatField ? formatField->mapTo(mainWindow, QPoint(0, 0)).x() : 0;
    // Example: a frame at (100, 50) with height 800 and the field 20 pixels in gives (120, 338).
    return {frame.x() + fieldLeft, frame.y() + frame.height() - 512};
}

bool FormatPresets::applyChoice(int formatIndex, int sizeIndex)
{
    if (!presetChoiceExists(formatIndex, sizeIndex))
        return false;
    ProgramValues &v = FCtx.values;
    const bool tasks = encoderHasTasks && encoderHasTasks();
    // Tested before the new numbers are stored below, so the previous choice is what the new one
    // is compared with.
    if (presetNeedsNote(formatIndex, sizeIndex, v.presetFormatIndex, v.presetSizeIndex, tasks))
        FCtx.prompt.notice(presetNextVideoNote());

    ParamChoices c = FParamForm.choices();
    const PresetOutcome out = applyPresetChoice(c, formatIndex, sizeIndex);
    emit formatTextChanged(out.formatText);
    v.presetFormatIndex = formatIndex;
    v.presetSizeIndex = sizeIndex;
    // setChoices raises no user signals, so formatOrCodecChanged does not run; the text and stream
    // parameters are handled here instead.
    FParamForm.setChoices(c);
    FParamForm.RW_Ini(false);
    v.chosenVideoCodec = out.chosen.videoCodec;
    v.chosenAudioCodec = out.chosen.audioCodec;
    v.chosenFrameSize = out.chosen.frameSize;
    return true;
}

bool FormatPresets::reapplyLast()
{
    const bool applied = applyChoice(FCtx.values.presetFormatIndex, FCtx.values.presetSizeIndex);
    // Runs even when applyChoice returned false, so the window always re-reads its stored position
    // and settings.
    FParamForm.RW_Ini(true);
    return applied;
}

} // namespace vidmaro

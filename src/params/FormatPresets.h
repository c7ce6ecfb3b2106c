#pragma once
// Format presets of the main window: a two-level menu (container format, then quality) whose
// choice sets the output parameter window in one go.
//
// Wiring for the main window:
//   FormatPresets presets(ctx, *ctx.windows.paramForm);
//   presets.encoderHasTasks = [&] { return FFEncoder.TasksCount() > 0; };
//   connect(&presets, &FormatPresets::formatTextChanged, OutFormat_AdvEdit, &QLineEdit::setText);
//   presets.buildMenu(AdvPreviewMenu1);                     // once, after creation
//   Format_BitBtn clicked: AdvPreviewMenu1->popup(FormatPresets::menuPosition(this, OutFormat_AdvEdit));
//   ReapplyLastPreset() (start-up timer): presets.reapplyLast();

#include "common/AppContext.h"
#include "rules/ParamChoices.h"
#include "rules/PresetTable.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>
#include <functional>

class QMenu;
class QWidget;
class TParam_Form;

namespace vidmaro {

// Applies preset choices to the live parameter window and the program-wide values.
class FormatPresets : public QObject {
    Q_OBJECT
public:
    FormatPresets(AppContext &ctx, TParam_Form &paramForm, QObject *parent = nullptr);

    // Whether the encoder still holds tasks of a started conversion; unset counts as none.
    std::function<bool()> encoderHasTasks;

    // Fills `menu` (cleared first) with the heading, the entries and their quality sub-menus;
    // a click on a quality applies it. Actions carry their numbers as properties
    // "presetFormat" and "presetSize".
    void buildMenu(QMenu *menu);

    // Where the menu opens: left = main window left + format field left (in the main window),
    // top = main window top + main window height - 512; screen coordinates.
    static QPoint menuPosition(const QWidget *mainWindow, const QWidget *formatField);

    // Steps of a preset choice: note while tasks are listed, format text, parameter window
    // controls, last choice, parameter window settings written, chosen stream parameters.
    // False (and nothing changed) for a choice that does not exist.
    bool applyChoice(int formatIndex, int sizeIndex);

    // Start-up timer: applies the stored last choice, then the parameter window reads its
    // settings again.
    bool reapplyLast();

signals:
    // The new text of the main window's format field OutFormat_AdvEdit.
    void formatTextChanged(const QString &text);

private:
    AppContext &FCtx;
    TParam_Form &FParamForm;
};

} // namespace vidmaro

/*
 * Copies the edit window's text overlay controls and three stored program values into one
 * TextOverlaySettings, turning the shown display time into microseconds.
 */
#include "mainwindow/TextHook.h"

#include "controls/ColorButton.h"
#include "controls/RadioGroup.h"
#include "editwindow/TfrmOption.h"

#include <QFontComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTimeEdit>

namespace vidmaro {

TextOverlaySettings readTextOverlaySettings(const TfrmOption &form, const ProgramValues &values)
{
    TextOverlaySettings s;
    s.Text = form.My_TextEdit->text();
    s.FontName = form.TextLayer_Font->currentText();
    s.FontSize = form.TextLayer_Fontsize->value();
    s.Style = values.TextStyle;
    s.Color = form.Text_ColorButton->color();
    s.Position = form.TextPosition->itemIndex();
    s.TextPosX = values.TextPosX;
    s.TextPosY = values.TextPosY;
    // A time of day used as a duration: 00:00:05 gives 5000 ms, and times 1000 gives 5000000 µs.
    s.DisplayTime = int64_t(form.TextTime_SpinEdit->time().msecsSinceStartOfDay()) * 1000;
    return s;
}

} // namespace vidmaro

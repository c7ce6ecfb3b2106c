// The edit window's picture settings, text and watermark as a job's value: read from the
// controls, shown in them, and copied to every job of the list.

#include "editwindow/TfrmOption.h"

#include "common/ProgramValues.h"
#include "common/PromptService.h"
#include "controls/ColorButton.h"
#include "controls/RadioGroup.h"
#include "editwindow/TrackChoice.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimeEdit>
#include <QToolButton>

using namespace vidmaro;

// Every control is read back into one job value. The text position and watermark path come from
// the shared program values instead: a drag on the preview sets the position there, and the
// file-name handler sets the path.
JobEffects TfrmOption::CurrentEffects() const
{
    JobEffects e;
    e.vertFlip = chkVertFlip->isChecked();
    e.horiFlip = chkHoriFlip->isChecked();
    e.negate = chkNegate->isChecked();
    e.deinterlace = chkDeinterlace->isChecked();
    e.rotate = chkRotate->isChecked();
    e.rotateText = edtRotate->text();
    e.brightness = chkBrightness->isChecked();
    e.brightnessPos = Bright_AdvTrackBar->value();
    e.saturation = chkSaturation->isChecked();
    e.saturationPos = Sat_AdvTrackBar->value();
    e.hue = chkHue->isChecked();
    e.huePos = Hue_AdvTrackBar->value();
    e.crop = chkCrop->isChecked();
    e.cropTop = edtCropTop->value();
    e.cropBottom = edtCropBottom->value();
    e.cropLeft = edtCropLeft->value();
    e.cropRight = edtCropRight->value();
    e.pad = chkPad->isChecked();
    e.padTop = edtPadTop->value();
    e.padBottom = edtPadBottom->value();
    e.padLeft = edtPadLeft->value();
    e.padRight = edtPadRight->value();
    e.padColor = Color_ComboBox->currentText();

    e.text = VideoOutputHook_CheckBox->isChecked();
    TextOverlaySettings &t = e.textSettings;
    t.Text = My_TextEdit->text();
    t.FontName = TextLayer_Font->currentText();
    t.FontSize = TextLayer_Fontsize->value();
    // From the buttons themselves: TextStyle follows them only through their click handler.
    if (Bold_AdvGlowButton->isChecked())
        t.Style |= TextStyleFlag::Bold;
    if (Italic_AdvGlowButton->isChecked())
        t.Style |= TextStyleFlag::Italic;
    if (Underline_AdvGlowButton->isChecked())
        t.Style |= TextStyleFlag::Underline;
    t.Color = Text_ColorButton->color();
    t.Position = TextPosition->itemIndex();
    t.TextPosX = FCtx.values.TextPosX;
    t.TextPosY = FCtx.values.TextPosY;
    // The time edit gives milliseconds since midnight, and the job stores microseconds. For
    // example, 00:00:05 gives 5000 ms, stored as 5,000,000; ShowEffects divides by 1000 to get it
    // back.
    t.DisplayTime = int64_t(TextTime_SpinEdit->time().msecsSinceStartOfDay()) * 1000;

    e.watermarkPosition = WatermarkPosition->itemIndex();
    e.watermarkFile = Watermark_FileName->text();
    // This path is the name last accepted by Watermark_FileNameChange, and is empty whenever that
    // name was not an existing file.
    e.watermarkPath = FCtx.values.watermarkPath;
    e.untickedTracks = Tracks_Choice->untickedTracks();
    return e;
}

// The job's settings are written into the controls, and the shared text and watermark values are
// overwritten with the job's. Derived states are rebuilt from those controls afterwards: enabled
// fields, labels, the preview and the text layer.
void TfrmOption::ShowEffects(const JobEffects &e)
{
    chkVertFlip->setChecked(e.vertFlip);
    chkHoriFlip->setChecked(e.horiFlip);
    chkNegate->setChecked(e.negate);
    chkDeinterlace->setChecked(e.deinterlace);
    chkRotate->setChecked(e.rotate);
    edtRotate->setText(e.rotateText);
    edtRotate->setEnabled(e.rotate);
    // Each box first (which enables its bar, or sets it to 0), then the bar's position.
    const struct {
        QCheckBox *box;
        QSlider *bar;
        QPushButton *reset;
        bool on;
        int pos;
    } bars[] = {{chkBrightness, Bright_AdvTrackBar, btnBrightness, e.brightness, e.brightnessPos},
                {chkSaturation, Sat_AdvTrackBar, btnSaturation, e.saturation, e.saturationPos},
                {chkHue, Hue_AdvTrackBar, btnHue, e.hue, e.huePos}};
    for (const auto &b : bars) {
        b.box->setChecked(b.on);
        b.bar->setEnabled(b.on);
        b.reset->setEnabled(b.on);
        // When a box is off, its stored position is dropped and the bar shows 0, the same as
        // unticking it by hand.
        b.bar->setValue(b.on ? b.pos : 0);
    }
    chkCrop->setChecked(e.crop);
    edtCropTop->setValue(e.cropTop);
    edtCropBottom->setValue(e.cropBottom);
    edtCropLeft->setValue(e.cropLeft);
    edtCropRight->setValue(e.cropRight);
    // The handler is called directly so the four crop fields are enabled or disabled to match the
    // box. The same is done for padding below.
    chkCropClick();
    chkPad->setChecked(e.pad);
    edtPadTop->setValue(e.padTop);
    edtPadBottom->setValue(e.padBottom);
    edtPadLeft->setValue(e.padLeft);
    edtPadRight->setValue(e.padRight);
    chkPadClick();
    const int colour = Color_ComboBox->findText(e.padColor);
    // A colour name the list does not hold leaves the colour that was selected before.
    if (colour >= 0)
        Color_ComboBox->setCurrentIndex(colour);

    const TextOverlaySettings &t = e.textSettings;
    VideoOutputHook_CheckBox->setChecked(e.text);
    My_TextEdit->setText(t.Text);
    TextLayer_Font->setCurrentFont(QFont(t.FontName));
    TextLayer_Font->setEditText(t.FontName); // the job's name even when the font is missing here
    TextLayer_Fontsize->setValue(t.FontSize);
    Bold_AdvGlowButton->setChecked(t.Style.testFlag(TextStyleFlag::Bold));
    Italic_AdvGlowButton->setChecked(t.Style.testFlag(TextStyleFlag::Italic));
    Underline_AdvGlowButton->setChecked(t.Style.testFlag(TextStyleFlag::Underline));
    Text_ColorButton->setColor(t.Color);
    TextTime_SpinEdit->setTime(QTime::fromMSecsSinceStartOfDay(int(t.DisplayTime / 1000)));
    TextPosition->setItemIndex(t.Position);
    // The position a dragged text layer was given, used again by TextPositionClick when the layer
    // is placed.
    FCtx.values.TextPosX = t.TextPosX;
    FCtx.values.TextPosY = t.TextPosY;

    Watermark_FileName->setText(e.watermarkFile);
    // The picture as the job knew it; a picture gone since then is caught before the run.
    FCtx.values.watermarkPath = e.watermarkPath;
    WatermarkPosition->setItemIndex(e.watermarkPosition);
    Tracks_Choice->setUntickedTracks(e.untickedTracks);

    // This runs only after every control holds the job's value, so the labels and the single
    // preview render show the whole job rather than a half-set state. The text hook comes last
    // because it rebuilds TextStyle from the style buttons set above.
    setTrackBarLabels();
    RefreshPreview();
    VideoOutputHook_CheckBoxClick(); // TextStyle and the text layer
}

void TfrmOption::ApplyAll_ButtonClick()
{
    // Without a link from the main window there is no list to copy to, and nothing happens. The
    // copy is also skipped when the question is declined.
    if (!MainLink.applyEffectsToAll)
        return;
    if (!FCtx.prompt.question(QStringLiteral("Bild-Einstellungen, Text und Wasserzeichen für alle Videos "
                                             "der Liste übernehmen ?"),
                              this))
        return;
    // The settings are read at the moment of the click, so edits made just before the click are
    // included.
    MainLink.applyEffectsToAll(CurrentEffects());
}

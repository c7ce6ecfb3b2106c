// The edit window's picture settings, text and watermark: their handlers and the preview they
// make.

#include "editwindow/TfrmOption.h"

#include "common/ProgramValues.h"
#include "common/PromptService.h"
#include "controls/ColorButton.h"
#include "controls/LayeredPictureView.h"
#include "controls/RadioGroup.h"
#include "helpwindows/TPicture_Form.h"
#include "rules/PictureOps.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>

#include <cmath>

using namespace vidmaro;

// ---------------------------------------------------------------------------------------------
// Preview

void TfrmOption::applyPreviewEffects(bool withRotation)
{
    // The encoder's order: flips, negative, rotation, then hue/saturation/brightness. A newly
    // shown frame is shifted only when needed and not rotated; a recomputation after a setting
    // changed always shifts and rotates.
    pic::PreviewEffects e;
    e.vertFlip = chkVertFlip->isChecked();
    e.horiFlip = chkHoriFlip->isChecked();
    e.negate = chkNegate->isChecked();
    e.rotate = withRotation && chkRotate->isChecked();
    e.rotateDegrees = edtRotate->text().toInt();
    e.shiftAlways = withRotation;
    e.hue = Hue_AdvTrackBar->value();
    e.saturation = Sat_AdvTrackBar->value();
    e.brightness = Bright_AdvTrackBar->value();
    QImage &img = ImageEnView1->bitmap();
    img = pic::applyEffects(img, e);
    ImageEnView1->pictureChanged();
}

void TfrmOption::RefreshPreview()
{
    // The frame as decoded, the settings in the encoder's order, the watermark over them: what
    // the output will show.
    if (!ImageEnView1->hasUndo())
        return;
    ImageEnView1->undo();
    applyPreviewEffects(true);
    const int item = WatermarkPosition->itemIndex();
    if (item > 0 && !FCtx.values.watermarkPath.isEmpty()) {
        const QImage mark(FCtx.values.watermarkPath);
        if (!mark.isNull())
            ImageEnView1->mergeImage(mark,
                                     pic::watermarkPos(item, ImageEnView1->picture().size(), mark.size()));
    }
    ImageEnView1->viewport()->update();
}

bool TfrmOption::CheckWatermarkPicture()
{
    // The picture may have gone since it was chosen or stored.
    Watermark_FileNameChange();
    if (WatermarkPosition->itemIndex() <= 0 || !FCtx.values.watermarkPath.isEmpty())
        return true;
    WatermarkPosition->setItemIndex(0);
    FCtx.prompt.notice(QStringLiteral("Noch kein PNG-Bild für Wasserzeichen ausgewählt !"), this);
    return false;
}

QPointF TfrmOption::PreviewScale() const
{
    // Preview picture pixels per output frame pixel.
    const QSize out = vidmaro::outputFrameSize(GatherOptionSnapshot());
    const QSize picture = ImageEnView1->picture().size();
    if (out.width() <= 0 || out.height() <= 0 || picture.isEmpty())
        return {1.0, 1.0};
    return {double(picture.width()) / out.width(), double(picture.height()) / out.height()};
}


void TfrmOption::setTrackBarLabels()
{
    Bright_Label->setText(QStringLiteral("Helligkeit %1%").arg(Bright_AdvTrackBar->value()));
    Sat_Label->setText(QStringLiteral("Sättigung %1%").arg(Sat_AdvTrackBar->value()));
    Hue_Label->setText(QStringLiteral("Farbton: %1°").arg(Hue_AdvTrackBar->value()));
}

void TfrmOption::Sat_AdvTrackBarChange()
{
    setTrackBarLabels();
    RefreshPreview();
}

static void enableBar(QCheckBox *chk, QSlider *bar, QPushButton *reset)
{
    const bool on = chk->isChecked();
    bar->setEnabled(on);
    reset->setEnabled(on);
    if (!on)
        bar->setValue(0);
}

void TfrmOption::chkBrightnessClick()
{
    enableBar(chkBrightness, Bright_AdvTrackBar, btnBrightness);
}

void TfrmOption::chkSaturationClick()
{
    enableBar(chkSaturation, Sat_AdvTrackBar, btnSaturation);
}

void TfrmOption::chkHueClick()
{
    enableBar(chkHue, Hue_AdvTrackBar, btnHue);
}

void TfrmOption::chkRotateClick()
{
    edtRotate->setEnabled(chkRotate->isChecked());
    Sat_AdvTrackBarChange();
}

void TfrmOption::edtRotateKeyUp()
{
    if (edtRotate->text().isEmpty())
        edtRotate->setText(QStringLiteral("0"));
    Sat_AdvTrackBarChange();
}

void TfrmOption::chkCropClick()
{
    for (QSpinBox *s : {edtCropTop, edtCropBottom, edtCropLeft, edtCropRight})
        s->setEnabled(chkCrop->isChecked());
}

void TfrmOption::chkPadClick()
{
    for (QSpinBox *s : {edtPadTop, edtPadBottom, edtPadLeft, edtPadRight})
        s->setEnabled(chkPad->isChecked());
}

void TfrmOption::Button2Click()
{
    Panel1->setVisible(Panel1->isHidden());
    Panel2->setVisible(Panel1->isHidden());
}

void TfrmOption::VideoOutputHook_CheckBoxClick()
{
    TextStyleSet style;
    if (Bold_AdvGlowButton->isChecked())
        style |= TextStyleFlag::Bold;
    if (Italic_AdvGlowButton->isChecked())
        style |= TextStyleFlag::Italic;
    if (Underline_AdvGlowButton->isChecked())
        style |= TextStyleFlag::Underline;
    FCtx.values.TextStyle = style;
    if (VideoOutputHook_CheckBox->isChecked()) {
        if (ImageEnView1->layerCount() < 2)
            ImageEnView1->addTextLayer();
        ImageEnView1->setLayerText(My_TextEdit->text());
        // The size the text will have in the output frame, scaled to the preview picture.
        ImageEnView1->setLayerFont(
            pic::overlayFont(TextLayer_Font->currentText(), TextLayer_Fontsize->value(),
                             style.testFlag(TextStyleFlag::Bold), style.testFlag(TextStyleFlag::Italic),
                             style.testFlag(TextStyleFlag::Underline), PreviewScale().y()));
        ImageEnView1->setLayerColor(Text_ColorButton->color());
        TextPositionClick();
    } else if (ImageEnView1->layerCount() > 1) {
        ImageEnView1->removeLastLayer();
    }
}

void TfrmOption::TextPositionClick()
{
    if (!ImageEnView1->hasTextLayer())
        return;
    // Placed in the output frame by the text's measured size, as the burnt-in text is, then
    // brought to the preview's scale.
    const QSize out = vidmaro::outputFrameSize(GatherOptionSnapshot());
    const QFont font = pic::overlayFont(TextLayer_Font->currentText(), TextLayer_Fontsize->value(),
                                        Bold_AdvGlowButton->isChecked(), Italic_AdvGlowButton->isChecked(),
                                        Underline_AdvGlowButton->isChecked());
    const QSize frame = out.isEmpty() ? ImageEnView1->picture().size() : out;
    const QPoint p =
        pic::textPlacement(TextPosition->itemIndex(), frame, pic::measuredTextSize(font, My_TextEdit->text()),
                           QPoint(FCtx.values.TextPosX, FCtx.values.TextPosY));
    const QPointF k = PreviewScale();
    ImageEnView1->setLayerPos(QPoint(int(std::lround(p.x() * k.x())), int(std::lround(p.y() * k.y()))));
}

void TfrmOption::ImageEnView1LayerNotify(QPoint pos)
{
    TextPosition->setItemIndex(5);
    // Kept in output frame pixels, where the burnt-in text is placed.
    const QPointF k = PreviewScale();
    FCtx.values.TextPosX = int(std::lround(pos.x() / k.x()));
    FCtx.values.TextPosY = int(std::lround(pos.y() / k.y()));
}

void TfrmOption::Watermark_FileNameChange()
{
    const QString name = Watermark_FileName->text();
    FCtx.values.watermarkPath = (!name.isEmpty() && QFileInfo(name).isFile()) ? name : QString();
}

void TfrmOption::WatermarkPositionClick()
{
    if (WatermarkPosition->itemIndex() > 0 && FCtx.values.watermarkPath.isEmpty()) {
        WatermarkPosition->setItemIndex(0);
        FCtx.prompt.notice(QStringLiteral("Noch kein PNG-Bild für Wasserzeichen ausgewählt !"), this);
    }
    RefreshPreview();
}

void TfrmOption::ImageEnView1DblClick()
{
    if (!FCtx.windows.pictureForm || ImageEnView1->picture().isNull())
        return;
    FCtx.windows.pictureForm->SetPicture(ImageEnView1->picture());
    FCtx.windows.pictureForm->exec();
}

void TfrmOption::Watermark_BrowseClick()
{
    QFileDialog dlg(this, QStringLiteral("Wasserzeichen festlegen"),
                    QFileInfo(Watermark_FileName->text()).path(),
                    QStringLiteral("Bilder (PNG) (*.png *.PNG)"));
    dlg.setDefaultSuffix(QStringLiteral("png"));
    dlg.setFileMode(QFileDialog::ExistingFile);
    if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
        Watermark_FileName->setText(dlg.selectedFiles().first());
}

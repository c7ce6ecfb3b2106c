// The edit window's picture settings, text and watermark: their handlers and the preview they
// make.

#include "editwindow/TfrmOption.h"

#include "common/ProgramValues.h"
#include "common/PromptService.h"
#include "controls/ColorButton.h"
#include "controls/LayeredPictureView.h"
#include "controls/RadioGroup.h"
#include "editwindow/OutputPreview.h"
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
#include <QStringList>
#include <QToolButton>

using namespace vidmaro;

// ---------------------------------------------------------------------------------------------
// Preview

void TfrmOption::RefreshPreview()
{
    // A window prepared without being shown (the add command) makes its preview only when a
    // thumbnail takes it or the window is shown: the same frame goes through the graph once.
    FPreviewPending = !isVisible();
    if (!FPreviewPending)
        makePreview();
}

const QImage &TfrmOption::PreviewPicture()
{
    if (FPreviewPending) {
        FPreviewPending = false;
        makePreview();
    }
    return ImageEnView1->picture();
}

void TfrmOption::makePreview()
{
    if (FDecodedFrame.isNull())
        return;
    if (!FSource || FSource->VideoStreamCount() <= 0) {
        FPreviewError.clear();
        FPreviewMadeFrom.clear();
        showPreviewPicture(FDecodedFrame); // sound only: its own picture
        return;
    }
    OptionSnapshot snap = GatherOptionSnapshot();
    // Only the picture matters here: no file is looked at for the target's name.
    snap.fileExists = [](const QString &) { return false; };
    const preview::Plan plan = preview::planOf(buildOutputOptions(snap).Options, snap.videoRate);
    // The decoded frame is upright already (the decoder turns phone videos as the output does).
    if (plan.error.isEmpty() &&
        (plan.copy || (plan.graph.isEmpty() &&
                       (plan.frameSize.isEmpty() || plan.frameSize == FDecodedFrame.size())))) {
        // The output keeps the picture as it is decoded.
        FPreviewError.clear();
        FPreviewMadeFrom.clear();
        showPreviewPicture(FDecodedFrame);
        return;
    }
    // The frame and everything the graph reads, the watermark's picture included: made from
    // the same, the preview stays as it is.
    const QString madeFrom =
        QStringList{QString::number(FDecodedFrame.cacheKey()),
                    plan.graph,
                    plan.pixFmt,
                    plan.swsFlags,
                    QStringLiteral("%1x%2").arg(plan.frameSize.width()).arg(plan.frameSize.height()),
                    QStringLiteral("%1:%2").arg(snap.sampleAspect.num).arg(snap.sampleAspect.den),
                    QString::number(QFileInfo(snap.watermarkPath).lastModified().toMSecsSinceEpoch())}
            .join(QLatin1Char('|'));
    if (madeFrom == FPreviewMadeFrom && !ImageEnView1->picture().isNull()) {
        showPreviewPicture(QImage());
        return;
    }
    const preview::Result made = preview::render(FDecodedFrame, plan, snap.sampleAspect);
    FPreviewError = made.error;
    if (!made.picture.isNull()) {
        FPreviewMadeFrom = madeFrom;
        showPreviewPicture(made.picture);
        return;
    }
    // At the output's size all the same, so the text still stands where it will.
    FPreviewMadeFrom.clear();
    const QSize out = outputFrameSize(snap);
    showPreviewPicture(out.isEmpty()
                           ? FDecodedFrame
                           : FDecodedFrame.scaled(out, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

void TfrmOption::showPreviewPicture(const QImage &picture)
{
    if (!picture.isNull())
        ImageEnView1->setPicture(picture);
    // The output's size may have changed: the text layer takes its size and place again.
    if (ImageEnView1->hasTextLayer())
        VideoOutputHook_CheckBoxClick();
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
    RefreshPreview();
}

void TfrmOption::chkPadClick()
{
    for (QSpinBox *s : {edtPadTop, edtPadBottom, edtPadLeft, edtPadRight})
        s->setEnabled(chkPad->isChecked());
    RefreshPreview();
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
        // The preview is the output frame: the text at the size it will have there.
        ImageEnView1->setLayerFont(pic::overlayFont(
            TextLayer_Font->currentText(), TextLayer_Fontsize->value(), style.testFlag(TextStyleFlag::Bold),
            style.testFlag(TextStyleFlag::Italic), style.testFlag(TextStyleFlag::Underline)));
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
    // Placed in the preview, which is the output frame, by the rules and the font of the text
    // burnt into the output.
    const QPoint p = pic::textPlacement(TextPosition->itemIndex(), ImageEnView1->picture().size(),
                                        pic::measuredTextSize(ImageEnView1->layerFont(), My_TextEdit->text()),
                                        QPoint(FCtx.values.TextPosX, FCtx.values.TextPosY));
    ImageEnView1->setLayerPos(p);
}

void TfrmOption::ImageEnView1LayerNotify(QPoint pos)
{
    TextPosition->setItemIndex(5);
    // Preview pixels are output frame pixels, where the burnt-in text is placed.
    FCtx.values.TextPosX = pos.x();
    FCtx.values.TextPosY = pos.y();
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

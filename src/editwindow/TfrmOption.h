#pragma once
// Edit window "Video bearbeiten": frame-exact navigation over the main window's decoder, the
// cut list of ranges to keep, and the picture settings and overlays with their preview.
// The named controls are public: the main window and the option builder read them directly.

#include "common/AppContext.h"
#include "editwindow/CutListRules.h"
#include "editwindow/FrameSource.h"
#include "editwindow/NavigationRules.h"

#include "rules/JobEffects.h"
#include "rules/OptionBuilder.h"

#include <QDialog>
#include <cstdint>
#include <functional>
#include <memory>

class BitmapView;
class ColorButton;
class LayeredPictureView;
class QCheckBox;
class QComboBox;
class QFontComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;
class QTableWidget;
class QTimeEdit;
class QTimer;
class QToolButton;
class RadioGroup;
class RangeSlider;
class TFFDecoder;
class ThumbnailStrip;

namespace vidmaro {
struct OpFrmSettings;
class TrackChoice;
}

class TfrmOption : public QDialog {
    Q_OBJECT
public:
    explicit TfrmOption(vidmaro::AppContext &ctx, QWidget *parent = nullptr);
    ~TfrmOption() override;

    void RW_Ini(bool read_ini);

    // Decoder: the main window's, not owned. Attaching prepares navigation over its file.
    TFFDecoder *Decoder() const { return FDecoder; }
    void SetDecoder(TFFDecoder *V);
    // The same over any frame source (used by tests with a scripted source).
    void SetFrameSource(std::shared_ptr<FrameSource> source);
    FrameSource *Source() const { return FSource.get(); }

    // Handlers other windows call directly, and the window system's.
    void FormShow();
    void FormActivate();
    void FormCloseQuery();
    void SelStartEnd_ButtonMouseDown(QObject *Sender);

    // What the option records read from the main window. Start-up connects these to its output
    // folder field, its "Überschreiben" box and its hidden option label; unset ones read as empty.
    struct MainWindowLink {
        std::function<QString()> outputFolder;
        std::function<bool()> overwrite;
        std::function<void(const QString &)> setParamLabel;
        std::function<void(const QString &)> appendParamLabel;
        // "Für alle übernehmen": the settings shown become those of every job of the list.
        std::function<void(const vidmaro::JobEffects &)> applyEffectsToAll;
    };
    MainWindowLink MainLink;

    // The encoder's records for the attached source and the range FStartTime..FEndTime, from the
    // parameter window, this window's settings and the run's copy flags. InputOptions puts its
    // option text into the main window's option label; OutputOptions sets outputfile and appends
    // its option text there.
    // With `effects`, the records are built from that job's picture settings, text and
    // watermark instead of the controls'.
    vidmaro::OptionSnapshot GatherOptionSnapshot() const;
    TInputOptions InputOptions(const vidmaro::JobEffects *effects = nullptr);
    TOutputOptions OutputOptions(const vidmaro::JobEffects *effects = nullptr);

    // The picture settings, text and watermark the controls show (what a job added now gets),
    // and showing a job's in the controls (the preview follows).
    vidmaro::JobEffects CurrentEffects() const;
    void ShowEffects(const vidmaro::JobEffects &e);

    // --- Fields (µs unless said otherwise) ---
    int64_t FDuration = 0;
    int64_t FFirstPTS = vidmaro::nav::kNotSet;
    bool FChanging = false;
    int FVideoStreamIndex = -1;
    int FAudioStreamIndex = -1;
    int64_t FStartTime = vidmaro::nav::kNotSet;
    int64_t FEndTime = vidmaro::nav::kNoValue;
    // Set by a run whose outputs are joined: the frame and sound every part is converted to.
    vidmaro::JoinShape FJoinShape;
    int64_t divposl = 0;
    int64_t divposr = 0;
    int64_t FCurrentPos = 0;
    // "new": set by the main window for a newly added video or a correction.
    bool New = true;
    QString outputfile;
    // Multi-line description of the attached file (also put into the log window).
    QString FileInfoText;

    // --- Navigation state ---
    int FrameCount = 0;
    int64_t CurrentPTS = 0;
    int64_t SelectionStartPTS = 0;
    int64_t SelectionEndPTS = 0;
    int LastLeftPosition = 0;
    int LastRightPosition = 0;
    int KeyFrameInterval = 0;
    double BarPixelsPerFrame = 0;
    bool StepBackward = false;
    int RepeatCountdown = 0;

    // --- Controls: navigation ---
    LayeredPictureView *ImageEnView1;
    RangeSlider *RangeSlider2;
    BitmapView *Show_ImageEnView;
    QPushButton *Back_Button;
    QPushButton *btnNextFrame;
    QPushButton *BigBack_Button;
    QPushButton *BigNext_Button;
    QLineEdit *edtStartTime;
    QLineEdit *edtEndTime;
    QLabel *LFrame_Label;
    QLabel *RFrame_Label;
    QLabel *GesPTS;
    QLabel *Label3;
    QTimer *Timer4;
    // While a thumb is dragged, the frame is decoded once the mouse rests this long (and on
    // release), so a long seek does not run for every pixel of the drag.
    QTimer *FDragTimer;
    static constexpr int kDragRestMs = 120;

    // --- Controls: cut list ---
    QTableWidget *CutList_StringGrid = nullptr;
    QPushButton *SelStartEnd_Button;
    QPushButton *New_Button;
    QPushButton *Delete_Button;
    // The source's sound and subtitle tracks, each ticked while the job keeps it.
    vidmaro::TrackChoice *Tracks_Choice;
    ThumbnailStrip *ImageEnMView1;
    QCheckBox *chkCutClip;
    QPushButton *btnOk;
    QPushButton *btnCancel;
    QPushButton *Button1;

    // --- Controls: picture settings (first panel) ---
    QWidget *Panel1;
    QWidget *Panel2;
    QPushButton *Button2;
    QPushButton *ApplyAll_Button; // "Für alle übernehmen"
    QCheckBox *chkVertFlip;
    QCheckBox *chkHoriFlip;
    QCheckBox *chkNegate;
    QCheckBox *chkDeinterlace;
    QCheckBox *chkRotate;
    QLineEdit *edtRotate;
    QCheckBox *chkBrightness;
    QSlider *Bright_AdvTrackBar;
    QLabel *Bright_Label;
    QPushButton *btnBrightness;
    QCheckBox *chkSaturation;
    QSlider *Sat_AdvTrackBar;
    QLabel *Sat_Label;
    QPushButton *btnSaturation;
    QCheckBox *chkHue;
    QSlider *Hue_AdvTrackBar;
    QLabel *Hue_Label;
    QPushButton *btnHue;
    QCheckBox *chkCrop;
    QSpinBox *edtCropTop;
    QSpinBox *edtCropBottom;
    QSpinBox *edtCropLeft;
    QSpinBox *edtCropRight;
    QCheckBox *chkPad;
    QSpinBox *edtPadTop;
    QSpinBox *edtPadBottom;
    QSpinBox *edtPadLeft;
    QSpinBox *edtPadRight;
    QComboBox *Color_ComboBox;

    // --- Controls: text and watermark (second panel) ---
    QCheckBox *VideoOutputHook_CheckBox;
    QLineEdit *My_TextEdit;
    QFontComboBox *TextLayer_Font;
    QSpinBox *TextLayer_Fontsize;
    QToolButton *Bold_AdvGlowButton;
    QToolButton *Italic_AdvGlowButton;
    QToolButton *Underline_AdvGlowButton;
    ColorButton *Text_ColorButton;
    QTimeEdit *TextTime_SpinEdit;
    RadioGroup *TextPosition;
    QLineEdit *Watermark_FileName;
    QToolButton *Watermark_Browse;
    RadioGroup *WatermarkPosition;

    // --- Handlers (names as the window's events) ---
    void ResetNavigation(bool Reset);
    void SetupNavigation();
    void ShowCurrentFrame();
    void DecodeAndShowNext();
    // True when a frame at or after Target was shown.
    bool SeekAndShow(int64_t Target);
    void RangeSlider2Change();
    void RangeSlider2MouseDown(Qt::MouseButton Button, Qt::MouseButtons Buttons, int X, int Y);
    void RangeSlider2MouseMove(int X, int Y);
    void RangeSlider2MouseUp();
    void btnNextFrameClick();
    void btnNextFrameMouseDown();
    void Back_ButtonMouseDown();
    void StepButtonMouseUp();
    void BigNext_ButtonClick(QObject *Sender);
    void Timer4Timer();
    void FormResize();

    void SelStartEnd_ButtonMouseUp();
    void New_ButtonClick();
    void Delete_ButtonClick();
    void CutList_StringGridClickCell(int ARow, int ACol);
    void CutList_StringGridMouseMove();
    void ImageEnMView1ImageSelect(int idx);
    void btnOkClick();
    void btnCancelClick();
    void Button1Click();
    void CorrectionRebuild();
    void PaintRangeBar();

    void Sat_AdvTrackBarChange();
    void chkBrightnessClick();
    void chkSaturationClick();
    void chkHueClick();
    void chkRotateClick();
    void edtRotateKeyUp();
    void chkCropClick();
    void chkPadClick();
    void Button2Click();
    void VideoOutputHook_CheckBoxClick();
    void TextPositionClick();
    void ImageEnView1LayerNotify(QPoint pos);
    void Watermark_FileNameChange();
    void WatermarkPositionClick();
    void ImageEnView1DblClick();
    void Watermark_BrowseClick();
    void ApplyAll_ButtonClick();

    // Cut list rows as the grid holds them (row 0 = header).
    vidmaro::cut::Rows gridRows() const;
    void setGridRows(const vidmaro::cut::Rows &rows);
    void selectGridRow(int row);
    // Header and one empty row, that row selected: the state for another video.
    void ResetCutList();

    bool settingsRead() const { return FSettingsRead; }

    // The preview made from the frame as decoded the way the output is made (OutputPreview):
    // at the output's frame size, with its filters and watermark; the text layer over it at its
    // place in the output.
    void RefreshPreview();
    // A watermark place whose picture is missing goes back to "ohne" with the message "Noch
    // kein PNG-Bild..."; false then.
    bool CheckWatermarkPicture();
    // The preview's picture (layer 0), made now if it was put off while the window was hidden.
    const QImage &PreviewPicture();
    // The frame as decoded, at the source's size.
    const QImage &DecodedFrame() const { return FDecodedFrame; }
    // Why the last preview could not be made the output's way (it then shows the decoded frame
    // at the output's size); empty when it could.
    const QString &PreviewError() const { return FPreviewError; }

protected:
    void showEvent(QShowEvent *e) override;
    void changeEvent(QEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

public:
    void done(int r) override;

private:
    void buildUi();
    QWidget *buildNavigation();
    QWidget *buildCutList();
    QWidget *buildPanel1();
    QWidget *buildPanel2();
    void connectHandlers();
    void makePreview();
    // Shows the picture (a null one keeps the picture shown) with the text layer over it.
    void showPreviewPicture(const QImage &picture);
    // edtStartTime, edtEndTime, LFrame_Label and RFrame_Label from the selection's time stamps.
    void showSelectionTimes();
    // Label3: the size of the frame as decoded.
    void showPictureSize();
    // Every cut list column as wide as its texts (never below the default width).
    void fitCutListColumns();
    void showFileInfo(const QString &text);
    void showAudioPicture();
    void colourCutListHeader();
    bool seekWithFallback(int64_t target);
    int &activeThumb();
    void setTrackBarLabels();
    vidmaro::OpFrmSettings currentSettings() const;
    void applySettings(const vidmaro::OpFrmSettings &s);

    vidmaro::AppContext &FCtx;
    TFFDecoder *FDecoder = nullptr;
    std::shared_ptr<FrameSource> FSource;
    // What was attached last, to tell whether a new attach is another source.
    QString FLastFileName;
    int64_t FLastDuration = vidmaro::nav::kNoValue;
    int64_t FLastStartTime = vidmaro::nav::kNoValue;
    // The one-time work of the first activation is pending until it has run once.
    bool FOneTimeWorkPending = true;
    // The settings section is only written after it was read in this run.
    bool FSettingsRead = false;
    int FHoverRow = 0;
    // Main thread only, as everything of this window.
    QImage FDecodedFrame;
    QString FPreviewError;
    // What the preview shown was made from: the same frame and settings are not made again (a
    // window being prepared shows the same frame several times).
    QString FPreviewMadeFrom;
    // The preview is to be made when it is next needed (the window was hidden).
    bool FPreviewPending = false;
};

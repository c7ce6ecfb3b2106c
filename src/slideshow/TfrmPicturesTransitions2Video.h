#pragma once
// The slideshow window "Pictures2Video": a list of pictures and an optional sound file become a
// video, every picture held for a set time and joined to the next by a transition effect, from
// black to black. The window owns its encoder and frame input adapter and paints every frame
// on the encoder's request (SlideshowFrameSource); the named controls are public so that tests
// can drive the window as a user would.

#include "common/AppContext.h"
#include "slideshow/SlideshowFrameSource.h"

#include <QStringList>
#include <QWidget>
#include <memory>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class PictureList;
class PreviewWindow;
class RadioGroup;
class TFFEncoder;
class TFrameInputAdapter;
struct TProgressInfo;
struct TTerminateInfo;

class TfrmPicturesTransitions2Video : public QWidget {
    Q_OBJECT
public:
    // FormCreate: the controls, the effect list, the settings of section "PicFrm".
    explicit TfrmPicturesTransitions2Video(vidmaro::AppContext &ctx, QWidget *parent = nullptr);
    ~TfrmPicturesTransitions2Video() override;

    // The three lines the list shows until the first pictures are added.
    static QStringList instructionLines();

    QPushButton *btnOpen = nullptr;
    QPushButton *btnStart = nullptr;
    QPushButton *btnStop = nullptr;
    QPushButton *btnPause = nullptr;
    QPushButton *btnResume = nullptr;
    QCheckBox *chkPreview = nullptr;
    QPushButton *btnPictures = nullptr;
    QPushButton *btnAudio = nullptr;
    QPushButton *Delete = nullptr;
    QPushButton *btnClear = nullptr;
    PictureList *lstPictures = nullptr;
    QCheckBox *chkPictures = nullptr;
    QCheckBox *chkRandomEffect = nullptr;
    QComboBox *cbStyle = nullptr;
    QCheckBox *ContinueEffects = nullptr;
    QDoubleSpinBox *edtPictureDelay = nullptr;
    QDoubleSpinBox *edtTransitionDelay = nullptr;
    QComboBox *cboFrameRate = nullptr;
    QComboBox *cboFrameSize = nullptr;
    RadioGroup *AudioCodec_RadioGroup = nullptr;
    QLineEdit *txtAudio = nullptr;
    QLineEdit *txtOutput = nullptr;
    QLabel *lblStatus = nullptr;
    QPlainTextEdit *moLog = nullptr;

    QFileDialog *OpenDialog1 = nullptr; // pictures
    QFileDialog *OpenDialog2 = nullptr; // audio
    QFileDialog *SaveDialog1 = nullptr; // output file

    // The engine's preview window (shown while encoding with chkPreview checked).
    PreviewWindow *Preview = nullptr;

    // Handlers, named after control and event.
    void btnPicturesClick();
    void btnAudioClick();
    void DeleteClick();
    void btnClearClick();
    void btnOpenClick();
    void btnStartClick();
    void btnStopClick();
    void btnPauseClick();
    void btnResumeClick();
    void chkPreviewClick();
    void edtTransitionDelayChange();
    void FFEncoderProgress(const TProgressInfo &info);
    void FFEncoderTerminate(const TTerminateInfo &info);
    // Pictures from the file manager, appended as the picture dialog's files are.
    void addPictures(const QStringList &files);

    // Section "PicFrm" of the settings file.
    void RW_Ini(bool read_ini);

    // The pictures of the list (the instruction lines are none).
    QStringList pictureFiles() const;
    bool running() const { return FRunning; }
    QString outputFile() const { return FOutputFile; }
    const vidmaro::slideshow::SlideshowFrameSource &frames() const { return FFrames; }
    TFFEncoder &encoder() { return *FFEncoder; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildControls();
    void FormCloseQuery();
    void addLog(const QString &line);
    void addMarked(const QString &line);
    void setRunControls(bool running);
    void updateOpenEnabled();
    void showPreview(bool show);
    bool outputUsable();
    int FIAReadFrame(QImage &canvas);

    vidmaro::AppContext &FCtx;
    std::unique_ptr<TFFEncoder> FFEncoder;
    std::unique_ptr<TFrameInputAdapter> FIA;
    vidmaro::slideshow::SlideshowFrameSource FFrames;
    QString FOutputFile;                  // chosen in the save dialog (stored as SaveFname)
    QString FWrittenFile;                 // the name the engine left the last video's file under
    bool FOverwriteAsked = false;         // the save dialog asked about the current output file
    QString FOpenDir1, FOpenDir2;         // start folders of the two open dialogs
    QString FUsedOpenDir1, FUsedOpenDir2; // folders of their last chosen files (empty: not used)
    QString FSaveDir;
    bool FRunning = false;
    bool FUserStopped = false;
    bool FStopAsked = false;
    bool FRunFailed = false;
    bool FClosed = false;
    bool FChanging = false;
};

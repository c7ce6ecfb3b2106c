/*
 * Builds a slideshow video from a list of pictures, an optional sound file and timing and
 * transition settings, by driving an encoder that pulls its frames from a slideshow frame source.
 * The user adds pictures by dialog or by drop, then picks the output file, which enables Start.
 * btnStartClick checks the settings and the output, configures FFrames, and builds one encoder
 * task whose inputs are the frame adapter and, optionally, the sound. While the run lasts, the
 * encoder asks FIAReadFrame for each frame and reports back through FFEncoderProgress and
 * FFEncoderTerminate, which share the run flags FRunning, FStopAsked, FUserStopped, FRunFailed and
 * FWrittenFile. Settings are read at construction through RW_Ini(true) and written once by
 * FormCloseQuery, which FClosed keeps from running twice.
 */
#include "slideshow/TfrmPicturesTransitions2Video.h"

#include "common/ProgramValues.h"
#include "common/PromptService.h"
#include "common/Settings.h"
#include "controls/DialogFilters.h"
#include "controls/PreviewWindow.h"
#include "controls/RadioGroup.h"
#include "engine/FrameInput.h"
#include "engine/TFFDecoder.h"
#include "engine/TFFEncoder.h"
#include "slideshow/PSEffect.h"
#include "slideshow/PictureList.h"
#include "slideshow/SlideshowRules.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

using namespace vidmaro::slideshow;

namespace {

// Creates a button owned by parent and names it, so it can be found by object name; a tooltip is
// set only when a hint is given.
QPushButton *makeButton(QWidget *parent, const char *name, const QString &caption, const QString &hint = {})
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    if (!hint.isEmpty())
        b->setToolTip(hint);
    return b;
}

// Unlike makeButton, the tooltip is always set, so an empty hint clears it.
QCheckBox *makeCheck(QWidget *parent, const char *name, const QString &caption, const QString &hint,
                     bool checked)
{
    auto *c = new QCheckBox(caption, parent);
    c->setObjectName(QLatin1String(name));
    c->setToolTip(hint);
    c->setChecked(checked);
    return c;
}

// Item n of a choice; a number beyond the last item selects the last, a negative one none.
void selectItem(QComboBox *box, int item)
{
    // With the seven frame rates, a stored 10 selects index 6, the last one; on an empty box,
    // count() - 1 is -1, so any item selects nothing.
    box->setCurrentIndex(item < 0 ? -1 : std::min(item, box->count() - 1));
}

} // namespace

// These texts fill the empty list. pictureFiles drops any line equal to one of them, and
// addPictures and btnPicturesClick recognise them only by the first line.
QStringList TfrmPicturesTransitions2Video::instructionLines()
{
    return {QStringLiteral("1. Add Bilder"), QStringLiteral("2. Video Speichern unter"),
            QStringLiteral("3. Start (mit Anzeige = VideoAnzeige bei encoding aktivieren) ")};
}

// The order matters: buildControls must run first, because Preview has to exist before it is
// handed to the encoder. RW_Ini runs last, so stored values replace the control defaults and the
// default folders.
TfrmPicturesTransitions2Video::TfrmPicturesTransitions2Video(vidmaro::AppContext &ctx, QWidget *parent)
    : QWidget(parent), FCtx(ctx), FFEncoder(std::make_unique<TFFEncoder>()),
      FIA(std::make_unique<TFrameInputAdapter>())
{
    setObjectName(QStringLiteral("frmPicturesTransitions2Video"));
    setWindowTitle(QStringLiteral("Pictures2Video"));
    // Not modal, above the program's other windows; closed means gone.
    setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_DeleteOnClose);
    buildControls();

    // These lambdas capture this; FormCloseQuery clears them before the form goes away.
    FFEncoder->OnProgress = [this](const TProgressInfo &p) { FFEncoderProgress(p); };
    FFEncoder->OnTerminate = [this](const TTerminateInfo &t) { FFEncoderTerminate(t); };
    FFEncoder->SetPreviewSink(Preview);
    FIA->OnReadHeader = [this](TFrameInputAdapter &) { addLog(QStringLiteral("FrameInput read header")); };
    FIA->OnReadClose = [this](TFrameInputAdapter &) { addLog(QStringLiteral("FrameInput read close")); };
    // The frame info is ignored; the encoder gets FIAReadFrame's return value unchanged.
    FIA->OnReadFrame = [this](TFrameInputAdapter &, QImage &canvas, TFrameInfo &) {
        return FIAReadFrame(canvas);
    };
    // The frame source writes every pixel of a frame: no black fill before each one.
    FIA->PaintsWholeCanvas = true;
    // These lambdas read the checkboxes when FFrames calls them, not when the run starts.
    // ContinueEffects and chkPictures stay enabled during a run, so a change takes effect at once.
    FFrames.continueEffects = [this] { return ContinueEffects->isChecked(); };
    FFrames.endWithPictures = [this] { return chkPictures->isChecked(); };
    FFrames.log = [this](const QString &line) { addLog(line); };

    DisableFPUExceptions();
    const QString folder = FCtx.values.programFolder;
    // All three dialogs start in the program folder and the output gets a default bare name;
    // RW_Ini(true) may replace all of these just after.
    FOpenDir1 = FOpenDir2 = FSaveDir = folder;
    FOutputFile = QStringLiteral("Pictures2Video.avi");
    RW_Ini(true);
}

TfrmPicturesTransitions2Video::~TfrmPicturesTransitions2Video()
{
    // Destroyed with its owner without having been closed (the program ends): the close query
    // still stops the run and keeps the settings.
    if (!FClosed)
        FormCloseQuery();
}

// Creates every widget, the layout, the three file dialogs and the preview, then wires the
// signals. At the end only the list, the adding controls and the settings are usable.
void TfrmPicturesTransitions2Video::buildControls()
{
    // Pictures and sound.
    lstPictures = new PictureList(this);
    lstPictures->setObjectName(QStringLiteral("lstPictures"));
    // The instruction lines take up the list until the first picture arrives.
    lstPictures->addItems(instructionLines());
    lstPictures->setToolTip(QStringLiteral("Bilder hierher ziehen oder mit „+AddBilder“ hinzufügen"));
    // A drop is split into pictures and other files. The others are only logged, and the pictures
    // go through addPictures, which refuses them while btnPictures is disabled.
    connect(lstPictures, &PictureList::picturesDropped, this,
            [this](const QStringList &pictures, const QStringList &others) {
                for (const QString &f : others)
                    addLog(QStringLiteral("***Keine Bilddatei (BMP, JPEG, PNG), nicht übernommen: ") + f);
                addPictures(pictures);
            });
    btnPictures = makeButton(this, "btnPictures", QStringLiteral("+AddBilder"),
                             QStringLiteral("Bilder für Video hinzufügen"));
    Delete = makeButton(this, "Delete", QStringLiteral("Löschen"),
                        QStringLiteral("Selektiertes Bild aus Liste löschen."));
    btnClear = makeButton(this, "btnClear", QStringLiteral("Liste Löschen"));
    btnAudio = makeButton(this, "btnAudio", QStringLiteral("+AddAudio"),
                          QStringLiteral("Audio für Video hinzufügen"));
    txtAudio = new QLineEdit(QStringLiteral("-"), this);
    txtAudio->setObjectName(QStringLiteral("txtAudio"));
    txtAudio->setReadOnly(true);

    // Timing and looks.
    edtPictureDelay = new QDoubleSpinBox(this);
    edtPictureDelay->setObjectName(QStringLiteral("edtPictureDelay"));
    // The picture time runs from 1 to 100 s in half-second steps, and the transition time from 0
    // to 100 s. edtTransitionDelayChange keeps the transition within the picture time.
    edtPictureDelay->setRange(1, 100);
    edtPictureDelay->setSingleStep(0.5);
    edtPictureDelay->setDecimals(1);
    edtPictureDelay->setValue(5);
    edtTransitionDelay = new QDoubleSpinBox(this);
    edtTransitionDelay->setObjectName(QStringLiteral("edtTransitionDelay"));
    edtTransitionDelay->setRange(0, 100);
    edtTransitionDelay->setSingleStep(0.5);
    edtTransitionDelay->setDecimals(2);
    edtTransitionDelay->setValue(1);
    cboFrameRate = new QComboBox(this);
    cboFrameRate->setObjectName(QStringLiteral("cboFrameRate"));
    // Editable, so currentText may be a typed value that is not in the list; btnStartClick checks
    // it with frameSettingsProblem before using it.
    cboFrameRate->setEditable(true);
    cboFrameRate->addItems({"30", "25", "15", "10", "05", "2", "1"});
    cboFrameRate->setToolTip(QStringLiteral("Anzahl der Frames pro Sekunde"));
    // Index 3 selects "10" frames per second.
    cboFrameRate->setCurrentIndex(3);
    cboFrameSize = new QComboBox(this);
    cboFrameSize->setObjectName(QStringLiteral("cboFrameSize"));
    cboFrameSize->setEditable(true);
    cboFrameSize->addItems({"320x240", "640x480", "800x600", "1280x720", "1280x960", "1440x1080", "1920x1080",
                            "2560x1440", "2560x1920"});
    cboFrameSize->setToolTip(QStringLiteral("VideoBildGröße"));
    // Index 3 selects "1280x720".
    cboFrameSize->setCurrentIndex(3);
    cbStyle = new QComboBox(this);
    cbStyle->setObjectName(QStringLiteral("cbStyle"));
    cbStyle->setToolTip(QStringLiteral("Einzeleffect für Überblendung wählen"));
    // Item 0 is random choice, and items 1 to EffectCount follow it, so a combo index equals the
    // effect number that btnStartClick passes on as effectItem.
    cbStyle->addItem(QStringLiteral("Zufall"));
    for (int n = 1; n <= PSEffect::EffectCount; ++n)
        cbStyle->addItem(PSEffect::effectName(n));
    // Index 1, the first effect, is the default.
    cbStyle->setCurrentIndex(1);
    cbStyle->setMaxVisibleItems(20);
    chkRandomEffect = makeCheck(this, "chkRandomEffect", QStringLiteral("ÜberblendungsEffekte anwenden"),
                                QStringLiteral("Bildwechsel mit Überblendungs Effekt"), true);
    ContinueEffects =
        makeCheck(this, "ContinueEffects", QStringLiteral("Effect in Reihenfolge fortsetzen"),
                  QStringLiteral("Effecte werde ab dem gewählten Effekt in der Reihenfolge der Liste "
                                 "fortgesetzt"),
                  false);
    chkPictures =
        makeCheck(this, "chkPictures", QStringLiteral("Ende wenn keine Bilder"),
                  QStringLiteral("Video beenden wenn Bilder zu Ende, auch wenn das Video länger ist "), true);
    chkPreview = makeCheck(this, "chkPreview", QStringLiteral("VideoAnzeige bei encoding"),
                           QStringLiteral("Video während des Codierens anzeigen"), true);
    AudioCodec_RadioGroup = new RadioGroup(QStringLiteral(" Audiocodec "),
                                           {QStringLiteral("aac"), QStringLiteral("mp3")}, 2, this);
    AudioCodec_RadioGroup->setObjectName(QStringLiteral("AudioCodec_RadioGroup"));
    AudioCodec_RadioGroup->setToolTip(QStringLiteral("Audiocodec für Ausgabevideo"));
    // Index 0, aac, is the default; btnStartClick treats index 1 as the mp3 choice.
    AudioCodec_RadioGroup->setItemIndex(0);

    // Output and run.
    btnOpen = makeButton(this, "btnOpen", QStringLiteral("VideoSpeichern unter"));
    txtOutput = new QLineEdit(QStringLiteral("-"), this);
    txtOutput->setObjectName(QStringLiteral("txtOutput"));
    txtOutput->setReadOnly(true);
    btnStart = makeButton(this, "btnStart", QStringLiteral("Start"),
                          QStringLiteral("Video aus Bildern erzeugen(SlideShow)"));
    btnStop = makeButton(this, "btnStop", QStringLiteral("Stop"), QStringLiteral("Videoerzeugung beenden"));
    btnPause =
        makeButton(this, "btnPause", QStringLiteral("Pause"), QStringLiteral("Videoerzeugung anhalten"));
    btnResume = makeButton(this, "btnResume", QStringLiteral("Resume"),
                           QStringLiteral("Videoerzeugung fortsetzenanhalten"));
    lblStatus = new QLabel(QStringLiteral("Status"), this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    // The status text can be selected and copied, but not edited.
    lblStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    moLog = new QPlainTextEdit(this);
    moLog->setObjectName(QStringLiteral("moLog"));
    moLog->setReadOnly(true);
    // No wrapping, so each long path or encoder info line stays on one line.
    moLog->setLineWrapMode(QPlainTextEdit::NoWrap);

    // Layout: the list with its buttons on the left, the settings and the run on the right,
    // status and log across the bottom.
    auto *left = new QVBoxLayout;
    left->addWidget(lstPictures, 1);
    auto *listButtons = new QHBoxLayout;
    listButtons->addWidget(btnPictures);
    listButtons->addWidget(Delete);
    listButtons->addWidget(btnClear);
    left->addLayout(listButtons);
    auto *audioRow = new QHBoxLayout;
    audioRow->addWidget(btnAudio);
    audioRow->addWidget(new QLabel(QStringLiteral("AudioDatei:"), this));
    audioRow->addWidget(txtAudio, 1);
    left->addLayout(audioRow);

    auto *settings = new QGroupBox(this);
    auto *form = new QGridLayout(settings);
    int row = 0;
    form->addWidget(new QLabel(QStringLiteral("BildAnzeige (in  Sekunden)"), this), row, 0);
    // row++ runs after the field is placed, so each label and its field share a row; the
    // checkboxes and the effect choice below span both columns.
    form->addWidget(edtPictureDelay, row++, 1);
    form->addWidget(new QLabel(QStringLiteral("Überblendung (in Sekunden)"), this), row, 0);
    form->addWidget(edtTransitionDelay, row++, 1);
    form->addWidget(new QLabel(QStringLiteral("Frames/s"), this), row, 0);
    form->addWidget(cboFrameRate, row++, 1);
    form->addWidget(new QLabel(QStringLiteral("Videogröße"), this), row, 0);
    form->addWidget(cboFrameSize, row++, 1);
    form->addWidget(chkRandomEffect, row++, 0, 1, 2);
    form->addWidget(cbStyle, row++, 0, 1, 2);
    form->addWidget(ContinueEffects, row++, 0, 1, 2);
    form->addWidget(chkPictures, row++, 0, 1, 2);
    form->addWidget(chkPreview, row++, 0, 1, 2);
    form->addWidget(AudioCodec_RadioGroup, row++, 0, 1, 2);

    auto *right = new QVBoxLayout;
    right->addWidget(settings);
    auto *outputRow = new QHBoxLayout;
    outputRow->addWidget(new QLabel(QStringLiteral("AusgabeVideo:"), this));
    outputRow->addWidget(txtOutput, 1);
    right->addWidget(btnOpen);
    right->addLayout(outputRow);
    auto *runButtons = new QHBoxLayout;
    runButtons->addWidget(btnStart);
    runButtons->addWidget(btnStop);
    runButtons->addWidget(btnPause);
    runButtons->addWidget(btnResume);
    right->addLayout(runButtons);
    right->addStretch(1);

    auto *top = new QHBoxLayout;
    top->addLayout(left, 1);
    top->addLayout(right);
    auto *all = new QVBoxLayout(this);
    all->addLayout(top, 3);
    all->addWidget(lblStatus);
    all->addWidget(moLog, 2);
    // Only the start size; RW_Ini may later set the position and height.
    resize(860, 500);

    // Dialogs: Qt's own, whose filters match names whatever their case.
    OpenDialog1 = new QFileDialog(this, QStringLiteral("Bilder für Video hinzufügen"));
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    OpenDialog1->setOption(QFileDialog::DontUseNativeDialog);
    // The picture dialog takes several existing files, the audio dialog one existing file, and the
    // save dialog any name.
    OpenDialog1->setFileMode(QFileDialog::ExistingFiles);
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog1->setNameFilters(vidmaro::qtNameFilters(kPictureFilter));
    OpenDialog2 = new QFileDialog(this, QStringLiteral("Audio für Video hinzufügen"));
    OpenDialog2->setObjectName(QStringLiteral("OpenDialog2"));
    OpenDialog2->setOption(QFileDialog::DontUseNativeDialog);
    OpenDialog2->setFileMode(QFileDialog::ExistingFile);
    OpenDialog2->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog2->setNameFilters(vidmaro::qtNameFilters(kAudioFilter));
    SaveDialog1 = new QFileDialog(this, QStringLiteral("VideoSpeichern unter"));
    SaveDialog1->setObjectName(QStringLiteral("SaveDialog1"));
    SaveDialog1->setOption(QFileDialog::DontUseNativeDialog);
    SaveDialog1->setFileMode(QFileDialog::AnyFile);
    SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog1->setNameFilters(vidmaro::qtNameFilters(kVideoFilter));
    // avi is the default suffix until a filter is picked.
    SaveDialog1->setDefaultSuffix(QStringLiteral("avi"));
    // A name typed without an extension gets the one of the chosen type.
    connect(SaveDialog1, &QFileDialog::filterSelected, this, [this](const QString &filter) {
        // Only a filter whose text contains "*.mp4" gives mp4; every other filter falls back to
        // avi.
        SaveDialog1->setDefaultSuffix(filter.contains(QLatin1String("*.mp4")) ? QStringLiteral("mp4")
                                                                              : QStringLiteral("avi"));
    });

    // Created here so that the constructor can pass it to the encoder as the preview sink.
    Preview = new PreviewWindow(this);
    connect(Preview, &PreviewWindow::closedByUser, this, [this] {
        // Closing the preview by hand means: no preview.
        chkPreview->setChecked(false);
        // setChecked does not emit clicked, so chkPreviewClick does not run; the encoder is told
        // directly instead.
        FFEncoder->PreviewVideo(false);
    });

    connect(btnPictures, &QPushButton::clicked, this, &TfrmPicturesTransitions2Video::btnPicturesClick);
    connect(btnAudio, &QPushButton::clicked, this, &TfrmPicturesTransitions2Video::btnAudioClick);
    connect(Delete, &QPushButton::clicked, this, &TfrmPicturesTransitions2Video::DeleteClick);
    connect(btnClear, &QPushButton::clicked, this, &TfrmPicturesTransitions2Video::btnClearClick);
    connect(btnOpen, &QPushButton::clicked, this, &TfrmPicturesTransitions2Video::btnOpenClick);
    connect(btnStart, &QPushButton::clicked, this, &TfrmPicturesTransitions2Video::btnStartClick);
    connect(btnStop, &QPushButton::clicked, this, &TfrmPicturesTransitions2Video::btnStopClick);
    connect(btnPause, &QPushButton::clicked, this, &TfrmPicturesTransitions2Video::btnPauseClick);
    connect(btnResume, &QPushButton::clicked, this, &TfrmPicturesTransitions2Video::btnResumeClick);
    // clicked rather than toggled, so programmatic setChecked calls, as in RW_Ini and
    // closedByUser, do not reach chkPreviewClick.
    connect(chkPreview, &QCheckBox::clicked, this, &TfrmPicturesTransitions2Video::chkPreviewClick);
    // valueChanged also fires on setValue from code, which is why edtTransitionDelayChange guards
    // itself with FChanging.
    connect(edtTransitionDelay, &QDoubleSpinBox::valueChanged, this,
            &TfrmPicturesTransitions2Video::edtTransitionDelayChange);
    // The rule holds both ways: a shorter picture time shortens a transition that no longer fits.
    connect(edtPictureDelay, &QDoubleSpinBox::valueChanged, this,
            &TfrmPicturesTransitions2Video::edtTransitionDelayChange);

    // Empty state.
    btnOpen->setEnabled(false);
    btnStart->setEnabled(false);
    btnStop->setEnabled(false);
    btnPause->setEnabled(false);
    btnResume->setEnabled(false);
}

// ---- Log ------------------------------------------------------------------------------

void TfrmPicturesTransitions2Video::addLog(const QString &line)
{
    // Not appendPlainText: into an empty memo it would write a first empty line over the
    // memo's own empty line.
    QScrollBar *bar = moLog->verticalScrollBar();
    // The log is scrolled to the new line only if the view was already at the bottom, so reading
    // earlier lines is not disturbed.
    const bool following = bar->value() == bar->maximum();
    QTextCursor cursor(moLog->document());
    cursor.movePosition(QTextCursor::End);
    // An empty first line leaves the document empty, so the anyLine property records that a line
    // was written. Example: addMarked on an empty memo inserts "", sets anyLine, then starts a new
    // block for the text, giving a blank line before it.
    if (!moLog->document()->isEmpty() || moLog->property("anyLine").toBool())
        cursor.insertBlock();
    cursor.insertText(line);
    moLog->setProperty("anyLine", true);
    if (following)
        bar->setValue(bar->maximum());
}

// Sets the line apart with a blank line above and below.
void TfrmPicturesTransitions2Video::addMarked(const QString &line)
{
    addLog(QString());
    addLog(line);
    addLog(QString());
}

// ---- List ------------------------------------------------------------------------------

QStringList TfrmPicturesTransitions2Video::pictureFiles() const
{
    // Every list line except the instruction texts counts as a picture path.
    const QStringList instructions = instructionLines();
    QStringList files;
    for (int i = 0; i < lstPictures->count(); ++i) {
        const QString line = lstPictures->item(i)->text();
        if (!instructions.contains(line))
            files << line;
    }
    return files;
}

// Only ever enables; DeleteClick and btnClearClick do the disabling.
void TfrmPicturesTransitions2Video::updateOpenEnabled()
{
    if (!pictureFiles().isEmpty())
        btnOpen->setEnabled(true);
}

void TfrmPicturesTransitions2Video::addPictures(const QStringList &files)
{
    // btnPictures is disabled during a run by setRunControls, so drops are ignored then.
    if (files.isEmpty() || !btnPictures->isEnabled())
        return;
    // The instruction lines are removed only while the first of them is still at the top.
    if (lstPictures->count() > 0 && lstPictures->item(0)->text() == instructionLines().first())
        lstPictures->clear();
    // Dropped paths are added as given, while btnPicturesClick makes its paths absolute.
    lstPictures->addItems(files);
    updateOpenEnabled();
}

void TfrmPicturesTransitions2Video::btnPicturesClick()
{
    // The instruction lines are cleared before the dialog opens, so a cancelled dialog leaves an
    // empty list.
    if (lstPictures->count() > 0 && lstPictures->item(0)->text() == instructionLines().first())
        lstPictures->clear();
    vidmaro::startOpenDialog(OpenDialog1, FOpenDir1);
    if (OpenDialog1->exec() == QDialog::Accepted) {
        const QStringList files = OpenDialog1->selectedFiles();
        for (const QString &f : files)
            lstPictures->addItem(QFileInfo(f).absoluteFilePath());
        if (!files.isEmpty()) {
            // The folder of the last chosen file becomes the next start folder. FUsedOpenDir1 is
            // what RW_Ini(false) stores, so only a folder used in this session is written.
            FOpenDir1 = FUsedOpenDir1 = QFileInfo(files.last()).absolutePath();
        }
    }
    updateOpenEnabled();
}

void TfrmPicturesTransitions2Video::btnAudioClick()
{
    vidmaro::startOpenDialog(OpenDialog2, FOpenDir2);
    // Only the first selected file is taken, and it replaces any earlier sound file.
    if (OpenDialog2->exec() == QDialog::Accepted && !OpenDialog2->selectedFiles().isEmpty()) {
        const QString file = QFileInfo(OpenDialog2->selectedFiles().first()).absoluteFilePath();
        txtAudio->setText(file);
        FOpenDir2 = FUsedOpenDir2 = QFileInfo(file).absolutePath();
    }
    // Enables Open only if pictures are already listed; a sound file alone is not enough.
    updateOpenEnabled();
}

void TfrmPicturesTransitions2Video::DeleteClick()
{
    // Deletes only when the current row is also selected; takeItem hands over the item, so it is
    // deleted here.
    const int row = lstPictures->currentRow();
    if (row >= 0 && lstPictures->currentItem() && lstPictures->currentItem()->isSelected())
        delete lstPictures->takeItem(row);
    // During a run the buttons are left to setRunControls and FFEncoderTerminate.
    if (pictureFiles().isEmpty() && !FRunning) {
        // Nothing left to make a video of.
        btnOpen->setEnabled(false);
        btnStart->setEnabled(false);
    }
}

void TfrmPicturesTransitions2Video::btnClearClick()
{
    // This also removes the instruction lines, and the sound resets to "-", which btnStartClick
    // reads as no sound.
    lstPictures->clear();
    txtAudio->setText(QStringLiteral("-"));
    btnOpen->setEnabled(false);
    if (!FRunning)
        btnStart->setEnabled(false);
}

// ---- Output file -----------------------------------------------------------------------

void TfrmPicturesTransitions2Video::btnOpenClick()
{
    // The media libraries are loaded on the first Open; if that fails, nothing else happens.
    if (!AVLibLoaded() && !LoadAVLib(FCtx.values.programFolder)) {
        addLog(QStringLiteral("***Media libraries cannot be loaded"));
        return;
    }
    // Only a stored folder that still exists is used as the start folder.
    if (!FSaveDir.isEmpty() && QFileInfo(FSaveDir).isDir())
        SaveDialog1->setDirectory(FSaveDir);
    // The stored name is preselected only when the dialog has no file selected yet, or only a
    // folder, so a choice made earlier in the session stays.
    if (SaveDialog1->selectedFiles().isEmpty() || QFileInfo(SaveDialog1->selectedFiles().first()).isDir())
        SaveDialog1->selectFile(FOutputFile);
    // The type of the stored name is the one offered first.
    const bool mp4 = FOutputFile.endsWith(QLatin1String(".mp4"), Qt::CaseInsensitive);
    // value() gives an empty string for a missing index. Filter 1 is taken to be the mp4 one,
    // matching the suffix logic in filterSelected.
    SaveDialog1->selectNameFilter(SaveDialog1->nameFilters().value(mp4 ? 1 : 0));
    SaveDialog1->setDefaultSuffix(mp4 ? QStringLiteral("mp4") : QStringLiteral("avi"));
    if (SaveDialog1->exec() != QDialog::Accepted || SaveDialog1->selectedFiles().isEmpty())
        return;
    const QString path = QFileInfo(SaveDialog1->selectedFiles().first()).absoluteFilePath();
    // A typed path in a folder that does not exist is refused before it reaches the output field.
    if (!QFileInfo(QFileInfo(path).absolutePath()).isDir()) {
        FCtx.prompt.warning(
            QStringLiteral("Den Ordner „%1“ gibt es nicht.").arg(QFileInfo(path).absolutePath()), this);
        return;
    }
    txtOutput->setText(path);
    FOutputFile = path;
    FOverwriteAsked = true; // Qt's dialog asked before taking an existing file
    FSaveDir = QFileInfo(path).absolutePath();
    // Start is enabled only here and in FFEncoderTerminate, so an output must be chosen before the
    // first run.
    btnStart->setEnabled(true);
    btnStart->setFocus();
}

// Whether the run may write the output file: the folder takes new files, and an existing
// file is only written over after a question (the dialog's, or this one for a later run).
bool TfrmPicturesTransitions2Video::outputUsable()
{
    // The folder must exist and be writable, and an existing file must be writable. Example: for
    // "/x/out.avi" with no folder "/x", the message names "/x"; for a read-only existing file, it
    // names the file.
    const QFileInfo out(FOutputFile);
    const QFileInfo folder(out.absolutePath());
    if (!folder.isDir() || !folder.isWritable() || (out.exists() && !out.isWritable())) {
        const QString text =
            QStringLiteral("In „%1“ kann nicht geschrieben werden. Bitte mit „VideoSpeichern "
                           "unter“ einen anderen Ort wählen.")
                .arg(out.exists() ? out.absoluteFilePath() : folder.absoluteFilePath());
        addMarked(QStringLiteral("***") + text);
        FCtx.prompt.warning(text, this);
        return false;
    }
    // The question comes only for an existing file that the save dialog did not already confirm;
    // because btnStartClick clears FOverwriteAsked, a second run to the same name asks.
    if (out.exists() && !FOverwriteAsked &&
        !FCtx.prompt.question(
            QStringLiteral("Die Datei „%1“ gibt es schon. Überschreiben?").arg(out.absoluteFilePath()), this))
        return false;
    return true;
}

// ---- Run -------------------------------------------------------------------------------

void TfrmPicturesTransitions2Video::btnStartClick()
{
    const QStringList pictures = pictureFiles();
    // Guards against a second start while a run is going.
    if (pictures.isEmpty() || FRunning)
        return;
    const QString rateText = cboFrameRate->currentText().trimmed();
    const QString sizeText = cboFrameSize->currentText().trimmed();
    // Typed texts go into the option texts; only what the encoder can take goes there.
    if (const QString problem = frameSettingsProblem(rateText, sizeText); !problem.isEmpty()) {
        addMarked(QStringLiteral("***") + problem);
        FCtx.prompt.warning(problem, this);
        return;
    }
    if (!outputUsable())
        return;

    // 1 to 4: the frame source.
    const FrameSize size = frameSizeFromText(sizeText);
    const int f = frameRateFromText(rateText);
    SlideshowFrameSource::Settings s;
    s.pictures = pictures;
    s.width = size.width;
    s.height = size.height;
    // The repeat counts come from the frame rate f and the two times in seconds.
    s.pictureRepeats = pictureRepeats(f, edtPictureDelay->value());
    s.effectRepeats = effectRepeats(f, edtTransitionDelay->value());
    s.effectItem = cbStyle->currentIndex();
    s.randomEffect = chkRandomEffect->isChecked();
    // FFrames is started before the encoder task exists, so the first frame request already finds
    // its settings.
    FFrames.start(s);

    // 5 to 7: the task.
    const bool preview = chkPreview->isChecked();
    // The task list is cleared so the run has a single task. The adapter's identity text is its
    // input name, and a negative task index means failure.
    FFEncoder->ClearTasks();
    TInputOptions io;
    io.Options = frameInputOptions(rateText, sizeText, preview);
    const int task = FFEncoder->AddTask(FIA->IdentityText(), io);
    if (task < 0) {
        addMarked(QStringLiteral("***File open error: ") + FFEncoder->LastErrMsg());
        return;
    }
    addLog(QString());
    // Logs the info for input 0, the frame source; the sound, if any, is input 1.
    addLog(FFEncoder->GetFileInfoText(task, 0));
    const QString audio = txtAudio->text();
    // "-" means no sound; a sound path whose file no longer exists is skipped without a message.
    if (audio != QLatin1String("-") && QFileInfo(audio).isFile()) {
        TInputOptions ao;
        ao.Options = audioInputOptions(preview);
        if (FFEncoder->AddInput(task, audio, ao) < 0) {
            addMarked(QStringLiteral("***File open error: ") + FFEncoder->LastErrMsg());
            // The half-built task is removed, so no task is left with its frame input but without
            // its sound.
            FFEncoder->RemoveTask(task);
            return;
        }
        addLog(QString());
        addLog(FFEncoder->GetFileInfoText(task, 1));
    }
    TOutputOptions oo;
    // The first argument is true only when the second radio item, mp3, is chosen.
    oo.Options = outputOptions(AudioCodec_RadioGroup->itemIndex() == 1, rateText, sizeText);
    if (FFEncoder->SetOutput(task, FOutputFile, oo) < 0) {
        FFEncoder->RemoveTask(task);
        addMarked(QStringLiteral("***Cannot do convert, error: ") + FFEncoder->LastErrMsg());
        return;
    }

    // 8: run.
    addMarked(QStringLiteral("***Can do convert."));
    // The run flags are reset before Start, so FFEncoderTerminate and FIAReadFrame only see this
    // run's state.
    FRunning = true;
    FUserStopped = FStopAsked = FRunFailed = false;
    FWrittenFile.clear();
    FOverwriteAsked = false; // a later run of the same name asks first
    setRunControls(true);
    FFEncoder->PreviewVideo(preview);
    showPreview(preview);
    FFEncoder->Start(1);
}

// Locks the inputs that shape the run. The effect choice, ContinueEffects, chkPictures,
// chkPreview, Delete, the frame choices and the codec stay usable. Ending a run does not enable
// Start again; FFEncoderTerminate does that.
void TfrmPicturesTransitions2Video::setRunControls(bool running)
{
    for (QWidget *w : std::initializer_list<QWidget *>{btnOpen, btnPictures, btnClear, btnAudio,
                                                       edtPictureDelay, edtTransitionDelay, chkRandomEffect})
        w->setEnabled(!running);
    lstPictures->acceptsPictures = !running;
    if (running) {
        btnStart->setEnabled(false);
        btnResume->setEnabled(false);
        btnStop->setEnabled(true);
        btnPause->setEnabled(true);
        btnStop->setFocus();
    } else {
        btnStop->setEnabled(false);
        btnPause->setEnabled(false);
        btnResume->setEnabled(false);
    }
}

int TfrmPicturesTransitions2Video::FIAReadFrame(QImage &canvas)
{
    bool stop = false;
    // FStopAsked makes EndInputs happen once per run, even if the source keeps reporting stop on
    // later frames.
    const int r = FFrames.readFrame(canvas, &stop);
    if (stop && !FStopAsked) {
        // The pictures are used up: the encoding ends with them, also when the sound is longer.
        FStopAsked = true;
        FFEncoder->EndInputs();
    }
    return r;
}

void TfrmPicturesTransitions2Video::btnStopClick()
{
    // Disabled at once so only one stop request is sent; FUserStopped selects the "abgebrochen"
    // message in FFEncoderTerminate.
    btnStop->setEnabled(false);
    FUserStopped = true;
    FFEncoder->Stop(true);
}

void TfrmPicturesTransitions2Video::btnPauseClick()
{
    // Pause and Resume switch places, so only the one that applies can be clicked.
    btnPause->setEnabled(false);
    btnResume->setEnabled(true);
    FFEncoder->Pause();
}

void TfrmPicturesTransitions2Video::btnResumeClick()
{
    btnPause->setEnabled(true);
    btnResume->setEnabled(false);
    FFEncoder->Resume();
}

void TfrmPicturesTransitions2Video::chkPreviewClick()
{
    // The encoder is always told. The window is shown only during a run, but hidden at any time.
    FFEncoder->PreviewVideo(chkPreview->isChecked());
    if (FRunning || !chkPreview->isChecked())
        showPreview(chkPreview->isChecked());
}

void TfrmPicturesTransitions2Video::showPreview(bool show)
{
    if (!show) {
        Preview->hide();
        return;
    }
    // Placed only when it first appears, so a preview the user has moved stays where it is.
    // Example: right edge 1700, preview 400 wide, screen right 1919: 1708 + 400 passes the edge,
    // so x becomes 1300 and y moves up by the preview's height from the window's bottom.
    if (!Preview->isVisible()) {
        // Beside this window where the screen has room, else over its lower right part.
        const QRect screen = this->screen() ? this->screen()->availableGeometry() : QRect();
        QPoint at(frameGeometry().right() + 8, y());
        if (!screen.isEmpty() && at.x() + Preview->width() > screen.right())
            at = QPoint(std::max(screen.left(), frameGeometry().right() - Preview->width()),
                        std::max(screen.top(), frameGeometry().bottom() - Preview->height()));
        Preview->move(at);
    }
    Preview->show();
    Preview->raise();
}

void TfrmPicturesTransitions2Video::edtTransitionDelayChange()
{
    // setValue below emits valueChanged again, and RW_Ini sets FChanging while it loads both
    // times; the guard stops the re-entry.
    if (FChanging)
        return;
    const double limited = limitedTransitionTime(edtTransitionDelay->value(), edtPictureDelay->value());
    if (limited != edtTransitionDelay->value()) {
        FChanging = true;
        edtTransitionDelay->setValue(limited);
        FChanging = false;
    }
}

void TfrmPicturesTransitions2Video::FFEncoderProgress(const TProgressInfo &info)
{
    // Called by the encoder through OnProgress until FormCloseQuery clears it.
    lblStatus->setText(progressText(info));
}

void TfrmPicturesTransitions2Video::FFEncoderTerminate(const TTerminateInfo &info)
{
    // A failure is both logged and shown, and FRunFailed suppresses the end-of-run message.
    if (info.Exception) {
        FRunFailed = true;
        addMarked(QStringLiteral("***") + info.ExceptionMsg);
        FCtx.prompt.warning(info.ExceptionMsg, this);
    }
    // Where the video's file is at its end: a stopped one keeps its part under its own name.
    if (info.TaskIndex >= 0 && !info.Exception)
        FWrittenFile = info.OutputFileName;
    // A negative TaskIndex is handled as the end of the whole run: the controls are freed and the
    // result is reported.
    if (info.TaskIndex < 0) {
        FRunning = false;
        setRunControls(false);
        if (!FRunFailed)
            addMarked((FUserStopped
                           ? QStringLiteral("***Videoerzeugung abgebrochen, der Teil bis dahin ist in: ")
                           : QStringLiteral("***Video fertig: ")) +
                      (FWrittenFile.isEmpty() ? FOutputFile : FWrittenFile));
    }
    // Runs on every call, so Start is usable again even after a failed task.
    btnStart->setEnabled(true);
}

// ---- Settings and close ----------------------------------------------------------------

void TfrmPicturesTransitions2Video::RW_Ini(bool read_ini)
{
    // Without a settings file path, nothing is read or written.
    const QString &path = FCtx.values.settingsFile;
    if (path.isEmpty())
        return;
    const QLocale locale;
    // One struct holds the current control values, which serve as defaults when reading and as the
    // content when writing; times are stored as locale number text.
    vidmaro::PicFrmSettings s;
    s.Top = y();
    s.Left = x();
    s.Height = height();
    s.Preview = chkPreview->isChecked();
    s.finNoPic = chkPictures->isChecked();
    s.PicTime = locale.toString(edtPictureDelay->value());
    s.PicTranTime = locale.toString(edtTransitionDelay->value());
    s.RandomEffect = chkRandomEffect->isChecked();
    s.TransEffect = cbStyle->currentIndex();
    s.OutFormat = cboFrameSize->currentIndex();
    s.FrameRate = cboFrameRate->currentIndex();
    if (read_ini) {
        s.OpenDir1 = FOpenDir1;
        s.OpenDir2 = FOpenDir2;
        s.SaveFname = FOutputFile;
        s.SaveDir = FSaveDir;
        // Settings errors are swallowed; what was read is applied, the rest keeps the form's values.
        vidmaro::readSettingsFile(path, s, FCtx.values.programFolder);
        FChanging = true;
        move(s.Left, s.Top);
        // Only the height is restored, never below the layout's minimum; the width stays as it is.
        resize(width(), std::max(s.Height, minimumSizeHint().height()));
        chkPreview->setChecked(s.Preview);
        chkPictures->setChecked(s.finNoPic);
        // An unreadable number keeps the current value, and QDoubleSpinBox clamps a readable one
        // to its range.
        if (const auto v = vidmaro::parseLocaleNumber(s.PicTime, locale))
            edtPictureDelay->setValue(*v);
        if (const auto v = vidmaro::parseLocaleNumber(s.PicTranTime, locale))
            edtTransitionDelay->setValue(*v);
        FChanging = false;
        // Both times are loaded with the guard set, then the transition is limited once against
        // the final picture time.
        edtTransitionDelayChange();
        chkRandomEffect->setChecked(s.RandomEffect);
        selectItem(cbStyle, s.TransEffect);
        selectItem(cboFrameSize, s.OutFormat);
        selectItem(cboFrameRate, s.FrameRate);
        FOpenDir1 = s.OpenDir1;
        FOpenDir2 = s.OpenDir2;
        // An empty stored name falls back to the default name.
        FOutputFile = s.SaveFname.isEmpty() ? QStringLiteral("Pictures2Video.avi") : s.SaveFname;
        FSaveDir = s.SaveDir;
        // A stored bare name lies in the stored folder.
        if (QFileInfo(FOutputFile).isRelative() && !FSaveDir.isEmpty())
            FOutputFile = QDir(FSaveDir).absoluteFilePath(FOutputFile);
    } else {
        // Only the folders used this session are stored, and the save folder is taken from the
        // output path itself.
        s.OpenDir1 = FUsedOpenDir1;
        s.OpenDir2 = FUsedOpenDir2;
        s.SaveFname = FOutputFile;
        s.SaveDir = QFileInfo(FOutputFile).absolutePath();
        vidmaro::writeSettingsFile(path, s);
    }
}

void TfrmPicturesTransitions2Video::FormCloseQuery()
{
    // Set first, so closeEvent and the destructor do not run this again.
    FClosed = true;
    // No late event may reach the closing window.
    FFEncoder->OnProgress = nullptr;
    // The callbacks are dropped before Stop, so stopping cannot call handlers of the closing form.
    FFEncoder->OnTerminate = nullptr;
    FFEncoder->Stop(true);
    FFEncoder->PreviewVideo(false);
    // The sink is taken away because the preview widget is destroyed with this form.
    FFEncoder->SetPreviewSink(nullptr);
    FRunning = false;
    // The settings are written last, after the run has been stopped.
    RW_Ini(false);
}

void TfrmPicturesTransitions2Video::closeEvent(QCloseEvent *event)
{
    if (!FClosed)
        FormCloseQuery();
    Preview->hide();
    // The close is always accepted; WA_DeleteOnClose then deletes the form, and the destructor
    // finds FClosed set.
    event->accept();
}

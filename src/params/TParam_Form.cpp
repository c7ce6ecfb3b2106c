/*
 * Builds the output-parameter dialog and keeps its controls, a settings file and the shared
 * program values in step. choices() reads every control into a ParamChoices and setChoices()
 * writes one back without raising user signals; RW_Ini converts between those choices plus the
 * window position and the settings file. User changes to format, codecs or frame size re-emit the
 * format text and copy the chosen stream parameters into the values, while the speed slider keeps
 * its labels and the speed factor current. The constructor sets defaults first and reads stored
 * settings last, and every close writes them back.
 */
#include "params/TParam_Form.h"

#include "common/ProgramValues.h"
#include "common/PromptService.h"
#include "common/Settings.h"
#include "logwindow/TLogForm.h"
#include "rules/NumberText.h"
#include "params/ParamRadioGroup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QSpinBox>
#include <QThread>
#include <QVBoxLayout>

using vidmaro::ParamChoices;
using vidmaro::ParamRadioGroup;
namespace Items = vidmaro::ParamItems;

namespace {

QComboBox *bitRateBox(const QStringList &items, const QString &text, QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->setEditable(true);
    box->addItems(items);
    // NoInsert keeps typed rates out of the drop-down list while the typed text still counts as
    // currentText.
    box->setInsertPolicy(QComboBox::NoInsert);
    // Set after the items are added, so a given text that is not in the list still shows as the
    // edit text.
    box->setCurrentText(text);
    return box;
}

} // namespace

TParam_Form::TParam_Form(vidmaro::AppContext &ctx, QWidget *parent) : QDialog(parent), FCtx(ctx)
{
    setWindowTitle(QStringLiteral("Video Ausgabeparameter"));

    // choices() stores each group's checked position directly, so reordering an item list changes
    // what stored numbers mean.
    grpFormats = new ParamRadioGroup(QStringLiteral(" Output Formats "), Items::formats(), 8, this);
    grpNorm = new ParamRadioGroup(QStringLiteral(" VCD/DVD "), Items::norms(), 3, this);
    grpAspectRatio = new ParamRadioGroup(QStringLiteral(" Aspect Ratio "), Items::aspectRatios(), 2, this);
    grpFrameRate =
        new ParamRadioGroup(QStringLiteral(" Video Frame Rate (FPS) "), Items::frameRates(), 3, this);
    grpAudioChannels = new ParamRadioGroup(QStringLiteral(" Audio "), Items::audioChannels(), 4, this);
    grpAudioSampleRate =
        new ParamRadioGroup(QStringLiteral(" Audio Sample Rate (Hz) "), Items::sampleRates(), 5, this);
    grpVideoCodec = new ParamRadioGroup(QStringLiteral(" Video Encoder "), Items::videoCodecs(), 5, this);
    grpAudioCodec = new ParamRadioGroup(QStringLiteral(" Audio Encoder "), Items::audioCodecs(), 5, this);
    grpPriority = new ParamRadioGroup(QStringLiteral(" Thread Priorität "), Items::priorities(), 4, this);
    grpAudioTracks = new ParamRadioGroup(QStringLiteral(" Tonspuren "), Items::audioTracks(), 2, this);
    grpAudioTracks->setToolTip(
        QStringLiteral("alle: jede Tonspur der Quelle (z. B. Deutsch und Englisch), soweit das Format "
                       "mehrere aufnimmt; erste: nur die erste"));
    grpSubtitles = new ParamRadioGroup(QStringLiteral(" Untertitel "), Items::subtitles(), 3, this);
    grpSubtitles->setToolTip(
        QStringLiteral("übernehmen: als abschaltbare Spuren, soweit das Format sie aufnimmt; einbrennen: "
                       "der erste Text-Untertitel wird ins Bild geschrieben"));

    auto *frameSizeGroup = new QGroupBox(QStringLiteral(" Video Frame Size "), this);
    cboFrameSize = new QComboBox(frameSizeGroup);
    cboFrameSize->addItems(Items::frameSizes());
    (new QVBoxLayout(frameSizeGroup))->addWidget(cboFrameSize);

    auto *volumeGroup = new QGroupBox(QStringLiteral(" Audio Volume "), this);
    chkAudioVolume = new QCheckBox(QStringLiteral("Volume"), volumeGroup);
    edtAudioVolume = new QLineEdit(QStringLiteral("256"), volumeGroup);
    edtAudioVolume->setToolTip(QStringLiteral("256=normal"));
    // Allows at most nine digits and also an empty text; signs and decimal points cannot be typed.
    edtAudioVolume->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,9}")), edtAudioVolume));
    edtAudioVolume->setEnabled(false);
    edtAudioVolume->setMaximumWidth(80);
    auto *volumeLayout = new QHBoxLayout(volumeGroup);
    volumeLayout->addWidget(chkAudioVolume);
    volumeLayout->addWidget(edtAudioVolume);
    volumeLayout->addStretch();

    auto *bitRateGroup = new QGroupBox(QStringLiteral(" Bit Rate (Kbps) "), this);
    edtVideoBitRate = bitRateBox(Items::videoBitRates(), QStringLiteral("2048"), bitRateGroup);
    edtAudioBitRate = bitRateBox(Items::audioBitRates(), QStringLiteral("128"), bitRateGroup);
    auto *bitRateLayout = new QGridLayout(bitRateGroup);
    bitRateLayout->addWidget(new QLabel(QStringLiteral("Video Bit Rate  "), bitRateGroup), 0, 0);
    bitRateLayout->addWidget(edtVideoBitRate, 0, 1);
    bitRateLayout->addWidget(new QLabel(QStringLiteral("Audio Bit Rate  "), bitRateGroup), 1, 0);
    bitRateLayout->addWidget(edtAudioBitRate, 1, 1);
    bitRateLayout->setColumnStretch(1, 1);

    auto *speedGroup = new QGroupBox(QStringLiteral(" Video Geschwindigkeit "), this);
    Speed_AdvTrackBar = new QSlider(Qt::Horizontal, speedGroup);
    Speed_AdvTrackBar->setRange(vidmaro::SpeedMin, vidmaro::SpeedMax);
    Speed_AdvTrackBar->setPageStep(1);
    Speed_AdvTrackBar->setTickPosition(QSlider::TicksBelow);
    Speed_AdvTrackBar->setTickInterval(1);
    Speed_AdvTrackBar->setToolTip(QStringLiteral("Speed schnell < 0, langsam > 0"));
    // Lets eventFilter see the slider's mouse presses before the slider handles them.
    Speed_AdvTrackBar->installEventFilter(this);
    Speed_ValueLabel = new QLabel(speedGroup);
    Speed_ValueLabel->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("0.88")));
    Speed_ValueLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label1 = new QLabel(speedGroup);
    chkSpeedAudio = new QCheckBox(QStringLiteral("Ton anpassen"), speedGroup);
    chkSpeedAudio->setToolTip(QStringLiteral("Ton mit dem Bild schneller/langsamer, Tonhöhe bleibt"));
    auto *speedLayout = new QGridLayout(speedGroup);
    speedLayout->addWidget(Speed_AdvTrackBar, 0, 0);
    speedLayout->addWidget(Speed_ValueLabel, 0, 1);
    speedLayout->addWidget(chkSpeedAudio, 0, 2);
    speedLayout->addWidget(Label1, 1, 0, 1, 3);

    auto *threadGroup = new QGroupBox(QStringLiteral(" Thread Optionen "), this);
    chkThreadMode = new QCheckBox(QStringLiteral("Thread Modus"), threadGroup);
    chkThreadMode->setChecked(true);
    TaskCount_SpinEdit = new QSpinBox(threadGroup);
    // The upper bound comes later from setProcessorCount; until then the spin box keeps Qt's
    // default maximum.
    TaskCount_SpinEdit->setMinimum(1);
    TaskCount_SpinEdit->setValue(1);
    TaskCount_SpinEdit->setToolTip(
        QStringLiteral("Anzahl gleichzeitig zu bearbeitender Video, CPU abhängig."));
    auto *threadLayout = new QHBoxLayout(threadGroup);
    threadLayout->addWidget(chkThreadMode);
    threadLayout->addStretch();
    threadLayout->addWidget(new QLabel(QStringLiteral("Tasks Anzahl"), threadGroup));
    threadLayout->addWidget(TaskCount_SpinEdit);

    auto *metadataGroup = new QGroupBox(QStringLiteral(" Metadaten "), this);
    chkKeepMetadata = new QCheckBox(QStringLiteral("Metadaten übernehmen"), metadataGroup);
    chkKeepMetadata->setChecked(true);
    chkKeepMetadata->setToolTip(
        QStringLiteral("Aufnahmedatum, Ort, Titel, Sprachen und Kapitel der Quelle bleiben im Ziel erhalten"));
    auto *metadataLayout = new QHBoxLayout(metadataGroup);
    metadataLayout->addWidget(chkKeepMetadata);
    metadataLayout->addStretch();

    Button1 = new QPushButton(QStringLiteral("LogForm"), this);
    Button1->setToolTip(QStringLiteral("Show Logform"));
    // Not auto-default, so Enter in the dialog goes to OK rather than to the log button.
    Button1->setAutoDefault(false);
    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnOk->setDefault(true);

    // Layout: formats across the top; picture, audio and encoder columns below.
    auto *columns = new QGridLayout;
    columns->setHorizontalSpacing(8);
    columns->setVerticalSpacing(6);
    auto *videoColumn = new QVBoxLayout;
    videoColumn->addWidget(grpNorm);
    videoColumn->addWidget(grpAspectRatio);
    videoColumn->addWidget(frameSizeGroup);
    videoColumn->addWidget(grpFrameRate);
    videoColumn->addStretch();
    auto *audioColumn = new QVBoxLayout;
    audioColumn->addWidget(volumeGroup);
    audioColumn->addWidget(grpAudioChannels);
    audioColumn->addWidget(grpAudioSampleRate);
    audioColumn->addWidget(bitRateGroup);
    audioColumn->addWidget(grpAudioTracks);
    audioColumn->addWidget(grpSubtitles);
    audioColumn->addStretch();
    auto *codecColumn = new QVBoxLayout;
    codecColumn->addWidget(grpVideoCodec);
    codecColumn->addWidget(grpAudioCodec);
    codecColumn->addWidget(speedGroup);
    codecColumn->addWidget(threadGroup);
    codecColumn->addWidget(grpPriority);
    codecColumn->addWidget(metadataGroup);
    codecColumn->addStretch();
    columns->addLayout(videoColumn, 0, 0);
    columns->addLayout(audioColumn, 0, 1);
    columns->addLayout(codecColumn, 0, 2);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(Button1);
    buttons->addStretch();
    buttons->addWidget(btnOk);

    auto *main = new QVBoxLayout(this);
    main->addWidget(grpFormats);
    main->addLayout(columns);
    main->addLayout(buttons);

    // Defaults with nothing stored.
    setChoices(ParamChoices());
    // A later settings read moves the window to its stored place.
    move(100, 100);

    // clicked and activated fire only on user action, so setChoices, and with it presets, never
    // reach formatOrCodecChanged through these.
    connect(grpFormats, &ParamRadioGroup::clicked, this, &TParam_Form::formatOrCodecChanged);
    connect(grpVideoCodec, &ParamRadioGroup::clicked, this, &TParam_Form::formatOrCodecChanged);
    connect(grpAudioCodec, &ParamRadioGroup::clicked, this, &TParam_Form::formatOrCodecChanged);
    connect(cboFrameSize, &QComboBox::activated, this, &TParam_Form::formatOrCodecChanged);
    // valueChanged fires for changes made in code too, so setChoices and the right-click reset
    // both refresh the speed labels.
    connect(Speed_AdvTrackBar, &QSlider::valueChanged, this, &TParam_Form::speedChanged);
    // The volume value can only be typed while the volume piece is asked for.
    connect(chkAudioVolume, &QCheckBox::toggled, edtAudioVolume, &QWidget::setEnabled);
    connect(Button1, &QPushButton::clicked, this, &TParam_Form::Button1Click);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);

    setProcessorCount(QThread::idealThreadCount());
    // Read last, so stored settings override the defaults above; with an empty settings path the
    // defaults stay.
    RW_Ini(true);
}

void TParam_Form::setProcessorCount(int count)
{
    // Kept at least 1 so the maximum never falls below the minimum of 1; QSpinBox lowers a current
    // value above the new bound.
    TaskCount_SpinEdit->setMaximum(std::max(1, count));
}

ParamChoices TParam_Form::choices() const
{
    // An unchecked group or an empty frame-size selection gives -1, so a ParamChoices can carry
    // none for any of these fields.
    ParamChoices c;
    c.format = grpFormats->itemIndex();
    c.norm = grpNorm->itemIndex();
    c.aspectRatio = grpAspectRatio->itemIndex();
    c.frameSize = cboFrameSize->currentIndex();
    c.frameRate = grpFrameRate->itemIndex();
    c.volumeChecked = chkAudioVolume->isChecked();
    c.volumeText = edtAudioVolume->text();
    c.audioChannels = grpAudioChannels->itemIndex();
    c.audioSampleRate = grpAudioSampleRate->itemIndex();
    c.videoCodec = grpVideoCodec->itemIndex();
    c.audioCodec = grpAudioCodec->itemIndex();
    c.videoBitRate = edtVideoBitRate->currentText();
    c.audioBitRate = edtAudioBitRate->currentText();
    c.speed = Speed_AdvTrackBar->value();
    c.speedAudio = chkSpeedAudio->isChecked();
    c.keepMetadata = chkKeepMetadata->isChecked();
    c.audioTracks = grpAudioTracks->itemIndex();
    c.subtitles = grpSubtitles->itemIndex();
    c.threadMode = chkThreadMode->isChecked();
    c.taskCount = TaskCount_SpinEdit->value();
    c.priority = grpPriority->itemIndex();
    return c;
}

void TParam_Form::setChoices(const ParamChoices &c)
{
    grpFormats->setItemIndex(c.format);
    grpNorm->setItemIndex(c.norm);
    grpAspectRatio->setItemIndex(c.aspectRatio);
    // Out-of-range frame sizes become -1, leaving the combo box with no selection.
    cboFrameSize->setCurrentIndex(c.frameSize >= 0 && c.frameSize < cboFrameSize->count() ? c.frameSize : -1);
    grpFrameRate->setItemIndex(c.frameRate);
    chkAudioVolume->setChecked(c.volumeChecked);
    edtAudioVolume->setText(c.volumeText);
    grpAudioChannels->setItemIndex(c.audioChannels);
    grpAudioSampleRate->setItemIndex(c.audioSampleRate);
    grpVideoCodec->setItemIndex(c.videoCodec);
    grpAudioCodec->setItemIndex(c.audioCodec);
    // On the editable bit-rate boxes this sets the edit text, so a rate missing from the list is
    // kept as given.
    edtVideoBitRate->setCurrentText(c.videoBitRate);
    edtAudioBitRate->setCurrentText(c.audioBitRate);
    // The slider clamps to SpeedMin..SpeedMax and the value is read back, so a stored speed beyond
    // SpeedMax shows as SpeedMax in the labels.
    Speed_AdvTrackBar->setValue(c.speed);
    speedChanged(Speed_AdvTrackBar->value()); // also when the value did not move
    chkSpeedAudio->setChecked(c.speedAudio);
    chkKeepMetadata->setChecked(c.keepMetadata);
    grpAudioTracks->setItemIndex(c.audioTracks);
    grpSubtitles->setItemIndex(c.subtitles);
    chkThreadMode->setChecked(c.threadMode);
    // The spin box clamps this to 1 up to its current maximum.
    TaskCount_SpinEdit->setValue(c.taskCount);
    grpPriority->setItemIndex(c.priority);
}

void TParam_Form::formatOrCodecChanged()
{
    // Only the user's changes reach the format field; a preset writes its own text.
    if (isVisible())
        emit formatTextChanged(vidmaro::paramFormatText(choices()));
    storeChosenStreamParams();
}

void TParam_Form::storeChosenStreamParams()
{
    // Derived from the controls as they are now, so it must run after the controls were set in
    // code, as RW_Ini does.
    const vidmaro::ChosenStreamParams chosen = vidmaro::chosenStreamParams(choices());
    FCtx.values.chosenVideoCodec = chosen.videoCodec;
    FCtx.values.chosenAudioCodec = chosen.audioCodec;
    FCtx.values.chosenFrameSize = chosen.frameSize;
}

void TParam_Form::speedChanged(int position)
{
    // Formatted once and shared by the value label and the program values, so both hold the same
    // text.
    const QString factor = vidmaro::numberText(vidmaro::shownSpeedFactor(position));
    Speed_ValueLabel->setText(factor);
    Label1->setText(vidmaro::speedText(position));
    // At most 255 characters are kept.
    FCtx.values.speedFactor = factor.left(255);
}

bool TParam_Form::eventFilter(QObject *watched, QEvent *event)
{
    // A right click on the speed bar puts it back to the original speed.
    if (watched == Speed_AdvTrackBar && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent *>(event)->button() == Qt::RightButton) {
        // Emits valueChanged only if the position was not already 0; speedChanged then refreshes
        // the labels.
        Speed_AdvTrackBar->setValue(0);
        // Returning true consumes the press, so the slider does not handle it as well.
        return true;
    }
    // All other events and watched objects go to the base filter unchanged.
    return QDialog::eventFilter(watched, event);
}

void TParam_Form::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // FNew is read from the settings file by RW_Ini and saved again on close, so once cleared here
    // the notice stays away in later runs that read that file.
    if (FNew) {
        FNew = false;
        FCtx.prompt.notice(
            QStringLiteral(
                "Die Einstellungen in diesen Formular sind für erfahrene Video Bearbeiter vorgesehen !\n"
                "Für einfaches konvertieren/verbinden reicht es, das Videoformat im Hauptformular "
                "auszuwählen."),
            this);
    }
}

void TParam_Form::done(int result)
{
    // OK, Escape and the close box all end here.
    RW_Ini(false);
    // The result is not checked, so settings are written whichever way the dialog closes, a
    // rejected one included.
    QDialog::done(result);
}

void TParam_Form::Button1Click()
{
    // Does nothing when no log window is registered; otherwise it shows that window modally and
    // returns once it closes.
    if (FCtx.windows.logForm)
        FCtx.windows.logForm->exec();
}

void TParam_Form::RW_Ini(bool read_ini)
{
    // Settings errors are swallowed: a missing file gives the defaults, an unwritable one
    // stays as it was.
    const QString &path = FCtx.values.settingsFile;
    // With no settings path nothing is read or written, so the window keeps its defaults.
    if (path.isEmpty())
        return;
    if (read_ini) {
        // Keys that cannot be read keep what the window already has.
        vidmaro::ParamFrmSettings s = vidmaro::settingsFromChoices(choices(), y(), x(), FNew);
        vidmaro::readSettingsFile(path, s, FCtx.values.programFolder);
        // The stored position and first-show flag are taken over before the choices.
        move(s.Left, s.Top);
        FNew = s.New;
        setChoices(vidmaro::choicesFromSettings(s, choices()));
        // setChoices raises no user signals, so the stream parameters are copied to the program
        // values here.
        storeChosenStreamParams();
    } else {
        // Writes the controls, the position and FNew together; reapplyLast reads these back
        // straight after applying its preset.
        vidmaro::writeSettingsFile(path, vidmaro::settingsFromChoices(choices(), y(), x(), FNew));
    }
}

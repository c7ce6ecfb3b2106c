#pragma once
// Output parameter window: every choice about the output that is not tied to one video. Its
// controls are the output settings; other windows read them directly or through choices().

#include "common/AppContext.h"
#include "rules/ParamChoices.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;

namespace vidmaro {
class ParamRadioGroup;
}

class TParam_Form : public QDialog {
    Q_OBJECT
public:
    explicit TParam_Form(vidmaro::AppContext &ctx, QWidget *parent = nullptr);

    // Reads (true) or writes (false) section "ParamFrm" of the settings file.
    void RW_Ini(bool read_ini);

    // All choices at once, for the option builder and the format presets.
    vidmaro::ParamChoices choices() const;
    // Sets the controls without treating it as the user's change: no format text is sent and
    // the chosen stream parameters are left to the caller.
    void setChoices(const vidmaro::ParamChoices &c);

    // Maximum of TaskCount_SpinEdit; the constructor uses the machine's processor count.
    void setProcessorCount(int count);

    // The "new" setting: the first-time note is still to be shown.
    bool isNew() const { return FNew; }

    vidmaro::ParamRadioGroup *grpFormats;
    vidmaro::ParamRadioGroup *grpNorm;
    vidmaro::ParamRadioGroup *grpAspectRatio;
    QComboBox *cboFrameSize;
    vidmaro::ParamRadioGroup *grpFrameRate;
    QCheckBox *chkAudioVolume;
    QLineEdit *edtAudioVolume;
    vidmaro::ParamRadioGroup *grpAudioChannels;
    vidmaro::ParamRadioGroup *grpAudioSampleRate;
    vidmaro::ParamRadioGroup *grpVideoCodec;
    vidmaro::ParamRadioGroup *grpAudioCodec;
    QComboBox *edtVideoBitRate;
    QComboBox *edtAudioBitRate;
    QSlider *Speed_AdvTrackBar;
    QLabel *Speed_ValueLabel; // the track bar's own value label: the factor text
    QLabel *Label1;
    QCheckBox *chkSpeedAudio; // "Ton anpassen": the sound follows the speed
    QCheckBox *chkKeepMetadata; // "Metadaten übernehmen": tags, recording date and chapters stay
    vidmaro::ParamRadioGroup *grpAudioTracks; // "Tonspuren": erste / alle
    vidmaro::ParamRadioGroup *grpSubtitles;   // "Untertitel": ohne / übernehmen / einbrennen
    QCheckBox *chkThreadMode;
    QSpinBox *TaskCount_SpinEdit;
    vidmaro::ParamRadioGroup *grpPriority;
    QPushButton *Button1;
    QPushButton *btnOk;

signals:
    // The user changed format, frame size or an encoder while the window is visible: the new
    // text of the main window's format field ("lt. Einstellungs Formular = ...").
    void formatTextChanged(const QString &text);

public slots:
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void formatOrCodecChanged();
    void storeChosenStreamParams();
    void speedChanged(int position);
    void Button1Click();

    vidmaro::AppContext &FCtx;
    bool FNew = true;
};

// The play command and the player's events: a video plays in the panel over the job grid.

#include "controls/VideoSurface.h"
#include "controls/DialogFilters.h"
#include "mainwindow/JobTexts.h"
#include "mainwindow/TfrmConverter.h"
#include "params/TParam_Form.h"

#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QToolButton>
#include <QTreeWidget>

using namespace vidmaro;

namespace {

const QString kWaitingCaption = QStringLiteral("waiting it's playing now...");

} // namespace

void TfrmConverter::Play_ButtonxClick()
{
    // 1. The panel over the grid; the task list and the update memo out of the way.
    const bool taskListShown = !lvfiles->isHidden();
    const bool memoShown = !Memo1->isHidden();
    Play_Panel->show();
    lvfiles->hide();
    Memo1->hide();

    // 2. Libraries.
    if (!FFPlayer.AVLibLoaded() && !FFPlayer.LoadAVLib(FCtx.values.programFolder)) {
        Play_Panel->setCaption(FFPlayer.LastErrMsg());
        return;
    }

    // 3. One existing file.
    Opendialog1->setFileMode(QFileDialog::ExistingFile);
    Opendialog1->setAcceptMode(QFileDialog::AcceptOpen);
    Opendialog1->setOption(QFileDialog::ReadOnly, false);
    Opendialog1->setSizeGripEnabled(true);

    // 4. The dialog, unless the file was handed over.
    if (!FPlaying) {
        startOpenDialog(Opendialog1, FLastOpenDir1);
        if (Opendialog1->exec() != QDialog::Accepted) {
            // Everything as it was.
            Play_Panel->hide();
            lvfiles->setVisible(taskListShown);
            Memo1->setVisible(memoShown);
            return;
        }
        FPlayFiles = Opendialog1->selectedFiles();
        if (!FPlayFiles.isEmpty())
            FLastOpenDir1 = QFileInfo(FPlayFiles.first()).absolutePath();
    }

    // 5. Play.
    const TParam_Form *param = FCtx.windows.paramForm;
    const bool threadMode = param && param->chkThreadMode->isChecked();
    for (const QString &file : FPlayFiles) {
        // "Konvertieren" comes back as it was: a list that could be converted before playing an
        // output can still be converted after it.
        if (!FPlayerStarted)
            FStartEnabledBeforePlay = Start_AdvGlowButton->isEnabled();
        FPlayerStarted = true;
        FPlaying = true;
        Stop_AdvGlowButton->setEnabled(true);
        Videos_nur_Verbinden1->setEnabled(false);
        Add_AdvGlowButton->setEnabled(false);
        Play_AdvGlowButton->setEnabled(false);
        // The menu entry is the same command; a second start would only restart the video.
        VideoAnzeigen1->setEnabled(false);
        VideosKonvertieren1->setEnabled(false);
        Start_AdvGlowButton->setEnabled(false);
        Start1->setEnabled(false);
        Pause_AdvGlowButton->setEnabled(threadMode);
        Resume_AdvGlowButton->setEnabled(false);

        Play_Panel->setCaption(kWaitingCaption);
        Play_Panel->clearFrame();
        Play_Panel->show();
        FFPlayer.AudioDevice = QString();
        FFPlayer.TryOpen(file, Play_Panel, false);
    }
}

void TfrmConverter::PlayFileInPanel(const QString &file)
{
    // As the fast join hands it over: the flag set, the file as the dialog's single choice.
    FPlayFiles = QStringList{file};
    FPlaying = true;
    Play_ButtonxClick();
}

void TfrmConverter::stopPlayback()
{
    Stop_AdvGlowButton->setEnabled(false);
    Videos_nur_Verbinden1->setEnabled(true);
    Add_AdvGlowButton->setEnabled(true);
    Play_AdvGlowButton->setEnabled(true);
    VideoAnzeigen1->setEnabled(true);
    VideosKonvertieren1->setEnabled(true);
    // Nothing left to pause or resume.
    Pause_AdvGlowButton->setEnabled(false);
    Resume_AdvGlowButton->setEnabled(false);
    Start_AdvGlowButton->setEnabled(FStartEnabledBeforePlay);
    Start1->setEnabled(FStartEnabledBeforePlay);
    FPlayerStarted = false;
    FFPlayer.Stop(true);
    FPlaying = false;
    Play_Panel->repaint();
    Play_Panel->hide();
    Memo1->show();
    ProgressBar1->setValue(0);
}

void TfrmConverter::shutDownPlayer()
{
    FFPlayer.OnFileOpen = nullptr;
    FFPlayer.OnOpenFailed = nullptr;
    FFPlayer.OnPosition = nullptr;
    FFPlayer.OnState = nullptr;
    FFPlayer.Stop(true);
}

void TfrmConverter::FFPlayerFileOpen(TFFPlayer *Sender, int64_t ADuration, int AFrameWidth, int AFrameHeight,
                                     int &AScreenWidth, int &AScreenHeight)
{
    Q_UNUSED(Sender);
    Q_UNUSED(AFrameWidth);
    Q_UNUSED(AFrameHeight);
    Q_UNUSED(AScreenWidth);
    Q_UNUSED(AScreenHeight);
    FPlayDuration = ADuration;
}

void TfrmConverter::FFPlayerOpenFailed(TFFPlayer *Sender)
{
    // The panel says why instead of waiting for ever; "Stop" brings the window back.
    Play_Panel->setCaption(Sender->LastErrMsg());
    WriteLog(QString());
    WriteLog(QStringLiteral("***Play error: ") + Sender->LastErrMsg());
    WriteLog(QString());
}

void TfrmConverter::FFPlayerPosition(TFFPlayer *Sender, int64_t APTS)
{
    Q_UNUSED(Sender);
    lblStatus->setText(QStringLiteral("VideoTime: ") + durationText(APTS) + QStringLiteral("  von  ") +
                       durationText(FPlayDuration));
    if (FPlayDuration != 0)
        ProgressBar1->setValue(int(std::clamp<int64_t>(APTS * 100 / FPlayDuration, 0, 100)));
    // At the end the window goes back to the state "Stop" gives, so no later "Stop" takes the
    // encoder's way and leaves the commands disabled.
    if (FPlaying && ProgressBar1->value() == 100)
        stopPlayback();
}

void TfrmConverter::FFPlayerState(TFFPlayer *Sender, TPlayState APlayState)
{
    Q_UNUSED(Sender);
    switch (APlayState) {
    case psStop:
        FPlaying = false;
        ProgressBar1->setValue(0);
        Add_AdvGlowButton->setEnabled(true);
        break;
    case psEnd:
        if (FPlaying)
            stopPlayback();
        break;
    default:
        break;
    }
}

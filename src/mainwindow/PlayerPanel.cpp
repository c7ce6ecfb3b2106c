// The play command and the player's events: a video plays in the panel over the job grid.
//
// The player and a run do not share Stop, "||" and ">>": while a run goes on the buttons are the
// run's, and no video is played (the panel would cover the run's progress, and the playback
// could neither be stopped nor paused). FPlaying says the buttons are the player's; it is set by
// the play command and cleared by stopPlayback, which the end of the playback, "Stop" and the
// player's own stop all go through. Main thread only.

#include "common/PromptService.h"
#include "controls/DialogFilters.h"
#include "controls/VideoSurface.h"
#include "mainwindow/JobTexts.h"
#include "mainwindow/RunRules.h"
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
    if (FRunActive) {
        // A caller that set the flag to hand a file over gets it back cleared.
        FPlaying = false;
        FCtx.prompt.notice(playDuringRunMessage(), this);
        return;
    }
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
    if (FRunActive) {
        FCtx.prompt.notice(playDuringRunMessage(), this);
        return;
    }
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
    FFPlayer.Stop(true);
    FPlaying = false;
    // From the list as it is now: it may have been cleared meanwhile (the fast join clears it
    // while its video plays).
    setStartFromList();
    Play_Panel->repaint();
    Play_Panel->hide();
    Memo1->show();
    ProgressBar1->setValue(0);
    // Nothing plays: no time of a video that is gone.
    lblStatus->setText(QStringLiteral("VideoTime:"));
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
    if (!FPlaying)
        return;
    // A file that names no duration gets no "von".
    lblStatus->setText(QStringLiteral("VideoTime: ") + durationText(APTS) +
                       (FPlayDuration > 0 ? QStringLiteral("  von  ") + durationText(FPlayDuration) : QString()));
    if (FPlayDuration > 0)
        ProgressBar1->setValue(int(std::clamp<int64_t>(APTS * 100 / FPlayDuration, 0, 100)));
    // The playback ends where the player says it ends (psEnd): a container may name a duration
    // shorter than its streams, or none at all.
}

void TfrmConverter::FFPlayerState(TFFPlayer *Sender, TPlayState APlayState)
{
    Q_UNUSED(Sender);
    switch (APlayState) {
    case psStop:
        // Only a playback the window still shows: the stop that stopPlayback asked for arrives
        // afterwards, maybe during a run that has started since, whose bar and buttons it must
        // leave alone.
        if (FPlaying && !FFPlayer.IsPlaying())
            stopPlayback();
        break;
    case psEnd:
        if (FPlaying)
            stopPlayback();
        break;
    default:
        break;
    }
}

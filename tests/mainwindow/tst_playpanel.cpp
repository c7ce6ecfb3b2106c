// The play command through the real main window: the dialog and its cancelling, the time text
// and progress of a 90-second video, "||" and ">>" with and without thread mode, the fast join's
// way in without a dialog, the end of playback (where the player ends, whatever the container
// says), the joined video of a run, a file that cannot be played, and closing the window while a
// video plays. The player runs on a clock the test moves, without sound device.

#include "ScriptedPrompt.h"
#include "TestMedia.h"
#include "controls/VideoSurface.h"
#include "helper_jobs.h"
#include "helper_player.h"
#include "mainwindow/TfrmConverter.h"
#include "params/TParam_Form.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

namespace {

// 90 s at one picture a second, tiny.
QString ninetySeconds()
{
    return testmedia::fixture(
        QStringLiteral("play_90s.mp4"),
        {"-f", "lavfi", "-i", "testsrc2=size=32x32:rate=1:duration=90", "-c:v", "mpeg4"});
}
// 1 s at 10 pictures a second with sound.
QString shortClip()
{
    return testmedia::fixture(QStringLiteral("play_short.mp4"),
                              {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10:duration=1", "-f", "lavfi",
                               "-i", "sine=duration=1", "-c:v", "mpeg4", "-c:a", "aac", "-shortest"});
}

struct PlayProgram : jobtest::Program {
    TManualPlayClock clock;
    PlayProgram()
    {
        jobtest::setThreadMode(*startup, false, 2);
        w->FFPlayer.SetClock(&clock);
        w->FFPlayer.AudioOutputFactory = [] { return std::make_unique<playertest::NoSoundDevice>(); };
    }
    // Moves the clock whenever the player waits for it, until done() holds (the wall-time limit
    // only keeps a hung player from hanging the test).
    bool runUntil(const std::function<bool()> &done, int64_t step = 10000)
    {
        QElapsedTimer guard;
        guard.start();
        while (guard.elapsed() < 30000) {
            QCoreApplication::processEvents();
            if (done())
                return true;
            if (clock.Waiters() > 0)
                clock.Advance(step);
            QThread::usleep(200);
        }
        return false;
    }
    // Starts "Play Video" and picks file in its dialog (or cancels it for an empty name).
    void pressPlay(const QString &file, bool *dialogShown = nullptr)
    {
        QFileDialog *dialog = w->Opendialog1;
        QTimer::singleShot(0, dialog, [dialog, file, dialogShown] {
            if (dialogShown)
                *dialogShown = dialog->isVisible();
            if (file.isEmpty()) {
                dialog->reject();
                return;
            }
            // Typed in as a user would (the dialog opens with no file chosen).
            dialog->setDirectory(QFileInfo(file).absolutePath());
            if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                name->setText(QFileInfo(file).fileName());
            static_cast<QDialog *>(dialog)->accept();
        });
        w->Play_AdvGlowButton->click();
    }
};

// The buttons and menus of a playing window, and of an idle one.
void checkPlayingStates(TfrmConverter *w, bool threadMode)
{
    QVERIFY(w->FPlaying);
    QVERIFY(w->Play_Panel->isVisibleTo(w));
    QVERIFY(!w->Memo1->isVisibleTo(w));
    QVERIFY(w->Stop_AdvGlowButton->isEnabled());
    QVERIFY(!w->Videos_nur_Verbinden1->isEnabled());
    QVERIFY(!w->Add_AdvGlowButton->isEnabled());
    QVERIFY(!w->Play_AdvGlowButton->isEnabled());
    QVERIFY(!w->VideosKonvertieren1->isEnabled());
    QVERIFY(!w->Start_AdvGlowButton->isEnabled());
    QVERIFY(!w->Start1->isEnabled());
    QCOMPARE(w->Pause_AdvGlowButton->isEnabled(), threadMode);
}
void checkIdleStates(TfrmConverter *w)
{
    QVERIFY(!w->FPlaying);
    QVERIFY(!w->Play_Panel->isVisibleTo(w));
    QVERIFY(w->Memo1->isVisibleTo(w));
    QVERIFY(!w->Stop_AdvGlowButton->isEnabled());
    QVERIFY(!w->Pause_AdvGlowButton->isEnabled());
    QVERIFY(!w->Resume_AdvGlowButton->isEnabled());
    QVERIFY(w->Videos_nur_Verbinden1->isEnabled());
    QVERIFY(w->Add_AdvGlowButton->isEnabled());
    QVERIFY(w->Play_AdvGlowButton->isEnabled());
    QVERIFY(w->VideoAnzeigen1->isEnabled());
    QVERIFY(w->VideosKonvertieren1->isEnabled());
    QCOMPARE(w->ProgressBar1->value(), 0);
    QCOMPARE(w->FFPlayer.RunningThreads(), 0);
    // No time of a video that is not playing.
    QCOMPARE(w->lblStatus->text(), QStringLiteral("VideoTime:"));
}

} // namespace

class TestPlayPanel : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(!ninetySeconds().isEmpty());
        QVERIFY(!shortClip().isEmpty());
    }

    // In the middle of a 90-second video: "VideoTime: 00:00:45  von  00:01:30" and 50 %; Stop
    // brings the window back to idle.
    void ninetySecondVideo()
    {
        PlayProgram p;
        TfrmConverter *w = p.w;
        bool dialogShown = false;
        p.pressPlay(ninetySeconds(), &dialogShown);
        QVERIFY(dialogShown);
        checkPlayingStates(w, false);
        QCOMPARE(w->FPlayDuration, int64_t(90000000));
        QVERIFY(p.runUntil(
            [w] { return w->lblStatus->text().contains(QLatin1String("VideoTime: 00:00:45")); }, 100000));
        QCOMPARE(w->lblStatus->text(), QStringLiteral("VideoTime: 00:00:45  von  00:01:30"));
        QCOMPARE(w->ProgressBar1->value(), 50);
        QVERIFY(w->Play_Panel->framesPresented() >= 46);
        QVERIFY(!w->Play_Panel->currentPicture().isNull());

        w->Stop_AdvGlowButton->click();
        checkIdleStates(w);
        // Nothing of the stopped playback comes afterwards.
        const QString text = w->lblStatus->text();
        QTest::qWait(50);
        p.clock.Advance(5000000);
        QTest::qWait(50);
        QCOMPARE(w->lblStatus->text(), text);
        QCOMPARE(w->ProgressBar1->value(), 0);
        QVERIFY(!w->FPlaying);
    }

    // Cancelling the dialog leaves the window as it was, the panel hidden.
    void cancelledDialog()
    {
        PlayProgram p;
        TfrmConverter *w = p.w;
        w->Memo1->setPlainText(QStringLiteral("Update-Info"));
        p.pressPlay(QString());
        checkIdleStates(w);
        QVERIFY(w->lvfiles->isHidden());
        QCOMPARE(w->FFPlayer.IsPlaying(), false);

        // In a fast join's list the task list stays where it was.
        w->lvfiles->show();
        p.pressPlay(QString());
        QVERIFY(w->lvfiles->isVisibleTo(w));
        QVERIFY(w->Memo1->isVisibleTo(w));
        QVERIFY(!w->Play_Panel->isVisibleTo(w));
    }

    // "||" pauses the picture and ">>" resumes it; the pause button only works in thread mode.
    void pauseAndResume_data()
    {
        QTest::addColumn<bool>("threadMode");
        QTest::newRow("thread mode") << true;
        QTest::newRow("no thread mode") << false;
    }
    void pauseAndResume()
    {
        QFETCH(bool, threadMode);
        PlayProgram p;
        TfrmConverter *w = p.w;
        jobtest::setThreadMode(*p.startup, threadMode, 2);
        p.pressPlay(ninetySeconds());
        checkPlayingStates(w, threadMode);
        QVERIFY(p.runUntil([w] { return w->ProgressBar1->value() >= 5; }, 100000));
        // Paused between two pictures, not while one is shown.
        QVERIFY(p.runUntil([&p] { return p.clock.Waiters() > 0; }));
        w->Pause_AdvGlowButton->click();
        QCOMPARE(w->FFPlayer.IsPaused(), threadMode);
        QCOMPARE(w->Resume_AdvGlowButton->isEnabled(), threadMode);
        QVERIFY(!w->Pause_AdvGlowButton->isEnabled());
        QTest::qWait(20);
        const QString text = w->lblStatus->text();
        for (int i = 0; i < 20; ++i)
            p.clock.Advance(1000000);
        QTest::qWait(50);
        if (threadMode) {
            QCOMPARE(w->lblStatus->text(), text);
            w->Resume_AdvGlowButton->click();
            QVERIFY(!w->FFPlayer.IsPaused());
            QVERIFY(w->Pause_AdvGlowButton->isEnabled());
            QVERIFY(!w->Resume_AdvGlowButton->isEnabled());
        }
        QVERIFY(p.runUntil([&] { return w->lblStatus->text() != text; }, 100000));
        QVERIFY(w->FPlaying);
        w->Stop_AdvGlowButton->click();
        checkIdleStates(w);
    }

    // The fast join (and "Play Output") hand the file over: it plays without the dialog.
    void handedOverFilePlaysWithoutDialog()
    {
        PlayProgram p;
        TfrmConverter *w = p.w;
        bool dialogSeen = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (w->Opendialog1->isVisible()) {
                dialogSeen = true;
                w->Opendialog1->reject();
            }
        });
        watch.start(5);
        // As after a run whose output is played: the list could be converted again.
        QVERIFY(w->AddVideoFiles({jobtest::clip()}));
        QVERIFY(w->Start_AdvGlowButton->isEnabled());
        QVERIFY(w->Start1->isEnabled());
        w->PlayFile(shortClip());
        QVERIFY(!dialogSeen);
        checkPlayingStates(w, false);
        QVERIFY(p.runUntil([w] { return w->Play_Panel->framesPresented() >= 3; }));
        QVERIFY(!dialogSeen);
        QVERIFY(w->lblStatus->text().startsWith(QLatin1String("VideoTime: 00:00:00  von  00:00:01")));
        w->Stop_AdvGlowButton->click();
        checkIdleStates(w);
        // "Konvertieren" is as it was before playing.
        QVERIFY(w->Start_AdvGlowButton->isEnabled());
        QVERIFY(w->Start1->isEnabled());
    }

    // The end of playback leaves the window as "Stop" does: no later Stop takes the encoder's
    // way, the commands are enabled again.
    void endOfPlaybackIsStop()
    {
        PlayProgram p;
        TfrmConverter *w = p.w;
        jobtest::setThreadMode(*p.startup, true, 2);
        p.pressPlay(shortClip());
        QString whilePlaying;
        QVERIFY(p.runUntil([w, &whilePlaying] {
            if (w->FPlaying)
                whilePlaying = w->lblStatus->text();
            return !w->FPlaying;
        }));
        checkIdleStates(w);
        QVERIFY2(whilePlaying.startsWith(QLatin1String("VideoTime: 00:00:00  von  00:00:01")),
                 qPrintable(whilePlaying));
        // And it plays again.
        p.pressPlay(shortClip());
        checkPlayingStates(w, true);
        QVERIFY(p.runUntil([w] { return !w->FPlaying; }));
        checkIdleStates(w);
    }

    // The playback ends where the player ends it (psEnd): a container that names a duration
    // shorter than its streams, or none while the bar is still full from before (the join leaves
    // it so), plays to its last picture.
    void playsToThePlayersEnd_data()
    {
        QTest::addColumn<int>("durationPercent"); // of the real duration, as the file-open event says
        QTest::newRow("half the duration") << 50;
        QTest::newRow("no duration, bar full") << 0;
    }
    void playsToThePlayersEnd()
    {
        QFETCH(int, durationPercent);
        PlayProgram p;
        TfrmConverter *w = p.w;
        const auto open = w->FFPlayer.OnFileOpen;
        w->FFPlayer.OnFileOpen = [open, durationPercent](TFFPlayer *sender, int64_t duration, int width,
                                                         int height, int &screenWidth, int &screenHeight) {
            open(sender, duration * durationPercent / 100, width, height, screenWidth, screenHeight);
        };
        w->ProgressBar1->setValue(100);
        w->PlayFile(shortClip());
        QVERIFY(w->FPlaying);
        QString whilePlaying;
        QVERIFY(p.runUntil([w, &whilePlaying] {
            if (w->FPlaying)
                whilePlaying = w->lblStatus->text();
            return !w->FPlaying;
        }));
        // The time as far as it is known.
        QCOMPARE(whilePlaying, durationPercent > 0 ? QStringLiteral("VideoTime: 00:00:00  von  00:00:00")
                                                   : QStringLiteral("VideoTime: 00:00:00"));
        // One second at ten pictures a second: all of them.
        QCOMPARE(w->Play_Panel->framesPresented(), 10);
        checkIdleStates(w);
    }

    // The joined video of a run played from the join's question: the join clears the list while
    // it plays, so at its end "Konvertieren" is off on the empty list, not as it was before.
    void joinedVideoEndsOnTheEmptyList()
    {
        PlayProgram p;
        TfrmConverter *w = p.w;
        const QString a = jobtest::clipCopy(QStringLiteral("playjoin_a.mp4"));
        const QString b = jobtest::clipCopy(QStringLiteral("playjoin_b.mp4"));
        QVERIFY(!a.isEmpty() && !b.isEmpty());
        QTemporaryDir out;
        w->edtOutPath_Dir->setText(out.path() + QDir::separator());
        w->Overwrite_CheckBox->setChecked(true);
        QVERIFY(w->AddVideoFiles({a, b}));
        QVERIFY(w->Start_AdvGlowButton->isEnabled());
        w->Concat_CheckBox->setChecked(true);
        // "Show the joined video?" Yes.
        p.prompt.defaultAnswer = true;
        w->btnStartxClick();
        QTRY_VERIFY_WITH_TIMEOUT(w->FPlaying, 60000);
        QCOMPARE(w->Convert_Grid->rowCount(), 1);
        // The cleared list leaves the playing window as it is.
        checkPlayingStates(w, false);
        QVERIFY(p.runUntil([w] { return !w->FPlaying; }));
        checkIdleStates(w);
        QVERIFY(!w->Start_AdvGlowButton->isEnabled());
        QVERIFY(!w->Start1->isEnabled());
        // Stopped by hand instead: the same.
        w->PlayFile(shortClip());
        w->Stop_AdvGlowButton->click();
        checkIdleStates(w);
        QVERIFY(!w->Start_AdvGlowButton->isEnabled());
    }

    // A file the player cannot open: the panel shows why, and "Stop" returns to idle.
    void unplayableFileShowsReason()
    {
        PlayProgram p;
        TfrmConverter *w = p.w;
        const QString file = jobtest::plainFile(QStringLiteral("play_not_a_video.mp4"), "just text\n");
        p.pressPlay(file);
        QVERIFY(w->FPlaying);
        QVERIFY(w->Play_Panel->isVisibleTo(w));
        QCOMPARE(w->Play_Panel->caption(), w->FFPlayer.LastErrMsg());
        QVERIFY(w->Play_Panel->caption().contains(QLatin1String("play_not_a_video.mp4")));
        QVERIFY(w->Stop_AdvGlowButton->isEnabled());
        w->Stop_AdvGlowButton->click();
        checkIdleStates(w);
        // The next playback shows the waiting text again until its first picture.
        p.pressPlay(shortClip());
        QCOMPARE(w->Play_Panel->caption(), QStringLiteral("waiting it's playing now..."));
        w->Stop_AdvGlowButton->click();
    }

    // Closing the window while a video plays (or is paused) stops the player and waits for it.
    void closeWhilePlaying_data()
    {
        QTest::addColumn<bool>("paused");
        QTest::newRow("playing") << false;
        QTest::newRow("paused") << true;
    }
    void closeWhilePlaying()
    {
        QFETCH(bool, paused);
        PlayProgram p;
        TfrmConverter *w = p.w;
        jobtest::setThreadMode(*p.startup, true, 2);
        p.pressPlay(ninetySeconds());
        QVERIFY(p.runUntil([w] { return w->Play_Panel->framesPresented() >= 2; }, 100000));
        if (paused)
            w->Pause_AdvGlowButton->click();
        QVERIFY(w->FFPlayer.RunningThreads() > 0);
        QVERIFY(w->close());
        QCOMPARE(w->FFPlayer.RunningThreads(), 0);
        QVERIFY(!w->FFPlayer.IsPlaying());
        QVERIFY(!w->FPlaying);
    }
};

QTEST_MAIN(TestPlayPanel)
#include "tst_playpanel.moc"

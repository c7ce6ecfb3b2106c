// Closing the main window while its engine works: a run whose tasks draw a text (the encoder's
// video output hook calls into the window's text hook from the worker thread) and a playback in
// the panel. The window goes through its close, or is destroyed without one (the application
// quitting); either way the encoder and the player stop before anything they call is gone, and
// the run's part is kept as a stopped task keeps it. Also run under ThreadSanitizer
// (scripts/vidmaro.sh test), which checks the window's and the workers' accesses on these paths.
// The rows "destroyed without a close" check by not failing: no crash, no report.

#include "MediaProbe.h"
#include "ScriptedPrompt.h"
#include "TestMedia.h"
#include "controls/VideoSurface.h"
#include "helper_jobs.h"
#include "helper_player.h"
#include "mainwindow/RunRules.h"
#include "mainwindow/TfrmConverter.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

using namespace vidmaro;

namespace {

// Long enough to be still converting (also 10 times slower under the sanitizer) when closed.
QString longClip()
{
    return testmedia::fixture(QStringLiteral("busy_long.mp4"),
                              {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10:duration=60", "-f", "lavfi",
                               "-i", "sine=frequency=440:duration=60", "-pix_fmt", "yuv420p", "-c:v", "libx264",
                               "-c:a", "aac", "-shortest"});
}

} // namespace

class TestCloseWhileBusy : public QObject {
    Q_OBJECT

    ScriptedPrompt FPrompt;

private slots:
    void initTestCase() { QVERIFY(!longClip().isEmpty()); }

    void closeDuringTextRun_data()
    {
        QTest::addColumn<bool>("closeFirst");
        QTest::newRow("closed, answered Ja") << true;
        QTest::newRow("destroyed without a close") << false;
    }
    void closeDuringTextRun()
    {
        QFETCH(bool, closeFirst);
        QTemporaryDir dir;
        std::unique_ptr<Startup> startup = jobtest::startHidden(FPrompt, dir.path());
        TfrmConverter *w = startup->mainWindow();
        const QString out = dir.filePath(QStringLiteral("out/"));
        QVERIFY(QDir().mkpath(out));
        w->edtOutPath_Dir->setText(out);
        w->Overwrite_CheckBox->setChecked(true);
        const QString source = longClip();
        jobtest::setSegments(*startup, {{source, 0, 60000000}});
        JobEffects effects = w->JobEffectsOf(source);
        effects.text = true;
        effects.textSettings.Text = QStringLiteral("Vidmaro");
        w->SetJobEffects(source, effects);
        jobtest::setThreadMode(*startup, true, 1);
        w->show();

        w->btnStartxClick();
        QVERIFY(w->FRunActive);
        QVERIFY(w->FFEncoder.HasVideoOutputHook());
        // The task is converting (and drawing) when the window goes.
        QTRY_VERIFY_WITH_TIMEOUT(w->lvfiles->topLevelItem(0)->text(7).toLongLong() > 0, 120000);

        if (closeFirst) {
            FPrompt.shown.clear();
            FPrompt.answers = {true};
            QVERIFY(w->close());
            QCOMPARE(FPrompt.texts(), QStringList{closeDuringRunQuestion()});
            QVERIFY(!w->FFEncoder.HasVideoOutputHook());
        }
        startup.reset();

        // The stopped task's part is kept, playable, under the name that says so; nothing else.
        const QString kept = out + QStringLiteral("busy_long_New_abgebrochen.mp4");
        QCOMPARE(QDir(out).entryList(QDir::Files), QStringList{QFileInfo(kept).fileName()});
        QVERIFY2(mediatest::probeDuration(kept) > 0, qPrintable(kept));
    }

    void closeDuringPlayback_data()
    {
        QTest::addColumn<bool>("closeFirst");
        QTest::newRow("closed") << true;
        QTest::newRow("destroyed without a close") << false;
    }
    void closeDuringPlayback()
    {
        QFETCH(bool, closeFirst);
        QTemporaryDir dir;
        std::unique_ptr<Startup> startup = jobtest::startHidden(FPrompt, dir.path());
        TfrmConverter *w = startup->mainWindow();
        w->FFPlayer.AudioOutputFactory = [] { return std::make_unique<playertest::NoSoundDevice>(); };
        jobtest::setThreadMode(*startup, true, 2);
        w->show();

        w->PlayFileInPanel(longClip());
        QVERIFY(w->FPlaying);
        QTRY_VERIFY_WITH_TIMEOUT(w->Play_Panel->framesPresented() >= 2, 60000);
        QVERIFY(w->FFPlayer.RunningThreads() > 0);
        if (closeFirst) {
            QVERIFY(w->close());
            QCOMPARE(w->FFPlayer.RunningThreads(), 0);
            QVERIFY(!w->FPlaying);
        }
        startup.reset();
    }
};

QTEST_MAIN(TestCloseWhileBusy)
#include "tst_closewhilebusy.moc"

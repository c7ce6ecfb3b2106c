// A run with " verbinden" over sources that differ (frame rate, size, aspect, sound) through the
// real main window: the parts come out with the first part's picture and sound, so the joined
// video plays through with one frame size and rate and its sound as long as its picture.

#include "MediaProbe.h"
#include "ScriptedPrompt.h"
#include "TestMedia.h"
#include "app/Startup.h"
#include "helper_jobs.h"
#include "join/JoinRules.h"
#include "mainwindow/TfrmConverter.h"
#include "params/TParam_Form.h"
#include "rules/OptionBuilder.h"
#include "rules/ParamChoices.h"

#include <QCheckBox>
#include <QDateTime>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using namespace vidmaro;
using vidmaro::join::joinFailedMessage;
using vidmaro::join::showJoinedQuestion;

class TestJoinedRun : public QObject {
    Q_OBJECT

    QTemporaryDir FDir;
    ScriptedPrompt FPrompt;
    std::unique_ptr<Startup> FStartup;
    TfrmConverter *w = nullptr;
    QString FOut;

    // 25 fps 4:3 MPEG-TS with 44.1 kHz stereo, and 30 fps 16:9 Matroska with 48 kHz mono.
    QString FTs, FMkv, FSilent;

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
            QSKIP("ffmpeg tool not installed");
        FTs = testmedia::fixture(QStringLiteral("joined_25.ts"),
                                 {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2", "-f",
                                  "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=2", "-ac",
                                  "2", "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p",
                                  "-c:a", "aac", "-shortest"});
        FMkv = testmedia::fixture(QStringLiteral("joined_30.mkv"),
                                  {"-f", "lavfi", "-i", "testsrc2=size=256x144:rate=30:duration=2", "-f",
                                   "lavfi", "-i", "sine=frequency=880:sample_rate=48000:duration=2", "-ac",
                                   "1", "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p",
                                   "-c:a", "libvorbis", "-shortest"});
        FSilent = testmedia::fixture(QStringLiteral("joined_silent.mp4"),
                                     {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=1", "-c:v",
                                      "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p"});
        QVERIFY(!FTs.isEmpty() && !FMkv.isEmpty() && !FSilent.isEmpty());
    }

    void init()
    {
        FStartup = jobtest::startHidden(FPrompt, FDir.path());
        w = FStartup->mainWindow();
        FOut = FDir.filePath(QStringLiteral("out%1/").arg(QDateTime::currentMSecsSinceEpoch()));
        QDir().mkpath(FOut);
        w->edtOutPath_Dir->setText(FOut);
        w->Overwrite_CheckBox->setChecked(true);
        // MP4 with everything else on "Quelle".
        FStartup->ctx.windows.paramForm->setChoices(ParamChoices());
        jobtest::setThreadMode(*FStartup, false, 1);
        FPrompt.shown.clear();
    }
    void cleanup() { FStartup.reset(); }

    void mixedSourcesJoinIntoOneVideo()
    {
        jobtest::setSegments(*FStartup, {{FTs, 0, 2000000}, {FMkv, 0, 2000000}});
        w->Concat_CheckBox->setChecked(true);
        w->btnStartxClick();
        const QString target = w->FJoinTargetName;
        QCOMPARE(target, FOut + "joined_25_Merged.mp4");
        QTRY_VERIFY_WITH_TIMEOUT(FPrompt.texts().contains(showJoinedQuestion(target)), 60000);
        QVERIFY2(!FPrompt.texts().contains(joinFailedMessage(target)),
                 qPrintable(FPrompt.texts().join('\n')));

        const mediatest::MediaFacts facts = mediatest::probeMedia(target);
        QCOMPARE(facts.streams.size(), 2);
        const mediatest::StreamFacts video = facts.firstOf(QStringLiteral("video"));
        const mediatest::StreamFacts audio = facts.firstOf(QStringLiteral("audio"));
        QCOMPARE(QStringLiteral("%1x%2").arg(video.width).arg(video.height), QStringLiteral("320x240"));
        QCOMPARE(video.sampleAspect, (mediatest::Ratio{1, 1}));
        QCOMPARE(video.frameRate, (mediatest::Ratio{25, 1}));
        QCOMPARE(video.avgFrameRate, (mediatest::Ratio{25, 1}));
        QCOMPARE(audio.sampleRate, 44100);
        QCOMPARE(audio.channels, 2);
        // 2 s + 2 s of picture at one rate, no frozen seam (each part may gain a frame or two
        // where its picture starts after its sound, as the ffmpeg tool gives too); the sound within
        // one frame of the picture.
        const double pictureSeconds = video.duration.value_or(0);
        const double soundSeconds = audio.duration.value_or(0);
        const QString lengths = QStringLiteral("picture %1 s (%2 frames), sound %3 s")
                                    .arg(pictureSeconds)
                                    .arg(video.frames)
                                    .arg(soundSeconds);
        qInfo("%s", qPrintable(lengths));
        QVERIFY2(pictureSeconds >= 4.0 - 1e-6 && pictureSeconds <= 4.16 + 1e-6, qPrintable(lengths));
        const qint64 frames = video.frames;
        QVERIFY2(frames >= 100 && frames <= 104, qPrintable(lengths));
        QVERIFY2(qAbs(soundSeconds - pictureSeconds) <= 0.04 + 1e-6, qPrintable(lengths));

        // The 16:9 part stands letterboxed in the 4:3 frame, not squeezed: black bars above and
        // below, picture across the whole width. The 4:3 part fills the frame.
        const QImage second = mediatest::frameAt(target, 3.0);
        QCOMPARE(second.size(), QSize(320, 240));
        QVERIFY(mediatest::countNear(second, QRect(0, 0, 320, 26), Qt::black, 16) > 320 * 26 * 95 / 100);
        QVERIFY(mediatest::countNear(second, QRect(0, 214, 320, 26), Qt::black, 16) > 320 * 26 * 95 / 100);
        QVERIFY(mediatest::countNear(second, QRect(0, 40, 320, 160), Qt::black, 16) < 320 * 160 / 2);
        const QImage first = mediatest::frameAt(target, 1.0);
        QVERIFY(mediatest::countNear(first, QRect(0, 0, 320, 26), Qt::black, 16) < 320 * 26 / 2);
    }

    // The engine cannot add a silent track: a part without sound among parts with sound is named
    // in a warning before the run goes on.
    void partWithoutSoundIsReported()
    {
        const QString message = joinSoundMessage({QStringLiteral("joined_silent.mp4")});
        // Without " verbinden" the parts are single videos: nothing to say.
        jobtest::setSegments(*FStartup, {{FTs, 0, 1000000}, {FSilent, 0, 1000000}});
        w->Concat_CheckBox->setChecked(false);
        w->btnStartxClick();
        QVERIFY(!FPrompt.texts().contains(message));
        QTRY_VERIFY_WITH_TIMEOUT(w->Start_AdvGlowButton->isEnabled(), 60000);

        FPrompt.shown.clear();
        jobtest::setSegments(*FStartup, {{FTs, 0, 1000000}, {FSilent, 0, 1000000}});
        w->Concat_CheckBox->setChecked(true);
        w->btnStartxClick();
        QVERIFY2(FPrompt.texts().contains(message), qPrintable(FPrompt.texts().join('\n')));
    }
};

QTEST_MAIN(TestJoinedRun)
#include "tst_joinedrun.moc"

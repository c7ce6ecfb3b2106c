// The fast join through the real main window: the stream check of "+AddVideos" and "Check
// Videos", adding in two goes, odd paths joined for real, " loeschen" after a good and after a
// failed join, too few videos, an existing target, a target that is one of the inputs; and the
// join at the end of a conversion run with " verbinden".

#include "MediaProbe.h"
#include "ScriptedPrompt.h"
#include "app/Startup.h"
#include "common/ProgramValues.h"
#include "editwindow/TfrmOption.h"
#include "helper_jobs.h"
#include "helper_joinmedia.h"
#include "join/JoinRules.h"
#include "join/ToolRunner.h"
#include "logwindow/TLogForm.h"
#include "mainwindow/GridCells.h"
#include "mainwindow/TfrmConverter.h"
#include "params/TParam_Form.h"

#include <QAction>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

using namespace vidmaro;
using namespace vidmaro::join;

namespace {

QString summary(int sampleRate)
{
    return QStringLiteral(" - vcodec_name=mpeg4 - width=64 - height=48 - frame_rate=10 -    - acodec_name=aac"
                          " - sample_rate=%1 - channels=1")
        .arg(sampleRate);
}

const QString kAddMark = QString::fromLatin1(kAddMismatchMark);
const QString kCheckMark = QString::fromLatin1(kCheckMismatchMark);

} // namespace

class TestFastJoin : public QObject {
    Q_OBJECT

    QTemporaryDir FDir;
    ScriptedPrompt FPrompt;
    std::unique_ptr<Startup> FStartup;
    TfrmConverter *w = nullptr;
    QString FIn;  // folder of this case's videos
    QString FOut; // output folder of this case
    QStringList FPlayed;

    QStringList checkLines() const
    {
        QStringList lines;
        for (int i = 0; i < w->Check_ListBox->count(); ++i)
            lines << w->Check_ListBox->item(i)->text();
        return lines;
    }
    QString listFile() const { return FStartup->values.programFolder + QStringLiteral("concat.dat"); }

    // The list as the join leaves it: empty, join-only mode and the join-ready flag off.
    void checkCleared()
    {
        QCOMPARE(w->lvfiles->topLevelItemCount(), 0);
        QCOMPARE(w->Concat_ListBox->count(), 0);
        QCOMPARE(w->Check_ListBox->count(), 0);
        QVERIFY(w->Check_ListBox->isHidden());
        QVERIFY(!w->FJoinOnlyMode);
        QVERIFY(!FStartup->values.joinReady);
        QCOMPARE(w->ProgressBar1->value(), 0);
        QVERIFY(w->Add_AdvGlowButton->isEnabled());
        QVERIFY(!w->StartVerbinden1->isEnabled()); // nothing left to join
    }

    void tickDeleteSingles()
    {
        w->Concat_CheckBox->setChecked(true);
        w->Concat_CheckBoxClick();
        w->DelConCat_CheckBox->setChecked(true);
    }

    // A conversion run's set-up as the add command leaves it: segments (source, start µs, end µs),
    // the run mode, overwriting on and " verbinden" ticked.
    void prepareRun(const QList<std::tuple<QString, qint64, qint64>> &segments, bool threadMode, int tasks)
    {
        jobtest::setSegments(*FStartup, segments);
        jobtest::setThreadMode(*FStartup, threadMode, tasks);
        w->Overwrite_CheckBox->setChecked(true);
        w->Concat_CheckBox->setChecked(true);
        w->Concat_CheckBoxClick();
        FPrompt.shown.clear();
    }

private slots:
    void init()
    {
        FStartup = jobtest::startHidden(FPrompt, FDir.path());
        w = FStartup->mainWindow();
        const QString stamp = QString::number(QDateTime::currentMSecsSinceEpoch());
        FIn = FDir.filePath("in" + stamp + "/");
        FOut = FDir.filePath("out" + stamp + "/");
        QDir().mkpath(FIn);
        QDir().mkpath(FOut);
        QFile::remove(listFile());
        w->edtOutPath_Dir->setText(FOut);
        w->Overwrite_CheckBox->setChecked(false);
        FPlayed.clear();
        w->PlayFile = [this](const QString &file) { FPlayed << file; };
        FPrompt.shown.clear();
        FPrompt.answers.clear();
    }
    void cleanup() { FStartup.reset(); }

    // ---- Collecting with the stream check ----

    void streamCheck_data()
    {
        QTest::addColumn<bool>("checkOnly");
        QTest::addColumn<int>("thirdRate");
        QTest::addColumn<QString>("mark");
        QTest::addColumn<bool>("listShown");
        QTest::newRow("+AddVideos, third with another sample rate") << false << 22050 << kAddMark << true;
        QTest::newRow("Check Videos, third with another sample rate") << true << 22050 << kCheckMark << true;
        QTest::newRow("+AddVideos, all equal") << false << 44100 << QString() << false;
        QTest::newRow("Check Videos, all equal: list shown anyway") << true << 44100 << QString() << true;
    }
    void streamCheck()
    {
        QFETCH(bool, checkOnly);
        QFETCH(int, thirdRate);
        QFETCH(QString, mark);
        QFETCH(bool, listShown);
        const QStringList files{joinmedia::copyTo(FIn + "a.mp4"), joinmedia::copyTo(FIn + "b.mp4"),
                                joinmedia::copyTo(FIn + "c.mp4", thirdRate)};
        QVERIFY(!files.contains(QString()));

        QVERIFY(w->AddJoinFiles(files, checkOnly));
        const QStringList lines = checkLines();
        QCOMPARE(lines.size(), 6);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(lines[2 * i], "VideoName: " + files[i]);
        QCOMPARE(lines[1], summary(44100));
        QCOMPARE(lines[3], summary(44100));
        QCOMPARE(lines[5], summary(thirdRate) + mark);
        QCOMPARE(!w->Check_ListBox->isHidden(), listShown);
        QCOMPARE(FPrompt.texts(), mark.isEmpty() ? QStringList{} : QStringList{mismatchMessage()});

        // One task-list row and one join-list line per video, in order.
        QCOMPARE(w->lvfiles->topLevelItemCount(), 3);
        QCOMPARE(w->Concat_ListBox->count(), 3);
        for (int i = 0; i < 3; ++i) {
            const QTreeWidgetItem *row = w->lvfiles->topLevelItem(i);
            QCOMPARE(row->text(0), QFileInfo(files[i]).fileName());
            QCOMPARE(row->text(1), QStringLiteral("concat"));
            QCOMPARE(row->text(3), files[i]);
            for (int c : {2, 4, 5, 6, 7})
                QVERIFY(row->text(c).isEmpty());
            QCOMPARE(w->Concat_ListBox->item(i)->text(), "file '" + files[i] + "'");
        }
        QCOMPARE(w->FJoinTargetName, FOut + "a_Merged.mp4");
        QVERIFY(w->FJoinOnlyMode);
        QVERIFY(!w->lvfiles->isHidden());
        QVERIFY(w->StartVerbinden1->isEnabled());
        QVERIFY(!w->Add_AdvGlowButton->isEnabled());
        QVERIFY(!w->Correction_AdvGlowButton->isEnabled());
        QVERIFY(w->Remove_AdvGlowButton->isEnabled());
        QVERIFY(w->Clear_AdvGlowButton->isEnabled());
        QCOMPARE(w->ProgressBar1->value(), 0);
    }

    void addInTwoGoes()
    {
        const QString a = joinmedia::copyTo(FIn + "a.mp4");
        const QString c = joinmedia::copyTo(FIn + "c.mp4", 22050);
        const QString b = joinmedia::copyTo(FIn + "b.mp4");
        QVERIFY(!a.isEmpty() && !b.isEmpty() && !c.isEmpty());
        QVERIFY(w->AddJoinFiles({a}, false));
        QVERIFY(!w->StartVerbinden1->isEnabled());
        QVERIFY(w->AddJoinFiles({c}, false));
        QVERIFY(w->StartVerbinden1->isEnabled());
        QCOMPARE(checkLines().value(3), summary(22050) + kAddMark);

        // A later go neither changes the target nor the comparison base; the mark is set again.
        w->edtOutPath_Dir->setText(FOut + "elsewhere/");
        QVERIFY(w->AddJoinFiles({b}, false));
        const QStringList lines = checkLines();
        QCOMPARE(lines,
                 (QStringList{"VideoName: " + a, summary(44100), "VideoName: " + c,
                              summary(22050) + kAddMark + kAddMark, "VideoName: " + b, summary(44100)}));
        QCOMPARE(w->FJoinTargetName, FOut + "a_Merged.mp4");
        QCOMPARE(FPrompt.texts(), (QStringList{mismatchMessage(), mismatchMessage()}));
        QCOMPARE(w->Concat_ListBox->count(), 3);
        QCOMPARE(w->Concat_ListBox->item(2)->text(), "file '" + b + "'");
    }

    // Lines an earlier check or run left in the hidden check list must not become the base.
    void newCollectionStartsAFreshCheckList()
    {
        const QString a = joinmedia::copyTo(FIn + "a.mp4");
        const QString b = joinmedia::copyTo(FIn + "b.mp4");
        QVERIFY(!a.isEmpty() && !b.isEmpty());
        w->Check_ListBox->addItem(summary(22050));
        w->Check_ListBox->addItem(QStringLiteral("Check..."));
        w->Concat_ListBox->addItem(QStringLiteral("file '/gone/old_New.mp4'"));
        QVERIFY(w->AddJoinFiles({a, b}, false));
        QCOMPARE(checkLines(),
                 (QStringList{"VideoName: " + a, summary(44100), "VideoName: " + b, summary(44100)}));
        QCOMPARE(w->Concat_ListBox->count(), 2);
        QVERIFY(FPrompt.shown.isEmpty());
    }

    void addRefusedWhileJoinPendingOrRunning()
    {
        const QString a = joinmedia::copyTo(FIn + "a.mp4");
        QVERIFY(!a.isEmpty());
        FStartup->values.joinReady = true;
        QVERIFY(!w->AddJoinFiles({a}, false));
        QCOMPARE(w->lvfiles->topLevelItemCount(), 0);
        QVERIFY(w->FJoinOnlyMode);
        // "Check Videos" does not look at the flag.
        QVERIFY(w->AddJoinFiles({a}, true));
        QCOMPARE(w->lvfiles->topLevelItemCount(), 1);
        FStartup->values.joinReady = false;
        // A running conversion owns the task list.
        w->FRunActive = true;
        QVERIFY(!w->AddJoinFiles({a}, true));
        QCOMPARE(w->lvfiles->topLevelItemCount(), 1);
        w->FRunActive = false;
    }

    // The tool runs keep the window live: a command reached meanwhile must not change the lists.
    void commandsWaitWhileAToolRuns()
    {
        const QString a = joinmedia::copyTo(FIn + "a.mp4");
        const QString b = joinmedia::copyTo(FIn + "b.mp4");
        QVERIFY(!a.isEmpty() && !b.isEmpty());
        w->Start_AdvGlowButton->setEnabled(true);
        w->Start1->setEnabled(true);
        bool reached = false;
        bool startOffMeanwhile = false;
        bool nestedAdd = true;
        QTimer::singleShot(0, w, [&] {
            reached = true;
            startOffMeanwhile = !w->Start_AdvGlowButton->isEnabled() && !w->Start1->isEnabled() &&
                                !w->Clear_AdvGlowButton->isEnabled() && !w->Remove_AdvGlowButton->isEnabled();
            nestedAdd = w->AddJoinFiles({b}, true);
            w->StartVerbinden1Click();
        });
        QVERIFY(w->AddJoinFiles({a, b}, false));
        QVERIFY(reached);
        QVERIFY(startOffMeanwhile);
        QVERIFY(!nestedAdd);
        QVERIFY(FPrompt.shown.isEmpty());
        QCOMPARE(w->lvfiles->topLevelItemCount(), 2);
        QCOMPARE(checkLines().size(), 4);
        // Afterwards the start command has its state back.
        QVERIFY(w->Start_AdvGlowButton->isEnabled());
        QVERIFY(w->Start1->isEnabled());
    }

    void lineBreakInPathRefused()
    {
        const QString a = joinmedia::copyTo(FIn + "a.mp4");
        const QString odd = joinmedia::copyTo(FIn + "two\nlines.mp4");
        const QString b = joinmedia::copyTo(FIn + "b.mp4");
        QVERIFY(!a.isEmpty() && !odd.isEmpty() && !b.isEmpty());
        QVERIFY(w->AddJoinFiles({odd, a, b}, false));
        QCOMPARE(FPrompt.texts(), QStringList{lineBreakInPathMessage(odd)});
        QCOMPARE(w->FJoinTargetName, FOut + "a_Merged.mp4");
        QCOMPARE(w->lvfiles->topLevelItemCount(), 2);
        QCOMPARE(w->Concat_ListBox->item(1)->text(), "file '" + b + "'");
        QCOMPARE(checkLines().size(), 4);
    }

    // ---- Joining for real ----

    void joinThree_data()
    {
        QTest::addColumn<int>("thirdRate");
        QTest::newRow("equal parameters") << 44100;
        QTest::newRow("third marked, joined all the same") << 22050;
    }
    void joinThree()
    {
        QFETCH(int, thirdRate);
        const QStringList files{joinmedia::copyTo(FIn + "a.mp4"), joinmedia::copyTo(FIn + "b.mp4"),
                                joinmedia::copyTo(FIn + "c.mp4", thirdRate)};
        QVERIFY(!files.contains(QString()));
        QVERIFY(w->AddJoinFiles(files, false));
        const QString target = FOut + "a_Merged.mp4";
        FPrompt.shown.clear();
        FPrompt.answers = {true};

        w->StartVerbinden1Click();
        QCOMPARE(FPrompt.texts(), QStringList{showJoinedQuestion(target)});
        QCOMPARE(FPlayed, QStringList{target});
        const double d = mediatest::probeDuration(target);
        QVERIFY2(qAbs(d - 3.0) < 0.15, qPrintable(QString::number(d)));
        qInfo("joined %s: %.3f s, %lld bytes", qPrintable(QFileInfo(target).fileName()), d,
              QFileInfo(target).size());
        checkCleared();
        // The list file is left in place, one CR LF line per video; " loeschen" was off.
        QCOMPARE(joinmedia::contents(listFile()), concatListBytes(files));
        for (const QString &f : files)
            QVERIFY(QFileInfo::exists(f));
    }

    // "+AddVideos" and then "Check Videos" on the same two files: each is listed and joined
    // once, the log says why the second ones were not taken.
    void checkOfListedVideosAddsNothing()
    {
        const QString a = joinmedia::copyTo(FIn + "a.mp4");
        const QString b = joinmedia::copyTo(FIn + "b.mp4");
        QVERIFY(!a.isEmpty() && !b.isEmpty());
        QVERIFY(w->AddJoinFiles({a, b}, false));
        QVERIFY(w->AddJoinFiles({a, b}, true));
        QCOMPARE(w->lvfiles->topLevelItemCount(), 2);
        QCOMPARE(w->Concat_ListBox->count(), 2);
        QCOMPARE(checkLines().size(), 4);
        const QString log = FStartup->ctx.windows.logForm->mmoLog->toPlainText();
        QVERIFY2(log.contains(alreadyInJoinListLogLine(a)) && log.contains(alreadyInJoinListLogLine(b)),
                 qPrintable(log));
        QVERIFY(FPrompt.shown.isEmpty());

        FPrompt.answers = {false};
        w->StartVerbinden1Click();
        const QString target = FOut + "a_Merged.mp4";
        const double d = mediatest::probeDuration(target);
        QVERIFY2(qAbs(d - 2.0) < 0.15, qPrintable(QString::number(d)));
        QCOMPARE(joinmedia::contents(listFile()), concatListBytes({a, b}));
    }

    void oddPathsJoined()
    {
        const QString folder = FIn + "My Videos/it's $(touch x); ü/";
        const QString a = joinmedia::copyTo(folder + "clip 1.mp4");
        const QString b = joinmedia::copyTo(folder + "Tom's \"best\" clip.mp4");
        QVERIFY(!a.isEmpty() && !b.isEmpty());
        const QString out = FOut + "Ausgabe 'neu' ä/";
        QVERIFY(QDir().mkpath(out));
        w->edtOutPath_Dir->setText(out);

        QVERIFY(w->AddJoinFiles({a, b}, false));
        // Accepted: no blank message, equal summaries.
        QVERIFY2(FPrompt.shown.isEmpty(), qPrintable(FPrompt.texts().join('|')));
        QCOMPARE(w->lvfiles->topLevelItemCount(), 2);
        QCOMPARE(checkLines().value(3), summary(44100));
        const QString target = out + "clip 1_Merged.mp4";
        QCOMPARE(w->FJoinTargetName, target);

        FPrompt.answers = {true};
        w->StartVerbinden1Click();
        QCOMPARE(FPlayed, QStringList{target});
        const double d = mediatest::probeDuration(target);
        QVERIFY2(qAbs(d - 2.0) < 0.15, qPrintable(QString::number(d)));
        QVERIFY(!QFileInfo::exists(FDir.filePath("x")));
        QVERIFY(!QFileInfo::exists(FStartup->values.programFolder + "x"));
        checkCleared();
    }

    // " loeschen" deletes the single videos only after a join that made the whole video.
    void deleteSingles_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("joined");
        QTest::newRow("joined: singles deleted") << "good" << true;
        QTest::newRow("target folder missing: singles kept") << "no folder" << false;
        QTest::newRow("unreadable video in the middle: singles kept") << "bad middle" << false;
        QTest::newRow("unreadable first video: singles kept") << "bad first" << false;
    }
    void deleteSingles()
    {
        QFETCH(QString, how);
        QFETCH(bool, joined);
        const QString a = joinmedia::copyTo(FIn + "a.mp4");
        const QString b = joinmedia::copyTo(FIn + "b.mp4");
        QVERIFY(!a.isEmpty() && !b.isEmpty());
        QStringList files{a, b};
        if (how.startsWith("bad")) {
            QFile bad(FIn + "bad.mp4");
            QVERIFY(bad.open(QIODevice::WriteOnly));
            bad.write("no video in here, just text");
            bad.close();
            files.insert(how == "bad first" ? 0 : 1, bad.fileName());
        }
        if (how == "no folder")
            w->edtOutPath_Dir->setText(FOut + "missing/");
        tickDeleteSingles();
        QVERIFY(w->AddJoinFiles(files, false));
        const QString target = w->FJoinTargetName;
        FPrompt.shown.clear();

        w->StartVerbinden1Click();
        if (joined) {
            QCOMPARE(FPrompt.texts(), QStringList{showJoinedQuestion(target)});
            QVERIFY(QFileInfo(target).size() > 0);
            for (const QString &f : files)
                QVERIFY2(!QFileInfo::exists(f), qPrintable(f));
        } else {
            QCOMPARE(FPrompt.texts(), QStringList{joinFailedMessage(target)});
            for (const QString &f : files)
                QVERIFY2(QFileInfo::exists(f), qPrintable(f));
        }
        QVERIFY(FPlayed.isEmpty());
        checkCleared();
    }

    // A join the tool did not make: its own message when it is missing, else the failure
    // message; never the question to show it, and " loeschen" keeps the videos.
    void toolTrouble_data()
    {
        QTest::addColumn<bool>("missing");
        QTest::newRow("ffmpeg missing") << true;
        QTest::newRow("ffmpeg ends well but writes nothing") << false;
    }
    void toolTrouble()
    {
        QFETCH(bool, missing);
        const QString a = joinmedia::copyTo(FIn + "a.mp4");
        const QString b = joinmedia::copyTo(FIn + "b.mp4");
        QVERIFY(!a.isEmpty() && !b.isEmpty());
        tickDeleteSingles();
        QVERIFY(w->AddJoinFiles({a, b}, false));
        const QString target = w->FJoinTargetName;
        FPrompt.shown.clear();

        // The program folder comes before PATH: a stand-in there, or no tool anywhere.
        const QString fake = FStartup->values.programFolder + "ffmpeg";
        const QByteArray path = qgetenv("PATH");
        const QString empty = FDir.filePath("no-tools");
        QDir().mkpath(empty);
        const auto restore = qScopeGuard([&] {
            qputenv("PATH", path);
            QFile::remove(fake);
        });
        if (missing) {
            qputenv("PATH", QFile::encodeName(empty));
        } else {
            QFile script(fake);
            QVERIFY(script.open(QIODevice::WriteOnly));
            script.write("#!/bin/sh\nexit 0\n");
            script.close();
            QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        w->StartVerbinden1Click();

        QCOMPARE(FPrompt.texts(),
                 QStringList{missing ? join::ToolRunner::missingToolMessage() : joinFailedMessage(target)});
        QVERIFY(!QFileInfo::exists(target));
        QVERIFY(QFileInfo::exists(a));
        QVERIFY(QFileInfo::exists(b));
        QVERIFY(FPlayed.isEmpty());
        checkCleared();
    }

    void tooFewVideos_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("none") << 0;
        QTest::newRow("one") << 1;
    }
    void tooFewVideos()
    {
        QFETCH(int, count);
        if (count > 0)
            QVERIFY(w->AddJoinFiles({joinmedia::copyTo(FIn + "a.mp4")}, false));
        w->ProgressBar1->setValue(40);
        FPrompt.shown.clear();
        w->StartVerbinden1Click();
        QCOMPARE(FPrompt.texts(), QStringList{tooFewVideosMessage()});
        QCOMPARE(w->ProgressBar1->value(), 0);
        QVERIFY(!QFileInfo::exists(listFile()));
        QVERIFY(QDir(FOut).entryList(QDir::Files).isEmpty());
        QCOMPARE(w->lvfiles->topLevelItemCount(), count);
    }

    void existingTarget_data()
    {
        QTest::addColumn<bool>("overwriteTicked");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("not ticked, Nein: left untouched") << false << false << false;
        QTest::newRow("not ticked, Ja: replaced") << false << true << true;
        QTest::newRow("Überschreiben ticked: replaced without a question") << true << false << true;
    }
    void existingTarget()
    {
        QFETCH(bool, overwriteTicked);
        QFETCH(bool, answer);
        QFETCH(bool, replaced);
        const QString a = joinmedia::copyTo(FIn + "a.mp4");
        const QString b = joinmedia::copyTo(FIn + "b.mp4");
        QVERIFY(!a.isEmpty() && !b.isEmpty());
        const QString target = FOut + "a_Merged.mp4";
        {
            QFile old(target);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("an older joined video");
        }
        w->Overwrite_CheckBox->setChecked(overwriteTicked);
        QVERIFY(w->AddJoinFiles({a, b}, false));
        FPrompt.shown.clear();
        FPrompt.answers = {answer, false};

        w->StartVerbinden1Click();
        const QStringList texts = FPrompt.texts();
        QCOMPARE(texts.contains(overwriteQuestion(target)), !overwriteTicked);
        if (replaced) {
            QVERIFY(texts.contains(showJoinedQuestion(target)));
            const double d = mediatest::probeDuration(target);
            QVERIFY2(qAbs(d - 2.0) < 0.15, qPrintable(QString::number(d)));
            checkCleared();
        } else {
            QCOMPARE(texts, QStringList{overwriteQuestion(target)});
            QCOMPARE(joinmedia::contents(target), QByteArray("an older joined video"));
            QVERIFY(!QFileInfo::exists(listFile()));
            QCOMPARE(w->lvfiles->topLevelItemCount(), 2);
        }
    }

    // ffmpeg would overwrite a video it is reading: such a join is refused, nothing touched.
    void targetAmongTheVideos()
    {
        const QString a = joinmedia::copyTo(FOut + "a.mp4");
        const QString merged = joinmedia::copyTo(FOut + "a_Merged.mp4", 22050);
        QVERIFY(!a.isEmpty() && !merged.isEmpty());
        const QByteArray before = joinmedia::contents(merged);
        w->Overwrite_CheckBox->setChecked(true);
        tickDeleteSingles();
        QVERIFY(w->AddJoinFiles({a, merged}, false));
        QCOMPARE(w->FJoinTargetName, merged);
        FPrompt.shown.clear();
        w->StartVerbinden1Click();
        QCOMPARE(FPrompt.texts(), QStringList{targetIsInputMessage(merged)});
        QCOMPARE(joinmedia::contents(merged), before);
        QVERIFY(QFileInfo::exists(a));
        QCOMPARE(w->lvfiles->topLevelItemCount(), 2);
    }

    // ---- The join at the end of a conversion run ----

    void runWithJoin_data()
    {
        QTest::addColumn<bool>("threadMode");
        QTest::addColumn<bool>("deleteSingles");
        QTest::newRow("inside the start command") << false << false;
        QTest::newRow("two worker threads, singles deleted") << true << true;
    }
    void runWithJoin()
    {
        QFETCH(bool, threadMode);
        QFETCH(bool, deleteSingles);
        const QStringList sources{joinmedia::copyTo(FIn + "one.mp4"), joinmedia::copyTo(FIn + "two.mp4"),
                                  joinmedia::copyTo(FIn + "three.mp4")};
        QVERIFY(!sources.contains(QString()));
        // Three segments: 1 s, 0.5 s and 1 s.
        prepareRun({{sources[0], 0, 1000000}, {sources[1], 250000, 750000}, {sources[2], 0, 1000000}},
                   threadMode, threadMode ? 2 : 1);
        w->DelConCat_CheckBox->setChecked(deleteSingles);

        w->btnStartxClick();
        const QString target = w->FJoinTargetName;
        QVERIFY2(target.startsWith(FOut + "one_Merged."), qPrintable(target));
        QStringList singles;
        for (int i = 0; i < w->Concat_ListBox->count(); ++i)
            singles << joinListEntryPath(w->Concat_ListBox->item(i)->text());
        QCOMPARE(singles.size(), 3);
        // The start command returns without waiting for the join.
        QVERIFY(!QFileInfo::exists(target));

        QTRY_VERIFY_WITH_TIMEOUT(FPrompt.texts().contains(showJoinedQuestion(target)), 120000);
        QVERIFY2(!FPrompt.texts().contains(joinFailedMessage(target)), qPrintable(FPrompt.texts().join('|')));
        QVERIFY(!FPrompt.texts().contains(QStringLiteral("Konvertierung erfolgreich beendet !")));
        const double d = mediatest::probeDuration(target);
        QVERIFY2(qAbs(d - 2.5) < 0.3, qPrintable(QString::number(d)));
        qInfo("joined after the run %s: %.3f s, %lld bytes", qPrintable(QFileInfo(target).fileName()), d,
              QFileInfo(target).size());
        for (const QString &s : singles)
            QCOMPARE(QFileInfo::exists(s), !deleteSingles);
        for (const QString &s : sources)
            QVERIFY(QFileInfo::exists(s));
        checkCleared();
        QCOMPARE(w->Convert_Grid->rowCount(), 1);
        QVERIFY(!w->ConCat_Timer.isActive());
    }

    void runWithJoinOneTask()
    {
        const QString source = joinmedia::copyTo(FIn + "one.mp4");
        QVERIFY(!source.isEmpty());
        prepareRun({{source, 0, 1000000}}, false, 1);

        w->btnStartxClick();
        QVERIFY(w->Start_AdvGlowButton->isEnabled());
        QVERIFY(!FStartup->values.joinReady);
        QVERIFY(!w->ConCat_Timer.isActive());
        // Let any timer that might have been started run out: nothing is joined or asked.
        QTest::qWait(800);
        QVERIFY(FPrompt.shown.isEmpty());
        QCOMPARE(w->lvfiles->topLevelItemCount(), 1);
        QVERIFY(w->FOutFileList.value(0).Produced);
        QVERIFY(!QFileInfo::exists(listFile()));
        QVERIFY(QDir(FOut).entryList({"*_Merged*"}, QDir::Files).isEmpty());
    }

    // Unticking " verbinden" during a run: the run ends normally and nothing waits for a join.
    void joinUntickedDuringRun()
    {
        const QString a = joinmedia::copyTo(FIn + "one.mp4");
        const QString b = joinmedia::copyTo(FIn + "two.mp4");
        QVERIFY(!a.isEmpty() && !b.isEmpty());
        prepareRun({{a, 0, 1000000}, {b, 0, 1000000}}, true, 1);

        w->btnStartxClick();
        w->Concat_CheckBox->setChecked(false);
        w->Concat_CheckBoxClick();
        QTRY_VERIFY_WITH_TIMEOUT(w->Start_AdvGlowButton->isEnabled(), 120000);
        QVERIFY(!FStartup->values.joinReady);
        QVERIFY(!w->ConCat_Timer.isActive());
        QCOMPARE(w->lvfiles->topLevelItemCount(), 2);
        QVERIFY(!FPrompt.texts().contains(showJoinedQuestion(w->FJoinTargetName)));
        QVERIFY(!QFileInfo::exists(listFile()));
    }

    // Closing the window between the end of the run and the join: no join, no message.
    void closedBeforeTheJoin()
    {
        const QString a = joinmedia::copyTo(FIn + "one.mp4");
        const QString b = joinmedia::copyTo(FIn + "two.mp4");
        QVERIFY(!a.isEmpty() && !b.isEmpty());
        prepareRun({{a, 0, 500000}, {b, 0, 500000}}, false, 1);
        w->btnStartxClick();
        QVERIFY(FStartup->values.joinReady);
        const QString target = w->FJoinTargetName;
        QVERIFY(w->FormCloseQuery());
        QTest::qWait(800);
        QVERIFY2(FPrompt.shown.isEmpty(), qPrintable(FPrompt.texts().join('|')));
        QVERIFY(!QFileInfo::exists(target));
        QVERIFY(!QFileInfo::exists(listFile()));
        QVERIFY(!w->ConCat_Timer.isActive());
    }
};

QTEST_MAIN(TestFastJoin)
#include "tst_fastjoin.moc"

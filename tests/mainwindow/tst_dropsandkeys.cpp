// Files dropped from a file manager onto the job list and the fast-join list of the real main
// window, and the window's keys: which command they reach, when they are refused, and that
// typing in a text field keeps its keys.

#include "controls/DialogFilters.h"
#include "helper_jobs.h"
#include "helper_joinmedia.h"
#include "helpwindows/THelpForm.h"
#include "join/JoinRules.h"
#include "mainwindow/FileDrops.h"
#include "mainwindow/JobListRules.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

using namespace vidmaro;
using jobtest::cell;

namespace {

QList<QUrl> fileUrls(const QStringList &paths)
{
    QList<QUrl> urls;
    for (const QString &p : paths)
        urls << QUrl::fromLocalFile(p);
    return urls;
}

// A drag entering the widget as a file manager starts it; true when the widget takes it.
bool dragEnters(QWidget *target, const QList<QUrl> &urls)
{
    QMimeData mime;
    mime.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &mime,
                          Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    return enter.isAccepted();
}

// The drop itself; true when the widget took it. The files follow from the event loop.
bool drops(QWidget *target, const QList<QUrl> &urls)
{
    QMimeData mime;
    mime.setUrls(urls);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &mime, Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted() && drop.dropAction() == Qt::CopyAction;
}

int jobs(const TfrmConverter *w)
{
    return w->Convert_Grid->rowCount() - 1;
}

} // namespace

class TestDropsAndKeys : public QObject {
    Q_OBJECT

    QTemporaryDir FDir;

private slots:
    // ---- Drops onto the job list ----

    // Several files at once; the ones the add command refuses are named as after the dialog.
    void dropOnJobList()
    {
        const QString a = jobtest::clipCopy(QStringLiteral("drop_a.mp4"));
        const QString b = jobtest::clipCopy(QStringLiteral("drop b ü.mp4"));
        const QString text = jobtest::plainFile(QStringLiteral("drop_text.avi"),
                                                QByteArray("this is no video at all\n").repeated(20));
        const QString missing = FDir.filePath(QStringLiteral("gone.mp4"));
        QVERIFY(!a.isEmpty() && !b.isEmpty() && !text.isEmpty());
        const QStringList files{a, text, missing, b};

        // The dialog's way, for comparison.
        QStringList dialogMessages;
        {
            jobtest::Program p;
            QVERIFY(p.w->AddVideoFiles(files));
            dialogMessages = p.prompt.texts();
            QCOMPARE(jobs(p.w), 2);
        }
        QCOMPARE(dialogMessages.size(), 2); // the missing file and the one that is no video

        jobtest::Program p;
        TfrmConverter *w = p.w;
        QWidget *target = w->Convert_Grid->viewport();
        QVERIFY(dragEnters(target, fileUrls(files)));
        QVERIFY(drops(target, fileUrls(files)));
        QTRY_COMPARE(jobs(w), 2);
        QCOMPARE(cell(w->Convert_Grid, 1, 3), a);
        QCOMPARE(cell(w->Convert_Grid, 2, 3), b);
        QCOMPARE(p.prompt.texts(), dialogMessages);
        QCOMPARE(p.prompt.shown[0].kind, ScriptedPrompt::Warning);
        QVERIFY(p.prompt.texts()[0].contains(missing));
        QCOMPARE(p.prompt.texts()[1], videoFileErrorMessage(text));
        // As after the dialog: one segment per job, the last job selected, the list commands on.
        QCOMPARE(w->ParamCutList->rowCount(), 4);
        QCOMPARE(w->FSelectedJobPath, b);
        QVERIFY(w->Start_AdvGlowButton->isEnabled());
        QVERIFY(w->Remove_AdvGlowButton->isEnabled());

        // A second drop adds to the list.
        QVERIFY(dragEnters(target, fileUrls({a})));
        QVERIFY(drops(target, fileUrls({a})));
        QTRY_COMPARE(jobs(w), 3);
    }

    // A folder gives its videos in name order (not its other files, not its subfolders); a
    // folder without videos is named; addresses of other computers are named and left out.
    void foldersAndOtherAddresses()
    {
        const QString folder = FDir.filePath(QStringLiteral("holiday"));
        QVERIFY(QDir().mkpath(folder + "/sub"));
        const QString source = jobtest::clip();
        QVERIFY(!source.isEmpty());
        for (const QString name : {"b.MP4", "a.mkv.mp4", "sub/c.mp4"})
            QVERIFY(QFile::copy(source, folder + "/" + name));
        QFile note(folder + "/notes.txt");
        QVERIFY(note.open(QIODevice::WriteOnly));
        note.write("not a video");
        note.close();
        const QString empty = FDir.filePath(QStringLiteral("empty"));
        QVERIFY(QDir().mkpath(empty));

        const DroppedFiles d =
            droppedFiles({QUrl::fromLocalFile(folder), QUrl(QStringLiteral("https://example.org/v.mp4")),
                          QUrl::fromLocalFile(empty)},
                         filterPatterns(kVideoDialogFilter, QStringLiteral("Video Files")));
        QCOMPARE(d.files, QStringList({folder + "/a.mkv.mp4", folder + "/b.MP4"}));
        QCOMPARE(d.notLocal, QStringList{QStringLiteral("https://example.org/v.mp4")});
        QCOMPARE(d.emptyDirs, QStringList{empty});

        jobtest::Program p;
        TfrmConverter *w = p.w;
        QWidget *target = w->Convert_Grid->viewport();
        // Nothing of this computer: not taken at all.
        QVERIFY(!dragEnters(target, {QUrl(QStringLiteral("https://example.org/v.mp4"))}));
        QVERIFY(dragEnters(target, {QUrl::fromLocalFile(folder)}));
        QVERIFY(!drops(target, {QUrl(QStringLiteral("https://example.org/v.mp4"))}));
        QTest::qWait(50);
        QCOMPARE(jobs(w), 0);
        QVERIFY(p.prompt.shown.isEmpty());
        const QList<QUrl> mixed{QUrl::fromLocalFile(folder),
                                QUrl(QStringLiteral("https://example.org/v.mp4")),
                                QUrl::fromLocalFile(empty)};
        QVERIFY(dragEnters(target, mixed));
        QVERIFY(drops(target, mixed));
        QTRY_COMPARE(jobs(w), 2);
        QCOMPARE(cell(w->Convert_Grid, 1, 3), folder + "/a.mkv.mp4");
        QCOMPARE(cell(w->Convert_Grid, 2, 3), folder + "/b.MP4");
        QCOMPARE(p.prompt.texts(),
                 QStringList({notLocalMessage({QStringLiteral("https://example.org/v.mp4")}),
                              noVideosInFolderMessage(empty)}));
    }

    // While "+Add Videos" is off (a run, a playback) the list takes no files.
    void refusedWhileAddIsOff_data()
    {
        QTest::addColumn<QString>("state");
        QTest::newRow("run going on") << "run";
        QTest::newRow("player playing") << "play";
    }
    void refusedWhileAddIsOff()
    {
        QFETCH(QString, state);
        const QString a = jobtest::clipCopy(QStringLiteral("drop_refused.mp4"));
        QVERIFY(!a.isEmpty());
        jobtest::Program p;
        TfrmConverter *w = p.w;
        QWidget *target = w->Convert_Grid->viewport();
        // The drag comes in while the list takes files; the state changes before the drop.
        QVERIFY(dragEnters(target, fileUrls({a})));
        if (state == "run") {
            // The states the start command leaves while its engine runs.
            w->FRunActive = true;
            w->Add_AdvGlowButton->setEnabled(false);
        } else {
            w->Add_AdvGlowButton->setEnabled(false); // as the play command leaves it
            w->FPlaying = true;
        }
        QVERIFY(!drops(target, fileUrls({a})));
        QVERIFY(!dragEnters(target, fileUrls({a})));
        // Nor does the menu entry "+AddVideo", which the run leaves on.
        if (state == "run") {
            QWidget *opened = nullptr;
            QTimer::singleShot(100, [&opened] {
                opened = QApplication::activeModalWidget();
                if (opened)
                    opened->close();
            });
            w->AddVideo1->trigger();
            QTest::qWait(200);
            QCOMPARE(opened, nullptr);
        }
        // Nor do files whose drop was taken just before: they follow from the event loop.
        w->DropOnJobList(fileUrls({a}));
        QTest::qWait(50);
        QCOMPARE(jobs(w), 0);
        QVERIFY(p.prompt.shown.isEmpty());
        w->FRunActive = false;
        w->FPlaying = false;
    }

    // ---- Drops onto the fast-join list ----

    void dropOnJoinList()
    {
        const QString in = FDir.filePath(QStringLiteral("join/"));
        const QString a = joinmedia::copyTo(in + "a.mp4");
        const QString b = joinmedia::copyTo(in + "b.mp4");
        const QString c = joinmedia::copyTo(in + "c.mp4", 22050);
        QVERIFY(!a.isEmpty() && !b.isEmpty() && !c.isEmpty());
        jobtest::Program p;
        TfrmConverter *w = p.w;
        w->edtOutPath_Dir->setText(FDir.filePath(QStringLiteral("joined/")));
        QVERIFY(w->AddJoinFiles({a}, false));
        QVERIFY(!w->lvfiles->isHidden());
        QWidget *target = w->lvfiles->viewport();
        QVERIFY(dragEnters(target, fileUrls({b, c})));
        QVERIFY(drops(target, fileUrls({b, c})));
        QTRY_COMPARE(w->lvfiles->topLevelItemCount(), 3);
        // As "+AddVideos": join list lines, the stream check marking the odd one, the command on.
        QCOMPARE(w->Concat_ListBox->count(), 3);
        QCOMPARE(w->Concat_ListBox->item(2)->text(), "file '" + c + "'");
        QCOMPARE(p.prompt.texts(), QStringList{join::mismatchMessage()});
        QVERIFY(w->StartVerbinden1->isEnabled());
        QVERIFY(w->FJoinOnlyMode);
        // A video already in the list is not taken twice, as with the dialog.
        QVERIFY(dragEnters(target, fileUrls({a})));
        QVERIFY(drops(target, fileUrls({a})));
        QTest::qWait(50);
        QCOMPARE(w->lvfiles->topLevelItemCount(), 3);
        // The job list under it takes nothing meanwhile: "+Add Videos" is off in join-only mode.
        QVERIFY(!dragEnters(w->Convert_Grid->viewport(), fileUrls({a})));
        // During a run the fast-join list takes nothing either.
        w->FRunActive = true;
        QVERIFY(!dragEnters(target, fileUrls({b})));
        w->FRunActive = false;
    }

    // ---- Keys ----

    void keys()
    {
        const QString a = jobtest::clipCopy(QStringLiteral("key_a.mp4"));
        const QString b = jobtest::clipCopy(QStringLiteral("key_b.mp4"));
        QVERIFY(!a.isEmpty() && !b.isEmpty());
        jobtest::Program p;
        TfrmConverter *w = p.w;
        QVERIFY(w->AddVideoFiles({a, b}));
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));

        // Entf in the output folder field deletes a character there, no job.
        w->edtOutPath_Dir->setFocus();
        QTRY_VERIFY(w->edtOutPath_Dir->hasFocus());
        w->edtOutPath_Dir->setText(QStringLiteral("/tmp/xy"));
        w->edtOutPath_Dir->setCursorPosition(5);
        QTest::keyClick(w->edtOutPath_Dir, Qt::Key_Delete);
        QCOMPARE(w->edtOutPath_Dir->text(), QStringLiteral("/tmp/y"));
        QCOMPARE(jobs(w), 2);
        // ... as does the space bar, which types a blank.
        QTest::keyClick(w->edtOutPath_Dir, Qt::Key_Space);
        QCOMPARE(w->edtOutPath_Dir->text(), QStringLiteral("/tmp/ y"));

        // Entf on the list removes the selected job (the one added last), as "AuswahlEntfernen".
        w->Convert_Grid->setFocus();
        QTRY_VERIFY(w->Convert_Grid->hasFocus());
        QCOMPARE(w->FSelectedJobPath, b);
        QTest::keyClick(w->Convert_Grid, Qt::Key_Delete);
        QCOMPARE(jobs(w), 1);
        QCOMPARE(cell(w->Convert_Grid, 1, 3), a);
        // No job selected since the removal: a second Entf does nothing, as the button.
        QTest::keyClick(w->Convert_Grid, Qt::Key_Delete);
        QCOMPARE(jobs(w), 1);
        // With "AuswahlEntfernen" off (a run) Entf removes nothing.
        w->Convert_GridClickCell(1, 1);
        w->Remove_AdvGlowButton->setEnabled(false);
        QTest::keyClick(w->Convert_Grid, Qt::Key_Delete);
        QCOMPARE(jobs(w), 1);
        w->Remove_AdvGlowButton->setEnabled(true);
        QTest::keyClick(w->Convert_Grid, Qt::Key_Delete);
        QCOMPARE(jobs(w), 0);

        // Strg+O opens the video dialog, also from the folder field; not while "+Add Videos" is off.
        QWidget *opened = nullptr;
        const auto closeModalLater = [&opened] {
            QTimer::singleShot(100, [&opened] {
                opened = QApplication::activeModalWidget();
                if (opened)
                    opened->close();
            });
        };
        w->Add_AdvGlowButton->setEnabled(false);
        closeModalLater();
        QTest::keyClick(w->Convert_Grid, Qt::Key_O, Qt::ControlModifier);
        QTest::qWait(200);
        QCOMPARE(opened, nullptr);
        w->Add_AdvGlowButton->setEnabled(true);
        w->edtOutPath_Dir->setFocus();
        QTRY_VERIFY(w->edtOutPath_Dir->hasFocus());
        closeModalLater();
        QTest::keyClick(w->edtOutPath_Dir, Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(opened, static_cast<QWidget *>(w->Opendialog1));
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));

        // F1 opens the help.
        opened = nullptr;
        closeModalLater();
        QTest::keyClick(w->Convert_Grid, Qt::Key_F1);
        QCOMPARE(opened, static_cast<QWidget *>(p.startup->ctx.windows.helpForm));
        w->hide();
    }

    // The space bar pauses and resumes as the two buttons do, only when they are offered; then
    // also when a check box holds the focus (it would otherwise tick " verbinden" during the run).
    void spaceBar()
    {
        jobtest::Program p;
        TfrmConverter *w = p.w;
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        w->Convert_Grid->setFocus();
        QTRY_VERIFY(w->Convert_Grid->hasFocus());

        // Nothing to pause: nothing happens; a focused check box ticks as usual.
        QTest::keyClick(w->Convert_Grid, Qt::Key_Space);
        QVERIFY(!w->Pause_AdvGlowButton->isEnabled());
        QVERIFY(!w->Resume_AdvGlowButton->isEnabled());
        w->Concat_CheckBox->setFocus();
        QTRY_VERIFY(w->Concat_CheckBox->hasFocus());
        QVERIFY(!w->Concat_CheckBox->isChecked());
        QTest::keyClick(w->Concat_CheckBox, Qt::Key_Space);
        QVERIFY(w->Concat_CheckBox->isChecked());

        // A run in thread mode offers Pause: the space bar pauses, then resumes, and leaves the
        // check box alone.
        w->Pause_AdvGlowButton->setEnabled(true);
        QTest::keyClick(w->Concat_CheckBox, Qt::Key_Space);
        QVERIFY(!w->Pause_AdvGlowButton->isEnabled());
        QVERIFY(w->Resume_AdvGlowButton->isEnabled());
        QVERIFY(w->Concat_CheckBox->isChecked());
        w->Convert_Grid->setFocus();
        QTRY_VERIFY(w->Convert_Grid->hasFocus());
        QTest::keyClick(w->Convert_Grid, Qt::Key_Space);
        QVERIFY(w->Pause_AdvGlowButton->isEnabled());
        QVERIFY(!w->Resume_AdvGlowButton->isEnabled());
        // A text field still gets its blank.
        w->edtOutPath_Dir->setFocus();
        QTRY_VERIFY(w->edtOutPath_Dir->hasFocus());
        w->edtOutPath_Dir->setText(QStringLiteral("/tmp/a"));
        QTest::keyClick(w->edtOutPath_Dir, Qt::Key_Space);
        QCOMPARE(w->edtOutPath_Dir->text(), QStringLiteral("/tmp/a "));
        QVERIFY(w->Pause_AdvGlowButton->isEnabled());
        w->Pause_AdvGlowButton->setEnabled(false);
        w->hide();
    }
};

QTEST_MAIN(TestDropsAndKeys)
#include "tst_dropsandkeys.moc"

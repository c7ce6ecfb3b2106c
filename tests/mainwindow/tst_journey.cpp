// The program's main job end to end, through the real main window as a user drives it: add
// videos of several containers, correct one job's ranges, pick picture effects, a preset and
// the text overlay, convert with two tasks at once, and check the outputs with ffprobe.

#include "editwindow/CutListRules.h"
#include "controls/ColorButton.h"
#include "controls/RadioGroup.h"
#include "editwindow/TfrmOption.h"
#include "helper_jobs.h"
#include "MediaProbe.h"
#include "logwindow/TLogForm.h"
#include "params/FormatPresets.h"
#include "params/TParam_Form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimeEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

using namespace vidmaro;
using jobtest::cell;
using mediatest::countNear;
using mediatest::frameAt;

namespace {

QString fixture(const QString &name, const QStringList &args)
{
    return testmedia::fixture(name, args);
}

} // namespace

class TestJourney : public QObject {
    Q_OBJECT

    QString FMp4, FMkv, FTs, FSound;

    struct Session {
        jobtest::Program program;
        QString out;
        TfrmConverter *w() { return program.w; }
        TfrmOption *edit() { return program.startup->ctx.windows.optionForm; }
        QString log() { return program.startup->ctx.windows.logForm->mmoLog->toPlainText(); }

        Session()
        {
            out = program.dir.filePath(QStringLiteral("Ausgabe mit Blank/"));
            QDir().mkpath(out);
            w()->edtOutPath_Dir->setText(out);
            w()->edtOutPath_DirChange();
            w()->Overwrite_CheckBox->setChecked(true);
        }
        void threads(bool on, int count) { jobtest::setThreadMode(*program.startup, on, count); }
        // Starts the run and waits for its end.
        bool convert()
        {
            w()->btnStartxClick();
            return QTest::qWaitFor([this] { return !w()->FRunActive; }, 180000);
        }
    };

private slots:
    void initTestCase()
    {
        // Names with blanks, apostrophes, ";" and "$(...)", non-ASCII letters; three containers.
        FMp4 = fixture(QStringLiteral("reise a ä.mp4"),
                       {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10:duration=3", "-f", "lavfi", "-i",
                        "sine=frequency=440:duration=3", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-c:a", "aac",
                        "-shortest"});
        FMkv = fixture(QStringLiteral("reise 'b'.mkv"),
                       {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=2", "-f", "lavfi", "-i",
                        "sine=frequency=660:duration=2", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-c:a",
                        "libvorbis", "-shortest"});
        FTs = fixture(QStringLiteral("reise_c;$(touch x).ts"),
                      {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=2", "-f", "lavfi", "-i",
                       "sine=frequency=880:duration=2", "-c:v", "mpeg2video", "-c:a", "mp2", "-shortest"});
        FSound = fixture(QStringLiteral("reise_ton.m4a"),
                         {"-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-c:a", "aac"});
        QVERIFY(!FMp4.isEmpty() && !FMkv.isEmpty() && !FTs.isEmpty() && !FSound.isEmpty());
    }

    void threeVideosWithRangesAndEffects()
    {
        Session s;
        TfrmConverter *w = s.w();
        // Effects set before the videos are added: every job takes them.
        TfrmOption *edit = s.edit();
        edit->chkNegate->setChecked(true);
        edit->chkVertFlip->setChecked(true);
        QVERIFY(w->AddVideoFiles({FMp4, FMkv, FTs}));
        QCOMPARE(w->Convert_Grid->rowCount(), 4);
        // MKV and MPEG-TS describe their video without a bit rate: the stream's own rate serves.
        QVERIFY(cell(w->Convert_Grid, 1, 1).contains(QStringLiteral("FrameRate = 10 fps")));
        QVERIFY(cell(w->Convert_Grid, 2, 1).contains(QStringLiteral("FrameRate = 25 fps")));
        QVERIFY(cell(w->Convert_Grid, 3, 1).contains(QStringLiteral("FrameRate = 25 fps")));
        for (int r = 1; r <= 3; ++r)
            QVERIFY2(w->Convert_Grid->item(r, 0) &&
                         !w->Convert_Grid->item(r, 0)->data(Qt::DecorationRole).isNull(),
                     "each job shows its picture");

        // The first job keeps two ranges: 0-1 s and 2-3 s.
        w->Convert_GridClickCell(1, 1);
        w->ExecEditWindow = [](TfrmOption &edit) {
            edit.setGridRows({cut::headerRow(), cut::rangeRow(1, 0, 0, 1000000, 10),
                              cut::rangeRow(2, 2000000, 20, 3000000, 30), cut::emptyRow()});
            edit.done(QDialog::Accepted);
            return int(QDialog::Accepted);
        };
        w->Correction_ButtonxClick();
        QCOMPARE(w->ParamCutList->rowCount(), 6); // header, 2 + 1 + 1 segments, empty row

        // A preset and two tasks at once.
        QVERIFY(w->Presets()->applyChoice(1, 7)); // MP4, 320x240 H.264/AAC
        s.threads(true, 2);
        QVERIFY(s.convert());

        const QString log = s.log();
        QVERIFY2(log.contains(QStringLiteral("negate")) && log.contains(QStringLiteral("vflip")), qPrintable(log));
        QCOMPARE(log.count(QStringLiteral("***File has been added to convert list.")), 4);
        QCOMPARE(w->FOutFileList.size(), 4);
        const QList<double> expected{1.0, 1.0, 2.0, 2.0};
        for (int i = 0; i < 4; ++i) {
            const QString target = w->FOutFileList[i].FileName;
            QVERIFY2(w->FOutFileList[i].Produced, qPrintable(target));
            QVERIFY(target.startsWith(s.out));
            QVERIFY(target.endsWith(QStringLiteral(".mp4")));
            const QStringList st = mediatest::probeStreams(target);
            QVERIFY2(st.contains(QStringLiteral("h264,video,320,240")), qPrintable(st.join('|')));
            QVERIFY2(st.contains(QStringLiteral("aac,audio")), qPrintable(st.join('|')));
            const double d = mediatest::probeDuration(target);
            QVERIFY2(qAbs(d - expected[i]) < 0.3, qPrintable(target + QStringLiteral(": ") + QString::number(d)));
            QCOMPARE(w->lvfiles->topLevelItem(i)->text(5), QStringLiteral("100%"));
        }
        // Task rows: each shows its source's picture, and finished rows are no longer blue.
        QCOMPARE(w->Convert_Grid->rowCount(), 5);
        for (int r = 1; r <= 4; ++r) {
            const QTableWidgetItem *picture = w->Convert_Grid->item(r, 0);
            QVERIFY2(picture && !picture->data(Qt::DecorationRole).isNull(), qPrintable(QString::number(r)));
            QCOMPARE(picture->background().color(), r % 2 ? QColor(21, 21, 21) : QColor(37, 37, 37));
        }
        auto pictureOf = [w](int r) {
            return w->Convert_Grid->item(r, 0)->data(Qt::DecorationRole).value<QPixmap>().toImage();
        };
        QCOMPARE(pictureOf(2), pictureOf(1)); // both segments of the first video
        // A task row selects the job it came from.
        const QStringList sources{FMp4, FMp4, FMkv, FTs};
        for (int r = 1; r <= 4; ++r)
            QCOMPARE(cell(w->Convert_Grid, r, 3), sources[r - 1]);
        QVERIFY(pictureOf(3) != pictureOf(1));
        // The two segments of one source have outputs of their own.
        QVERIFY(w->FOutFileList[0].FileName != w->FOutFileList[1].FileName);
        // No file name made anything run: "$(touch x)" in a name created no file.
        for (const QString &folder : {QDir::currentPath(), s.program.dir.path(), testmedia::dataDir(), s.out})
            QVERIFY(!QFileInfo::exists(QDir(folder).filePath(QStringLiteral("x"))));
        QCOMPARE(s.program.prompt.texts().count(QStringLiteral("Konvertierung erfolgreich beendet !")), 1);
        QVERIFY(w->Start_AdvGlowButton->isEnabled());
    }

    void soundOnlyFile()
    {
        Session s;
        TfrmConverter *w = s.w();
        QVERIFY(w->AddVideoFiles({FSound}));
        QCOMPARE(w->Convert_Grid->rowCount(), 2);
        s.threads(false, 1);
        QVERIFY(s.convert());
        QCOMPARE(w->FOutFileList.size(), 1);
        const QString target = w->FOutFileList[0].FileName;
        QVERIFY2(w->FOutFileList[0].Produced, qPrintable(s.log()));
        const QStringList st = mediatest::probeStreams(target);
        QCOMPARE(st.size(), 1);
        QVERIFY2(st.first().contains(QStringLiteral("audio")), qPrintable(st.join('|')));
        QVERIFY(qAbs(mediatest::probeDuration(target) - 2.0) < 0.2);
    }

    void textDrawnByBothTasksAtOnce()
    {
        Session s;
        TfrmConverter *w = s.w();
        QVERIFY(w->AddVideoFiles({FMp4, FMkv}));
        // The text set while editing the first video, then given to both ("Für alle übernehmen").
        TfrmOption *edit = s.edit();
        w->Convert_GridClickCell(1, 1);
        s.program.prompt.answers = {true};
        w->ExecEditWindow = [](TfrmOption &e) {
            e.My_TextEdit->setText(QStringLiteral("HHHH"));
            e.TextLayer_Font->setEditText(QStringLiteral("Tahoma"));
            e.TextLayer_Fontsize->setValue(30);
            e.Text_ColorButton->setColor(QColor(255, 0, 255));
            e.TextPosition->setItemIndex(kTextLiOben);
            e.TextTime_SpinEdit->setTime(QTime(0, 0, 0)); // 0: the whole video
            e.VideoOutputHook_CheckBox->setChecked(true);
            e.ApplyAll_Button->click();
            e.done(QDialog::Accepted);
            return int(QDialog::Accepted);
        };
        w->Correction_ButtonxClick();
        QVERIFY(w->Presets()->applyChoice(1, 7));
        s.threads(true, 2);
        w->btnStartxClick();
        // A change after the start does not reach the running tasks: they keep drawing magenta.
        edit->Text_ColorButton->setColor(QColor(0, 255, 0));
        QVERIFY(QTest::qWaitFor([w] { return !w->FRunActive; }, 180000));

        QCOMPARE(w->FOutFileList.size(), 2);
        for (const TOutFileEntry &e : w->FOutFileList) {
            QVERIFY(e.Produced);
            const QImage late = frameAt(e.FileName, 1.5);
            QVERIFY(!late.isNull());
            QVERIFY2(countNear(late, QRect(10, 20, 110, 40), QColor(255, 0, 255), 60) > 50, qPrintable(e.FileName));
        }
    }
};

QTEST_MAIN(TestJourney)
#include "tst_journey.moc"

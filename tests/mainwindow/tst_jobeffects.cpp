// Each job keeps its own picture settings, text and watermark: taken from the edit window when
// the job is added, shown and changed by editing that job only, copied to all by "Für alle
// übernehmen", named in the job's text, and used by the run for that job's outputs alone.

#include "MediaProbe.h"
#include "ScriptedPrompt.h"
#include "TestMedia.h"
#include "controls/ColorButton.h"
#include "controls/RadioGroup.h"
#include "editwindow/TfrmOption.h"
#include "helper_jobs.h"
#include "mainwindow/GridCells.h"
#include "mainwindow/TfrmConverter.h"
#include "rules/JobEffects.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFontComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest>

using namespace vidmaro;
using jobtest::cell;

namespace {

const QChar CR(13);

// 1.5 s of testsrc2, 320x240 at 10 fps, no sound: small, and room for a text at the top left.
QString source(const QString &name)
{
    return testmedia::fixture(
        name, {"-f", "lavfi", "-i", "testsrc2=s=320x240:r=10:d=1.5", "-c:v", "mpeg4", "-q:v", "2"});
}

// Mean absolute difference of two equally sized pictures per channel, outside `skip`.
double meanDiff(const QImage &a, const QImage &b, const QRect &skip = {})
{
    if (a.size() != b.size() || a.isNull())
        return 1e9;
    double sum = 0;
    qint64 n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            if (skip.contains(x, y))
                continue;
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) + qAbs(qBlue(p) - qBlue(q));
            n += 3;
        }
    return n ? sum / n : 1e9;
}

QImage negated(QImage img)
{
    img.invertPixels();
    return img;
}

const QColor kMagenta(255, 0, 255);
const QRect kTextBox(10, 20, 110, 40); // where "HHHH" in 30 pt stands at "li_oben"

// The edit window as a user leaves it: settings changed by `change`, then "OK".
std::function<int(TfrmOption &)> editWith(std::function<void(TfrmOption &)> change)
{
    return [change](TfrmOption &e) {
        change(e);
        e.done(QDialog::Accepted);
        return int(QDialog::Accepted);
    };
}

void tickText(TfrmOption &e)
{
    e.VideoOutputHook_CheckBox->setChecked(true);
    e.My_TextEdit->setText(QStringLiteral("HHHH"));
    e.TextLayer_Font->setEditText(QStringLiteral("Tahoma"));
    e.TextLayer_Fontsize->setValue(30);
    e.Bold_AdvGlowButton->setChecked(true);
    e.Text_ColorButton->setColor(kMagenta);
    e.TextPosition->setItemIndex(kTextLiOben);
}

} // namespace

class TestJobEffects : public QObject {
    Q_OBJECT

    QString FA, FB, FC;

    // Runs the list inside the start command into a fresh folder; the outputs in task order.
    static QStringList runAll(jobtest::Program &p)
    {
        TfrmConverter *w = p.w;
        const QString out = p.dir.filePath(QStringLiteral("out%1/").arg(QDateTime::currentMSecsSinceEpoch()));
        QDir().mkpath(out);
        w->edtOutPath_Dir->setText(out);
        w->Overwrite_CheckBox->setChecked(true);
        jobtest::setThreadMode(*p.startup, false, 1);
        w->btnStartxClick();
        QStringList files;
        for (const TOutFileEntry &e : w->FOutFileList)
            if (e.Produced)
                files << e.FileName;
        return files;
    }

private slots:
    void initTestCase()
    {
        FA = source(QStringLiteral("fx_a.mp4"));
        FB = source(QStringLiteral("fx_b.mp4"));
        FC = source(QStringLiteral("fx_c.mp4"));
        QVERIFY(!FA.isEmpty() && !FB.isEmpty() && !FC.isEmpty());
    }

    // Flip on the first job, text on the second: each output has its own effect only.
    void twoJobsEditedDifferently()
    {
        jobtest::Program p;
        TfrmConverter *w = p.w;
        QVERIFY(w->AddVideoFiles({FA, FB}));

        w->Convert_GridClickCell(1, 1);
        w->ExecEditWindow = editWith([](TfrmOption &e) { e.chkHoriFlip->setChecked(true); });
        w->Correction_ButtonxClick();

        // The second job opens with its own settings (no flip) and gets the text.
        w->Convert_GridClickCell(2, 1);
        bool flipShown = true;
        w->ExecEditWindow = editWith([&](TfrmOption &e) {
            flipShown = e.chkHoriFlip->isChecked();
            e.chkHoriFlip->setChecked(false);
            tickText(e);
        });
        w->Correction_ButtonxClick();
        QVERIFY(!flipShown);
        QVERIFY(cell(w->Convert_Grid, 1, 2).endsWith(CR + QStringLiteral("  Effekte: Spiegeln horizontal")));
        QVERIFY(cell(w->Convert_Grid, 2, 2).endsWith(CR + QStringLiteral("  Effekte: Text")));

        const QStringList outs = runAll(p);
        QCOMPARE(outs.size(), 2);
        for (const QString &o : outs) {
            const QStringList streams = mediatest::probeStreams(o);
            QVERIFY2(streams.size() == 1 && streams[0].contains(QStringLiteral("video,320,240")),
                     qPrintable(streams.join(u'|')));
            QVERIFY2(qAbs(mediatest::probeDuration(o) - 1.5) < 0.25, qPrintable(o));
        }
        // The source frame, plain and mirrored, is the reference the outputs are held against.
        const QImage plain = mediatest::frameAt(FA, 0.5);
        const QImage flipped = plain.mirrored(true, false);
        const QImage first = mediatest::frameAt(outs[0], 0.5);
        const QImage second = mediatest::frameAt(outs[1], 0.5);
        QVERIFY(!plain.isNull() && !first.isNull() && !second.isNull());

        const double firstToFlipped = meanDiff(first, flipped), firstToPlain = meanDiff(first, plain);
        QVERIFY2(firstToFlipped * 4 < firstToPlain,
                 qPrintable(QStringLiteral("%1 vs %2").arg(firstToFlipped).arg(firstToPlain)));
        // No text on the first, and the second not mirrored.
        QVERIFY(mediatest::countNear(first, kTextBox, kMagenta, 60) <
                mediatest::countNear(flipped, kTextBox, kMagenta, 60) + 50);
        const double secondToPlain = meanDiff(second, plain, kTextBox),
                     secondToFlipped = meanDiff(second, flipped, kTextBox);
        QVERIFY2(secondToPlain * 4 < secondToFlipped,
                 qPrintable(QStringLiteral("%1 vs %2").arg(secondToPlain).arg(secondToFlipped)));
        const int ink = mediatest::countNear(second, kTextBox, kMagenta, 60);
        QVERIFY2(ink > mediatest::countNear(plain, kTextBox, kMagenta, 60) + 300,
                 qPrintable(QString::number(ink)));
    }

    // Negative set by editing the first job, then a batch added: the batch starts negative too.
    void batchAddedAfterNegative()
    {
        jobtest::Program p;
        TfrmConverter *w = p.w;
        QVERIFY(w->AddVideoFiles({FA}));
        w->Convert_GridClickCell(1, 1);
        w->ExecEditWindow = editWith([](TfrmOption &e) { e.chkNegate->setChecked(true); });
        w->Correction_ButtonxClick();
        QVERIFY(w->AddVideoFiles({FB, FC}));
        QCOMPARE(w->Convert_Grid->rowCount(), 4);
        for (int r = 1; r <= 3; ++r)
            QVERIFY2(cell(w->Convert_Grid, r, 2).endsWith(CR + QStringLiteral("  Effekte: Negativ")),
                     qPrintable(cell(w->Convert_Grid, r, 2)));

        const QStringList outs = runAll(p);
        QCOMPARE(outs.size(), 3);
        const QStringList sources{FA, FB, FC};
        for (int i = 0; i < 3; ++i) {
            const QImage plain = mediatest::frameAt(sources[i], 0.5);
            const QImage out = mediatest::frameAt(outs[i], 0.5);
            const double toNegated = meanDiff(out, negated(plain)), toPlain = meanDiff(out, plain);
            QVERIFY2(toNegated * 4 < toPlain,
                     qPrintable(QStringLiteral("%1: %2 vs %3").arg(i).arg(toNegated).arg(toPlain)));
        }
    }

    // "Für alle übernehmen" asks first; Yes gives every job the settings shown, No none.
    void applyToAll_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::newRow("Ja") << true;
        QTest::newRow("Nein") << false;
    }
    void applyToAll()
    {
        QFETCH(bool, answer);
        jobtest::Program p;
        TfrmConverter *w = p.w;
        QVERIFY(w->AddVideoFiles({FA, FB, FC}));
        w->Convert_GridClickCell(2, 1);
        p.prompt.shown.clear();
        p.prompt.answers = {answer};
        w->ExecEditWindow = editWith([](TfrmOption &e) {
            e.chkVertFlip->setChecked(true);
            e.chkBrightness->setChecked(true);
            e.chkBrightnessClick();
            e.Bright_AdvTrackBar->setValue(30);
            e.ApplyAll_Button->click();
        });
        w->Correction_ButtonxClick();
        QCOMPARE(p.prompt.shown.size(), 1);
        QVERIFY(p.prompt.shown[0].kind == ScriptedPrompt::Question);
        QVERIFY(p.prompt.shown[0].text.contains(QStringLiteral("für alle Videos")));

        TfrmOption *edit = p.startup->ctx.windows.optionForm;
        // The edited job has them either way; the others only after Yes.
        for (int r = 1; r <= 3; ++r) {
            const bool changed = answer || r == 2;
            const QString source = cell(w->Convert_Grid, r, 3);
            const JobEffects fx = w->JobEffectsOf(source);
            QCOMPARE(fx.vertFlip, changed);
            QCOMPARE(fx.brightnessPos, changed ? 30 : 0);
            const QString options = QString::fromUtf8(edit->OutputOptions(&fx).Options);
            QCOMPARE(options.contains(QStringLiteral("vflip,hue=b=3")), changed);
            QCOMPARE(cell(w->Convert_Grid, r, 2)
                         .contains(QStringLiteral("  Effekte: Spiegeln vertikal, Helligkeit")),
                     changed);
        }
    }

    // The list commands keep each job's settings with its job.
    void removeAndClearKeepSettingsWithTheirJobs()
    {
        jobtest::Program p;
        TfrmConverter *w = p.w;
        QVERIFY(w->AddVideoFiles({FA, FB, FC}));
        w->Convert_GridClickCell(1, 1);
        w->ExecEditWindow = editWith([](TfrmOption &e) { e.chkVertFlip->setChecked(true); });
        w->Correction_ButtonxClick();
        w->Convert_GridClickCell(3, 1);
        w->ExecEditWindow = editWith([](TfrmOption &e) {
            e.chkVertFlip->setChecked(false);
            e.chkNegate->setChecked(true);
        });
        w->Correction_ButtonxClick();

        // The middle job goes: the first stays flipped, the last (now row 2) negative.
        w->Convert_GridClickCell(2, 1);
        w->btnRemovexClick();
        QCOMPARE(w->Convert_Grid->rowCount(), 3);
        QCOMPARE(cell(w->Convert_Grid, 2, 3), FC);
        QVERIFY(w->JobEffectsOf(FA).vertFlip && !w->JobEffectsOf(FA).negate);
        QVERIFY(w->JobEffectsOf(FC).negate && !w->JobEffectsOf(FC).vertFlip);
        QVERIFY(!w->FJobEffects.contains(FB));

        // Editing one again shows its own.
        w->Convert_GridClickCell(1, 1);
        bool flip = false, negate = true;
        w->ExecEditWindow = editWith([&](TfrmOption &e) {
            flip = e.chkVertFlip->isChecked();
            negate = e.chkNegate->isChecked();
        });
        w->Correction_ButtonxClick();
        QVERIFY(flip && !negate);

        // Added again after the list was cleared, a video starts from the window's settings,
        // not from what it had before.
        w->btnClearxClick();
        QVERIFY(w->FJobEffects.isEmpty());
        p.startup->ctx.windows.optionForm->chkVertFlip->setChecked(false);
        QVERIFY(w->AddVideoFiles({FC}));
        QVERIFY(!w->JobEffectsOf(FC).negate && !w->JobEffectsOf(FC).vertFlip);
        QVERIFY(!cell(w->Convert_Grid, 1, 2).contains(QStringLiteral("Effekte")));
    }

    // A job whose watermark picture went away loses its watermark before the run, with a message
    // that names it; the other jobs are left alone.
    void watermarkGoneForOneJob()
    {
        jobtest::Program p;
        TfrmConverter *w = p.w;
        QVERIFY(w->AddVideoFiles({FA, FB}));
        w->edtOutPath_Dir->setText(p.dir.path() + QLatin1Char('/'));
        const QString png = p.dir.filePath(QStringLiteral("mark.png"));
        QImage mark(8, 8, QImage::Format_ARGB32);
        mark.fill(Qt::red);
        QVERIFY(mark.save(png));
        w->Convert_GridClickCell(1, 1);
        w->ExecEditWindow = editWith([&](TfrmOption &e) {
            e.Watermark_FileName->setText(png);
            e.WatermarkPosition->setItemIndex(WatermarkTopLeft);
        });
        w->Correction_ButtonxClick();
        QCOMPARE(w->JobEffectsOf(FA).watermarkPosition, int(WatermarkTopLeft));
        QVERIFY(cell(w->Convert_Grid, 1, 2).endsWith(QStringLiteral("  Effekte: Wasserzeichen")));
        QVERIFY(QFile::remove(png));
        p.prompt.shown.clear();
        QVERIFY(!w->CheckBeforeRun());
        QCOMPARE(p.prompt.shown.size(), 1);
        QVERIFY2(p.prompt.shown[0].text.contains(QFileInfo(FA).fileName()),
                 qPrintable(p.prompt.shown[0].text));
        QCOMPARE(w->JobEffectsOf(FA).watermarkPosition, int(WatermarkNone));
        QVERIFY(!cell(w->Convert_Grid, 1, 2).contains(QStringLiteral("Effekte")));
        QVERIFY(w->CheckBeforeRun());
    }

    // ---- The job text's effects line ----

    void namedEffects_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("line");
        QTest::newRow("none") << ""
                              << "";
        QTest::newRow("flip, negative, text") << "vflip negate text"
                                              << "  Effekte: Spiegeln vertikal, Negativ, Text";
        QTest::newRow("every one in chain order")
            << "crop pad vflip hflip yadif negate rotate bright sat hue mark text"
            << "  Effekte: Crop, Pad, Spiegeln vertikal, Spiegeln horizontal, Deinterlace, Negativ, "
               "Rotieren, "
               "Helligkeit, Sättigung, Farbton, Wasserzeichen, Text";
        QTest::newRow("crop ticked without a size") << "crop0"
                                                    << "";
        QTest::newRow("pad of 1 rounds to nothing") << "pad1"
                                                    << "";
    }
    void namedEffects()
    {
        QFETCH(QString, change);
        QFETCH(QString, line);
        const QStringList c = change.split(u' ', Qt::SkipEmptyParts);
        JobEffects e;
        e.crop = c.contains("crop") || c.contains("crop0");
        e.cropLeft = c.contains("crop") ? 4 : 0;
        e.pad = c.contains("pad") || c.contains("pad1");
        e.padTop = e.padBottom = e.padLeft = e.padRight = c.contains("pad") ? 2 : 1;
        e.vertFlip = c.contains("vflip");
        e.horiFlip = c.contains("hflip");
        e.deinterlace = c.contains("yadif");
        e.negate = c.contains("negate");
        e.rotate = c.contains("rotate");
        e.brightness = c.contains("bright");
        e.saturation = c.contains("sat");
        e.hue = c.contains("hue");
        e.watermarkPosition = c.contains("mark") ? WatermarkCenter : WatermarkNone;
        e.text = c.contains("text");
        QCOMPARE(effectsLine(e), line);

        // The line is named where the builder adds a filter: none without, one per effect.
        OptionSnapshot s;
        s.videoStreamIndex = 0;
        s.videoWidth = 320;
        s.videoHeight = 240;
        applyJobEffects(e, s);
        QCOMPARE(videoFilterChain(s, QString()).isEmpty() && !e.text && e.watermarkPosition == 0,
                 line.isEmpty());

        // In a job text it replaces the line it had, or goes when there is none.
        const QString head = QStringLiteral(" clip_New.mp4") + CR + QStringLiteral("  StartTime = 00:00:00");
        const QString old = head + CR + QStringLiteral("  Effekte: Negativ");
        const QString expected = line.isEmpty() ? head : head + CR + line;
        QCOMPARE(withEffectsLine(head, e), expected);
        QCOMPARE(withEffectsLine(old, e), expected);
        QCOMPARE(withEffectsLine(head + CR, e), line.isEmpty() ? head + CR : head + CR + line);
    }
};

QTEST_MAIN(TestJobEffects)
#include "tst_jobeffects.moc"

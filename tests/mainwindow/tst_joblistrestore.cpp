// The job list survives a crash or a kill: the file's reader and writer with real and damaged
// documents, the real main window writing it at every change (also during and after a run),
// a program killed with SIGKILL and started again (Ja, Nein, a source gone meanwhile), a damaged
// file at start, and what a normal exit leaves.
//
// The killed program is this test executable started again with "--build-list": it builds a
// list in the real windows, says so on its output and waits to be killed.

#include "ScriptedPrompt.h"
#include "StreamMedia.h"
#include "TestMedia.h"
#include "app/Startup.h"
#include "controls/ColorButton.h"
#include "controls/RadioGroup.h"
#include "editwindow/CutListRules.h"
#include "editwindow/TfrmOption.h"
#include "editwindow/TrackChoice.h"
#include "helper_jobs.h"
#include "logwindow/TLogForm.h"
#include "mainwindow/GridCells.h"
#include "mainwindow/JobListStore.h"
#include "mainwindow/TfrmConverter.h"
#include "rules/JobListFile.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QFontComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QToolButton>
#include <QtTest>
#include <cstdio>
#include <functional>

using namespace vidmaro;
using jobtest::cell;

// Registers SavedJob with Qt's type system, so QTest data columns can carry lists of saved jobs as
// readableDocuments_data does.
Q_DECLARE_METATYPE(vidmaro::SavedJob)

namespace {

// Carriage return, the separator between the lines of a job's text in the grid; expected texts are
// built and split with it.
const QChar CR(13);

// 4 s of testsrc2 at 10 fps (64x48) with sound: long enough for two ranges of whole seconds.
QString clip()
{
    // The arguments are ffmpeg's lavfi inputs: a test picture and a 440 Hz sine, both 4 s long,
    // with "-shortest" ending the output at the shorter stream.
    return testmedia::fixture(QStringLiteral("restore_clip.mp4"),
                              {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10:duration=4", "-f", "lavfi",
                               "-i", "sine=frequency=440:duration=4", "-c:v", "mpeg4", "-c:a", "aac",
                               "-shortest"});
}

// A copy of the clip as folder/name.
QString clipAs(const QString &folder, const QString &name)
{
    // An absolute path, so the job list stores the same string the test compares against.
    const QString path = QDir(folder).absoluteFilePath(name);
    // QFile::copy does not overwrite an existing file, so any copy left from an earlier run is
    // removed first.
    QFile::remove(path);
    // An empty string on failure; every caller checks for it before using the path.
    return QFile::copy(clip(), path) ? path : QString();
}

QString jobListPath(const QString &folder)
{
    // The job list file as a program started with `folder` keeps it.
    return QDir(folder).absoluteFilePath(QLatin1String(kJobListFileName));
}

// Reads and parses the list file of `folder`; a missing or unreadable file gives a default
// JobListRead instead of a parse result.
JobListRead readListFile(const QString &folder)
{
    QFile f(jobListPath(folder));
    // Nothing to read: the caller gets a JobListRead with no jobs.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return readJobListJson(f.readAll());
}

// The source paths in list order, so two job lists can be compared by their order alone.
QStringList sourcesOf(const QList<SavedJob> &jobs)
{
    QStringList out;
    for (const SavedJob &j : jobs)
        out << j.source;
    return out;
}

// The ranges the first job is given in the edit window: 0-1 s and 2-3.5 s.
const cut::Rows kTwoRanges{cut::headerRow(), cut::rangeRow(1, 0, 0, 1000000, 10),
                           cut::rangeRow(2, 2000000, 20, 3500000, 35), cut::emptyRow()};

// Maps a grid row to a SavedRange by column: 1 start text, 2 start frame, 3 start, 4 end text, 5
// end frame, 6 end; column 0, the range number, is dropped. Times are in microseconds, as the
// display time of 3 s is 3000000; for the second range of kTwoRanges, column 3 holds 2000000, that
// is 2 s.
SavedRange savedRange(const QStringList &row)
{
    return {row[1], row[2].toInt(), row[3].toLongLong(), row[4], row[5].toInt(), row[6].toLongLong()};
}

// Semicolon, command substitution, quotes and umlauts: the text must come back unchanged, and the
// tests check that no file "x" was created, so no shell ran it.
const QString kOverlayText = QStringLiteral("Grüße; $(touch x) 'Ende' \"zitiert\"");
const QColor kMagenta(255, 0, 255);

// The edit window as a user leaves it after editing the first job: two ranges, negative, a text
// at the lower right in bold magenta, a watermark at the top left; then "OK".
std::function<int(TfrmOption &)> editWithRangesAndEffects(const QString &watermark)
{
    // The lambda copies `watermark`, so it stays valid after this function returns.
    return [watermark](TfrmOption &e) {
        // Puts the header row, the two ranges and an empty row into the edit window's grid, as a
        // user would leave it.
        e.setGridRows(kTwoRanges);
        e.chkNegate->setChecked(true);
        // Ticking this box turns the text overlay on; the fields below only matter with it set.
        e.VideoOutputHook_CheckBox->setChecked(true);
        e.My_TextEdit->setText(kOverlayText);
        e.TextLayer_Fontsize->setValue(40);
        e.Bold_AdvGlowButton->setChecked(true);
        e.Text_ColorButton->setColor(kMagenta);
        e.TextPosition->setItemIndex(kTextReUnten);
        // A display time of 3 s, which the settings hold as 3000000 (checked in
        // verifyEditedEffects).
        e.TextTime_SpinEdit->setTime(QTime(0, 0, 3));
        e.Watermark_FileName->setText(watermark);
        e.WatermarkPosition->setItemIndex(WatermarkTopLeft);
        // Closes the window as OK would, before handing the same code back as the window's result.
        e.done(QDialog::Accepted);
        return int(QDialog::Accepted);
    };
}

QString makeWatermark(const QString &folder)
{
    // The blank in the name checks that paths with spaces reach the settings and the file
    // unchanged.
    const QString png = QDir(folder).absoluteFilePath(QStringLiteral("logo mark.png"));
    QImage mark(8, 8, QImage::Format_ARGB32);
    mark.fill(Qt::red);
    // An empty string if the 8x8 red picture could not be saved.
    return mark.save(png) ? png : QString();
}

// Adds the two videos and edits the first as above, through the real window's commands.
void buildList(TfrmConverter *w, const QString &a, const QString &b, const QString &watermark)
{
    // Both videos become jobs before anything is edited, so the second keeps the edit window's
    // settings from the moment it was added.
    w->AddVideoFiles({a, b});
    // Selects the first job; the edit command works on the selected row.
    w->Convert_GridClickCell(1, 1);
    // Must be set before the click, which runs this function in place of showing the window.
    w->ExecEditWindow = editWithRangesAndEffects(watermark);
    // Opens the edit window for the selected job and applies what the lambda left in it.
    w->Correction_ButtonxClick();
}

// The settings the edit above leaves, as far as this test gave them.
void verifyEditedEffects(const JobEffects &e, const QString &watermark)
{
    // Negative, as ticked in editWithRangesAndEffects.
    QVERIFY(e.negate);
    QVERIFY(e.text);
    QCOMPARE(e.textSettings.Text, kOverlayText);
    QCOMPARE(e.textSettings.FontSize, 40);
    // Style is a set of flags; only Bold is required here, the others are not checked.
    QVERIFY(e.textSettings.Style.testFlag(TextStyleFlag::Bold));
    QCOMPARE(e.textSettings.Color, kMagenta);
    QCOMPARE(e.textSettings.Position, int(kTextReUnten));
    // QTime 0:00:03 from the edit window, in microseconds.
    QCOMPARE(e.textSettings.DisplayTime, int64_t(3000000));
    QCOMPARE(e.watermarkPosition, int(WatermarkTopLeft));
    // The watermark name and its path both hold the full path the test gave.
    QCOMPARE(e.watermarkFile, watermark);
    QCOMPARE(e.watermarkPath, watermark);
}

// The child: builds the list in a program whose folder is `folder`, then waits to be killed.
int buildListAndWait(const QStringList &args)
{
    // Expects folder, first video, second video and watermark; with fewer the child ends at once
    // with code 2, which the parent sees as no "LIST READY".
    if (args.size() < 4)
        return 2;
    ScriptedPrompt prompt;
    // A hidden program whose settings and job list live in args[0], with prompts answered by the
    // script.
    auto startup = jobtest::startHidden(prompt, args[0]);
    buildList(startup->mainWindow(), args[1], args[2], args[3]);
    // The list must already be on disk after the edits, with no exit or close; that file is all a
    // killed program leaves.
    const bool saved = QFileInfo::exists(jobListPath(args[0]));
    // The line the parent waits for before it kills this process.
    std::fputs(saved ? "LIST READY\n" : "LIST MISSING\n", stdout);
    // Output to a pipe is buffered, so without the flush the line could still sit in the buffer
    // when SIGKILL arrives.
    std::fflush(stdout);
    // A parent that went away without killing leaves no program behind for long.
    QTimer::singleShot(120000, qApp, &QCoreApplication::quit);
    // Keeps the windows alive in the event loop until the kill.
    return QApplication::exec();
}

// One value of every kind changed from its default, by field name.
const QList<std::pair<QString, std::function<void(JobEffects &)>>> &fieldChanges()
{
    // Static, built once; each name is both a test row name and the key roundTripOfEveryField
    // looks up. Values sit at edges: negative and large numbers, a colour with alpha, text with
    // line breaks and escapes, paths with quotes and "$()". DisplayTime 3723000000 is 3723 s, that
    // is 1 h 2 min 3 s.
    static const QList<std::pair<QString, std::function<void(JobEffects &)>>> changes{
        {"vertFlip", [](JobEffects &e) { e.vertFlip = true; }},
        {"horiFlip", [](JobEffects &e) { e.horiFlip = true; }},
        {"negate", [](JobEffects &e) { e.negate = true; }},
        {"deinterlace", [](JobEffects &e) { e.deinterlace = true; }},
        {"rotate", [](JobEffects &e) { e.rotate = true; }},
        {"rotateText", [](JobEffects &e) { e.rotateText = QStringLiteral("270"); }},
        {"brightness", [](JobEffects &e) { e.brightness = true; }},
        {"brightnessPos", [](JobEffects &e) { e.brightnessPos = -35; }},
        {"saturation", [](JobEffects &e) { e.saturation = true; }},
        {"saturationPos", [](JobEffects &e) { e.saturationPos = 100; }},
        {"hue", [](JobEffects &e) { e.hue = true; }},
        {"huePos", [](JobEffects &e) { e.huePos = -100; }},
        {"crop", [](JobEffects &e) { e.crop = true; }},
        {"cropTop", [](JobEffects &e) { e.cropTop = 4; }},
        {"cropBottom", [](JobEffects &e) { e.cropBottom = 6; }},
        {"cropLeft", [](JobEffects &e) { e.cropLeft = 8; }},
        {"cropRight", [](JobEffects &e) { e.cropRight = 1000; }},
        {"pad", [](JobEffects &e) { e.pad = true; }},
        {"padTop", [](JobEffects &e) { e.padTop = 2; }},
        {"padBottom", [](JobEffects &e) { e.padBottom = 10; }},
        {"padLeft", [](JobEffects &e) { e.padLeft = 12; }},
        {"padRight", [](JobEffects &e) { e.padRight = 14; }},
        {"padColor", [](JobEffects &e) { e.padColor = QStringLiteral("black"); }},
        {"text", [](JobEffects &e) { e.text = true; }},
        {"text.Text",
         [](JobEffects &e) { e.textSettings.Text = QStringLiteral("Zeile 1\nZeile 2 – ä ö ü ß ✓ \\ \""); }},
        {"text.FontName", [](JobEffects &e) { e.textSettings.FontName = QStringLiteral("DejaVu Sans"); }},
        {"text.FontSize", [](JobEffects &e) { e.textSettings.FontSize = 100; }},
        {"text.Bold", [](JobEffects &e) { e.textSettings.Style |= TextStyleFlag::Bold; }},
        {"text.Italic", [](JobEffects &e) { e.textSettings.Style |= TextStyleFlag::Italic; }},
        {"text.Underline", [](JobEffects &e) { e.textSettings.Style |= TextStyleFlag::Underline; }},
        {"text.Color", [](JobEffects &e) { e.textSettings.Color = QColor(12, 34, 56); }},
        {"text.Color with alpha", [](JobEffects &e) { e.textSettings.Color = QColor(12, 34, 56, 78); }},
        {"text.Position none", [](JobEffects &e) { e.textSettings.Position = -1; }},
        {"text.Position", [](JobEffects &e) { e.textSettings.Position = kTextVariabel; }},
        {"text.TextPosX", [](JobEffects &e) { e.textSettings.TextPosX = 333; }},
        {"text.TextPosY", [](JobEffects &e) { e.textSettings.TextPosY = -5; }},
        {"text.DisplayTime", [](JobEffects &e) { e.textSettings.DisplayTime = 3723000000; }},
        {"watermarkPosition", [](JobEffects &e) { e.watermarkPosition = WatermarkBottomRight; }},
        {"watermarkFile", [](JobEffects &e) { e.watermarkFile = QStringLiteral("/tmp/a b/'logo'.png"); }},
        {"watermarkPath", [](JobEffects &e) { e.watermarkPath = QStringLiteral("/tmp/ä/$(x).png"); }},
        {"untickedTracks", [](JobEffects &e) { e.untickedTracks = {2, 4}; }},
    };
    // A reference to the static table, so callers share one copy.
    return changes;
}

JobEffects everyFieldChanged()
{
    // Starts from the defaults, so every later change is a difference the round trip must keep.
    JobEffects e;
    // The changes apply in table order; the three style entries add up to bold, italic and
    // underline together.
    for (const auto &[name, change] : fieldChanges())
        if (name != QStringLiteral("text.Position none"))
            change(e);
    return e;
}

SavedJob jobOf(const QString &source, int ranges = 1)
{
    // A job with `ranges` ranges of 1.5 s, 2 s apart.
    SavedJob j;
    j.source = source;
    // For i = 0: "00:00:00", frame 0, 0 to "00:00:01", frame 5, 1500000; for i = 1: "00:00:02",
    // frame 10, 2000000 to "00:00:03", frame 15, 3500000. The texts hold one digit of seconds, so
    // this only fits up to five ranges.
    for (int i = 0; i < ranges; ++i)
        j.ranges << SavedRange{
            QStringLiteral("00:00:0%1").arg(2 * i),     10 * i,     2000000LL * i,
            QStringLiteral("00:00:0%1").arg(2 * i + 1), 10 * i + 5, 2000000LL * i + 1500000};
    return j;
}

QByteArray docWithJobs(const QByteArray &jobs)
{
    // A version-1 document around a hand-written "jobs" value, so readers can be fed shapes the
    // writer never makes.
    return QByteArray("{\"version\": 1, \"jobs\": ") + jobs + "}";
}

} // namespace

// Tests the job list file: its writer and reader on their own, the main window writing it, and a
// program started again after a kill or an exit.
class TestJobListRestore : public QObject {
    Q_OBJECT

    // A program folder kept across two starts of the windows (a Program's folder goes with it).
    struct Session {
        // Declared before `startup`, so it is built first and destroyed last, and the program
        // never outlives the prompt it was given.
        ScriptedPrompt prompt;
        // Owns the whole program; the windows go when the Session goes.
        std::unique_ptr<Startup> startup;
        TfrmConverter *w = nullptr;
        explicit Session(const QString &folder)
        {
            startup = jobtest::startHidden(prompt, folder);
            // A pointer into `startup`, valid only while it lives.
            w = startup->mainWindow();
        }
        // The log window's text, where messages of the start land.
        QString log() const { return startup->ctx.windows.logForm->mmoLog->toPlainText(); }
        // The start as the program does it, up to the end of what it does from the event loop.
        void startWith(const QStringList &files = {})
        {
            // Set from the timer below; captured by reference, so it must outlive the wait.
            bool done = false;
            // Fills the list as a real start would: the restore question, then the named files.
            fillListAtStart(*startup, files);
            // A zero timer fires only once the event loop runs, so waiting for it lets work the
            // start queued before it run first.
            QTimer::singleShot(0, w, [&done] { done = true; });
            // At most 60 s; a failure ends this helper, not the test function.
            QVERIFY(QTest::qWaitFor([&done] { return done; }, 60000));
        }
    };

    // The segment grid as text, one row per entry, starting below the header row.
    static QStringList segmentRows(const TfrmConverter *w)
    {
        QStringList rows;
        for (int r = 1; r < w->ParamCutList->rowCount(); ++r) {
            QStringList cells;
            // Seven columns joined by "|", so an empty row reads "||||||".
            for (int c = 0; c <= 6; ++c)
                cells << cell(w->ParamCutList, r, c);
            rows << cells.join(u'|');
        }
        return rows;
    }
    // The cells of a range as the edit window's grid has them (column 0 the number).
    static QStringList rangeCells(const SavedRange &r)
    {
        // Column 0 is left empty because segmentRow replaces it with the source.
        return {QString(),
                r.startText,
                QString::number(r.startFrame),
                QString::number(r.start),
                r.endText,
                QString::number(r.endFrame),
                QString::number(r.end)};
    }
    static QString segmentRow(const QString &source, const QStringList &range)
    {
        // A segment row is the source followed by columns 1 to 6 of the range.
        return (QStringList{source} + range.mid(1)).join(u'|');
    }

private slots:
    // Builds the 4 s clip once; every later test copies it.
    void initTestCase() { QVERIFY(!clip().isEmpty()); }

    // ---- The file's writer and reader ----

    void roundTripOfEveryField_data()
    {
        // One row per field change, named after it.
        QTest::addColumn<QString>("field");
        for (const auto &[name, change] : fieldChanges())
            QTest::newRow(qPrintable(name)) << name;
        // An empty name stands for every change at once.
        QTest::newRow("all at once") << QString();
    }
    void roundTripOfEveryField()
    {
        QFETCH(QString, field);
        // Defaults, so a single-field row differs from them in that field only.
        JobEffects e;
        // The "all at once" row; no table name is empty, so the loop below changes nothing more.
        if (field.isEmpty())
            e = everyFieldChanged();
        for (const auto &[name, change] : fieldChanges())
            if (name == field)
                change(e);
        // The row changes something, or it would prove nothing.
        QVERIFY(!(e == JobEffects{}));

        // The changed settings sit on the second job, after a plain one, so the order of jobs and
        // their separation are checked too.
        SavedJob job = jobOf(QStringLiteral("/v/clip.mp4"), 2);
        job.effects = e;
        const QList<SavedJob> jobs{jobOf(QStringLiteral("/v/other.mp4")), job};
        // A full round trip through the writer and the reader, with no file in between.
        const JobListRead read = readJobListJson(jobListJson(jobs));
        QVERIFY2(read.ok, qPrintable(read.error));
        QCOMPARE(read.jobs.size(), 2);
        QVERIFY(read.jobs[0] == jobs[0]);
        QVERIFY(read.jobs[1].effects == e);
        QVERIFY(read.jobs[1] == job);
        // A written list must read back without any job or range left out.
        QCOMPARE(read.skippedJobs + read.skippedRanges, 0);
    }

    void oddSourcePaths_data()
    {
        // Paths with characters that the JSON text has to escape or that a shell would act on.
        QTest::addColumn<QString>("path");
        QTest::newRow("blanks") << "/home/a b/mein  Video .mp4";
        QTest::newRow("quotes") << "/v/\"zitiert\".mp4";
        QTest::newRow("apostrophes") << "/v/Peter's 'Film'.mp4";
        QTest::newRow("semicolon") << "/v/a;rm -rf b.mp4";
        QTest::newRow("command substitution") << "/v/$(touch x)`id`.mp4";
        QTest::newRow("non-ASCII") << "/v/Größe Ärger ☃ 日本.mp4";
        QTest::newRow("backslash and tab") << "/v/a\\b\tc.mp4";
        QTest::newRow("line break") << "/v/zwei\nZeilen.mp4";
    }
    void oddSourcePaths()
    {
        QFETCH(QString, path);
        // A second job whose path extends the first, so both must stay separate entries.
        const QList<SavedJob> jobs{jobOf(path, 3), jobOf(path + QStringLiteral(".2.mkv"))};
        const QByteArray doc = jobListJson(jobs);
        const JobListRead read = readJobListJson(doc);
        QVERIFY2(read.ok, qPrintable(read.error));
        QCOMPARE(sourcesOf(read.jobs), sourcesOf(jobs));
        // The whole jobs, ranges included, must come back equal.
        QVERIFY(read.jobs == jobs);
    }

    void refusedDocuments_data()
    {
        // Each row pairs bytes with a piece of the German error text the reader gives.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        // A valid document of two jobs, cut down by some of the rows below.
        const QByteArray good =
            jobListJson({jobOf(QStringLiteral("/v/a.mp4"), 2), jobOf(QStringLiteral("/v/b.mp4"))});
        QTest::newRow("empty file") << QByteArray() << "leere Datei";
        QTest::newRow("blanks only") << QByteArray(" \n\t ") << "leere Datei";
        // Cut at half its length, so the JSON breaks off.
        QTest::newRow("truncated") << good.left(good.size() / 2) << "kein JSON";
        // Trimmed first, so chopped(1) takes the closing brace and not a trailing line break.
        QTest::newRow("last brace missing") << good.trimmed().chopped(1) << "kein JSON";
        // Sixty-four zero bytes, as a file cut off during writing can leave.
        QTest::newRow("zero bytes") << QByteArray(64, '\0') << "kein JSON";
        QTest::newRow("a list") << QByteArray("[{\"version\": 1}]") << "kein JSON-Objekt";
        QTest::newRow("no version") << QByteArray("{\"jobs\": []}") << "ohne Version";
        QTest::newRow("version as text")
            << QByteArray("{\"version\": \"1\", \"jobs\": []}") << "ohne Version";
        QTest::newRow("newer version") << QByteArray("{\"version\": 2, \"jobs\": []}") << "Version 2";
        QTest::newRow("version 0") << QByteArray("{\"version\": 0, \"jobs\": []}") << "Version 0";
        QTest::newRow("jobs not a list")
            << QByteArray("{\"version\": 1, \"jobs\": {\"source\": \"/v/a.mp4\"}}") << "keine Liste";
        // Text in the format of a settings file, not JSON.
        QTest::newRow("settings file") << QByteArray("[Frm]\nTop=10\n") << "kein JSON";
    }
    void refusedDocuments()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        const JobListRead read = readJobListJson(bytes);
        // A refused document must give no jobs at all, not part of them.
        QVERIFY(!read.ok);
        QVERIFY2(read.error.contains(reason), qPrintable(read.error));
        QVERIFY(read.jobs.isEmpty());
    }

    void readableDocuments_data()
    {
        // Each row gives bytes, the jobs expected, and how many jobs and ranges must be counted as
        // left out.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QList<SavedJob>>("expected");
        QTest::addColumn<int>("skippedJobs");
        QTest::addColumn<int>("skippedRanges");

        const SavedJob a = jobOf(QStringLiteral("/v/a.mp4"), 2);
        // The writer's own output, on which the replacements below insert unknown keys.
        QByteArray plainA = jobListJson({a});
        QTest::newRow("written by us") << plainA << QList<SavedJob>{a} << 0 << 0;
        QTest::newRow("no jobs") << QByteArray("{\"version\": 1}") << QList<SavedJob>{} << 0 << 0;
        QTest::newRow("empty list") << docWithJobs("[]") << QList<SavedJob>{} << 0 << 0;

        // Unknown fields at every level are passed over.
        QByteArray withUnknown = plainA;
        // Each replace inserts an unknown key before a known one at another level: the document, a
        // job, its settings, a range.
        withUnknown.replace("\"version\"", "\"kommentar\": [1, {\"x\": null}], \"version\"");
        withUnknown.replace("\"source\"", "\"thumbnail\": \"AAAA\", \"source\"");
        withUnknown.replace("\"negate\"", "\"sharpen\": true, \"negate\"");
        withUnknown.replace("\"startFrame\"", "\"note\": \"x\", \"startFrame\"");
        // Proves that at least one replacement found its key.
        QVERIFY(withUnknown != plainA);
        QTest::newRow("unknown fields") << withUnknown << QList<SavedJob>{a} << 0 << 0;

        // Missing parts take their defaults.
        SavedJob bare;
        // Only the source set; every other part at its default.
        bare.source = QStringLiteral("/v/bare.mp4");
        QTest::newRow("job with its source only")
            << docWithJobs("[{\"source\": \"/v/bare.mp4\"}]") << QList<SavedJob>{bare} << 0 << 0;
        SavedJob onlyFlip = bare;
        // Only vertFlip and the text size given; the rest of the settings and text settings keep
        // their defaults.
        onlyFlip.effects.vertFlip = true;
        // The key "size" in textSettings fills FontSize.
        onlyFlip.effects.textSettings.FontSize = 12;
        QTest::newRow("settings in part")
            << docWithJobs("[{\"source\": \"/v/bare.mp4\", \"effects\": {\"vertFlip\": "
                           "true, \"textSettings\": {\"size\": 12}}}]")
            << QList<SavedJob>{onlyFlip} << 0 << 0;
        // Texts and frames derived from the times: 1500000 gives "00:00:01" in whole seconds,
        // 3723000000 gives "01:02:03"; the frames stay 0.
        SavedRange computed{QStringLiteral("00:00:01"), 0, 1500000,
                            QStringLiteral("01:02:03"), 0, 3723000000};
        SavedJob withComputed = bare;
        withComputed.ranges << computed;
        // The end is given as a string of digits and is read as a number all the same.
        QTest::newRow("range with time stamps only")
            << docWithJobs("[{\"source\": \"/v/bare.mp4\", \"ranges\": [{\"start\": 1500000, \"end\": "
                           "\"3723000000\"}]}]")
            << QList<SavedJob>{withComputed} << 0 << 0;

        // Wrong types and values the edit window never writes fall back to the defaults.
        QTest::newRow("wrong types")
            << docWithJobs(
                   "[{\"source\": \"/v/bare.mp4\", \"ranges\": \"none\", \"effects\": {\"vertFlip\": "
                   "\"yes\", "
                   "\"cropTop\": \"4\", \"brightnessPos\": 1.5, \"huePos\": 500, \"padColor\": 7, "
                   "\"watermarkPosition\": 9, \"textSettings\": {\"color\": \"kein\", \"position\": 6, "
                   "\"size\": 1000, \"bold\": 1, \"displayTime\": \"-5\"}}}]")
            << QList<SavedJob>{bare} << 0 << 0;
        // A list written before tracks could be unticked keeps them all; only whole stream
        // numbers count, each once and in order.
        SavedJob unticked = bare;
        // From [4, 2, 2, -1, 1.5, "3", null, 70000, 0] only 0, 2 and 4 stay: the second 2, the
        // negative, the fraction, the string, the null and 70000 are dropped, and the rest is
        // sorted.
        unticked.effects.untickedTracks = {0, 2, 4};
        QTest::newRow("unticked tracks")
            << docWithJobs("[{\"source\": \"/v/bare.mp4\", \"effects\": {\"untickedTracks\": [4, 2, 2, -1, "
                           "1.5, \"3\", null, 70000, 0]}}]")
            << QList<SavedJob>{unticked} << 0 << 0;
        // A single number in place of a list leaves every track ticked.
        QTest::newRow("unticked tracks not a list")
            << docWithJobs("[{\"source\": \"/v/bare.mp4\", \"effects\": {\"untickedTracks\": 2}}]")
            << QList<SavedJob>{bare} << 0 << 0;
        // An array where an object belongs: the job stays, with default settings.
        QTest::newRow("settings not an object")
            << docWithJobs("[{\"source\": \"/v/bare.mp4\", \"effects\": [true]}]") << QList<SavedJob>{bare}
            << 0 << 0;

        // Entries that cannot be used are left out and counted.
        QTest::newRow("entries without a source")
            << docWithJobs("[7, \"/v/x.mp4\", {}, {\"source\": \"\"}, {\"source\": 5}, {\"source\": "
                           "\"/v/bare.mp4\"}]")
            << QList<SavedJob>{bare} << 5 << 0;
        // The first entry of a source wins; the second, with negate, is dropped and counted.
        QTest::newRow("source listed twice")
            << docWithJobs(
                   "[{\"source\": \"/v/bare.mp4\"}, {\"source\": \"/v/bare.mp4\", \"effects\": {\"negate\": "
                   "true}}]")
            << QList<SavedJob>{bare} << 1 << 0;
        // Of eight ranges only the last, complete one is kept.
        SavedJob oneRange = bare;
        oneRange.ranges << SavedRange{QStringLiteral("a"), 1, 0, QStringLiteral("b"), 2, 10};
        // Left out: no end, a start that is no number, start equal to end, a negative start, an
        // end too large for 64 bits, a fraction, and an entry that is no object; 7 in all.
        QTest::newRow("unusable ranges")
            << docWithJobs(
                   "[{\"source\": \"/v/bare.mp4\", \"ranges\": [{\"start\": \"0\"}, {\"start\": \"x\", "
                   "\"end\": "
                   "\"10\"}, {\"start\": \"10\", \"end\": \"10\"}, {\"start\": \"-5\", \"end\": \"10\"}, "
                   "{\"start\": \"0\", \"end\": \"99999999999999999999\"}, {\"start\": 0.5, \"end\": 10}, 3, "
                   "{\"startText\": \"a\", \"startFrame\": 1, \"start\": \"0\", \"endText\": \"b\", "
                   "\"endFrame\": 2, \"end\": \"10\"}]}]")
            << QList<SavedJob>{oneRange} << 0 << 7;
    }
    void readableDocuments()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QList<SavedJob>, expected);
        QFETCH(int, skippedJobs);
        QFETCH(int, skippedRanges);
        const JobListRead read = readJobListJson(bytes);
        QVERIFY2(read.ok, qPrintable(read.error));
        QCOMPARE(sourcesOf(read.jobs), sourcesOf(expected));
        for (int i = 0; i < expected.size(); ++i) {
            QCOMPARE(read.jobs[i].ranges.size(), expected[i].ranges.size());
            for (int r = 0; r < expected[i].ranges.size(); ++r) {
                // The texts first, so a difference shows its values before the whole-range check.
                QCOMPARE(read.jobs[i].ranges[r].startText, expected[i].ranges[r].startText);
                QCOMPARE(read.jobs[i].ranges[r].endText, expected[i].ranges[r].endText);
                QVERIFY(read.jobs[i].ranges[r] == expected[i].ranges[r]);
            }
            QVERIFY(read.jobs[i].effects == expected[i].effects);
        }
        QCOMPARE(read.skippedJobs, skippedJobs);
        QCOMPARE(read.skippedRanges, skippedRanges);
    }

    void questionAndWarningTexts()
    {
        // The count agrees with the number: "Videos" for 3.
        QCOMPARE(restoreJobListQuestion(3),
                 QStringLiteral("Die Liste der letzten Sitzung wiederherstellen? 3 Videos"));
        // "Video" for exactly one.
        QCOMPARE(restoreJobListQuestion(1),
                 QStringLiteral("Die Liste der letzten Sitzung wiederherstellen? 1 Video"));
        // One path per line after the text; the blank in a path stays unchanged.
        QCOMPARE(goneSourcesWarning({QStringLiteral("/v/a b.mp4"), QStringLiteral("/v/c.mp4")}),
                 QStringLiteral("Diese Videos der letzten Sitzung gibt es nicht mehr und bleiben weg:\n/v/a "
                                "b.mp4\n/v/c.mp4"));
    }

    // ---- The real window writes the list at every change ----

    void writtenAtEveryChange()
    {
        // A program in its own folder; the list file is written there.
        jobtest::Program p;
        TfrmConverter *w = p.w;
        const QString folder = p.dir.path();
        // Names with an apostrophe, a semicolon and "$()", which must be kept as plain text.
        const QString a = clipAs(folder, QStringLiteral("erster Clip's.mp4"));
        const QString b = clipAs(folder, QStringLiteral("zweiter; $(x).mp4"));
        const QString mark = makeWatermark(folder);
        QVERIFY(!a.isEmpty() && !b.isEmpty() && !mark.isEmpty());
        // A new program writes no list before the first change.
        QVERIFY(!QFileInfo::exists(jobListPath(folder)));

        // Added: each with its whole video and the edit window's settings.
        QVERIFY(w->AddVideoFiles({a, b}));
        // Each add writes the file at once.
        JobListRead read = readListFile(folder);
        QVERIFY2(read.ok, qPrintable(read.error));
        QCOMPARE(sourcesOf(read.jobs), QStringList({a, b}));
        for (const SavedJob &job : read.jobs) {
            QCOMPARE(job.ranges.size(), 1);
            QCOMPARE(job.ranges[0].start, int64_t(0));
            // The clip lasts 4 s, so a range covering the whole video ends past 3 s.
            QVERIFY2(job.ranges[0].end > 3000000, qPrintable(QString::number(job.ranges[0].end)));
            // A new job holds the settings the edit window had when it was added.
            QVERIFY(job.effects == w->JobEffectsOf(job.source));
        }

        // Edited: the two ranges as the edit window stored them, and its settings.
        w->Convert_GridClickCell(1, 1);
        w->ExecEditWindow = editWithRangesAndEffects(mark);
        w->Correction_ButtonxClick();
        read = readListFile(folder);
        QCOMPARE(sourcesOf(read.jobs), QStringList({a, b}));
        // Only the two ranges are stored; the header and empty rows are not.
        QCOMPARE(read.jobs[0].ranges,
                 QList<SavedRange>({savedRange(kTwoRanges[1]), savedRange(kTwoRanges[2])}));
        verifyEditedEffects(read.jobs[0].effects, mark);
        QVERIFY(read.jobs[0].effects == w->JobEffectsOf(a));
        // Editing the first job leaves the second one's settings alone.
        QVERIFY(!read.jobs[1].effects.negate);

        // "Für alle übernehmen" in the edit window of the second job is written at once, while
        // the window is open, and the job being edited is still in the file with its range.
        w->Convert_GridClickCell(2, 1);
        // The answer to the question "Für alle übernehmen" asks.
        p.prompt.answers = {true};
        JobListRead whileOpen;
        w->ExecEditWindow = [&](TfrmOption &e) {
            e.chkHoriFlip->setChecked(true);
            e.ApplyAll_Button->click();
            // Read before done(), while the window is still open; this is what a kill at that
            // moment would leave.
            whileOpen = readListFile(folder);
            e.done(QDialog::Accepted);
            return int(QDialog::Accepted);
        };
        w->Correction_ButtonxClick();
        QCOMPARE(sourcesOf(whileOpen.jobs), QStringList({a, b}));
        // The job being edited is still in the file with both ranges.
        QCOMPARE(whileOpen.jobs[0].ranges.size(), 2);
        QCOMPARE(whileOpen.jobs[1].ranges.size(), 1);
        QVERIFY(whileOpen.jobs[0].effects.horiFlip && whileOpen.jobs[1].effects.horiFlip);
        read = readListFile(folder);
        QVERIFY(read.jobs[0].effects.horiFlip && read.jobs[1].effects.horiFlip);

        // Removed: the other job stays with its ranges.
        w->Convert_GridClickCell(2, 1);
        // Removes the selected second job, rewriting the file.
        w->btnRemovexClick();
        read = readListFile(folder);
        QCOMPARE(sourcesOf(read.jobs), QStringList({a}));
        QCOMPARE(read.jobs[0].ranges.size(), 2);

        // Cleared: an empty list, written.
        w->btnClearxClick();
        read = readListFile(folder);
        QVERIFY2(read.ok, qPrintable(read.error));
        QVERIFY(read.jobs.isEmpty());
        // No name made a command run.
        QVERIFY(!QFileInfo::exists(QDir(folder).filePath(QStringLiteral("x"))));
    }

    // From the start of a run the grid shows tasks; the file keeps showing the jobs, during the
    // run and after it.
    void runLeavesTheJobList()
    {
        // The run needs real outputs, so the sources are copies of the clip in the program's
        // folder.
        jobtest::Program p;
        TfrmConverter *w = p.w;
        const QString folder = p.dir.path();
        const QString a = clipAs(folder, QStringLiteral("run a.mp4"));
        const QString b = clipAs(folder, QStringLiteral("run b.mp4"));
        const QString mark = makeWatermark(folder);
        QVERIFY(!a.isEmpty() && !b.isEmpty() && !mark.isEmpty());
        // The first job gets two ranges and effects, the second keeps its single range.
        buildList(w, a, b, mark);
        const QString out = p.dir.filePath(QStringLiteral("out/"));
        QDir().mkpath(out);
        w->edtOutPath_Dir->setText(out);
        w->Overwrite_CheckBox->setChecked(true);
        // Set before the start, as the run reads it from there.
        jobtest::setThreadMode(*p.startup, true, 2);
        const JobListRead before = readListFile(folder);
        QCOMPARE(before.jobs.size(), 2);

        // Starts the run; the check below shows the run is still going when this returns.
        w->btnStartxClick();
        // On failure, the texts of any prompts shown explain why the run did not start.
        QVERIFY2(w->FRunActive, qPrintable(p.prompt.texts().join(u'|')));
        // The header plus three tasks: two ranges of the first job and one of the second.
        QCOMPARE(w->Convert_Grid->rowCount(), 4); // three tasks
        // The second job's settings with vertFlip added, applied to every job while the run goes
        // on.
        JobEffects flip = w->JobEffectsOf(b);
        flip.vertFlip = true;
        w->ApplyEffectsToAllJobs(flip);
        // Read while the run goes on, with the grid showing tasks instead of jobs.
        const JobListRead during = readListFile(folder);
        // Waits up to 120 s for the run to end.
        QVERIFY(QTest::qWaitFor([w] { return !w->FRunActive; }, 120000));
        QCOMPARE(w->Convert_Grid->rowCount(), 4);
        // Applied again after the run, so the file is written a second time.
        w->ApplyEffectsToAllJobs(flip);
        const JobListRead after = readListFile(folder);

        // Both reads must still show the two jobs with their ranges from before the run, and every
        // job holding exactly `flip`.
        for (const JobListRead &read : {during, after}) {
            QCOMPARE(sourcesOf(read.jobs), QStringList({a, b}));
            QCOMPARE(read.jobs[0].ranges, before.jobs[0].ranges);
            QCOMPARE(read.jobs[1].ranges, before.jobs[1].ranges);
            QVERIFY(read.jobs[0].effects == flip && read.jobs[1].effects == flip);
        }
    }

    // ---- Killed and started again ----

    void killedAndStartedAgain_data()
    {
        // The answer to the restore question, and whether the second video is removed before the
        // start.
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("deleteSecond");
        QTest::newRow("Ja") << true << false;
        QTest::newRow("Nein") << false << false;
        QTest::newRow("Ja, a source deleted meanwhile") << true << true;
    }
    void killedAndStartedAgain()
    {
        QFETCH(bool, answer);
        QFETCH(bool, deleteSecond);
        // A folder of its own, not a Program, as it must outlive the child and the later Session.
        QTemporaryDir dir;
        const QString folder = dir.path();
        const QString a = clipAs(folder, QStringLiteral("Urlaub 'Strand' $(touch x).mp4"));
        const QString b = clipAs(folder, QStringLiteral("Größe; zwei.mp4"));
        const QString mark = makeWatermark(folder);
        QVERIFY(!a.isEmpty() && !b.isEmpty() && !mark.isEmpty());

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The child shows no window on screen.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(env);
        // The child's error output goes to this test's output; only its standard output is read.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // This same executable in child mode; main hands the arguments after "--build-list" to
        // buildListAndWait.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--build-list"), folder, a, b, mark});
        QVERIFY(child.waitForStarted(10000));
        // Gathers output until a whole line has come or the child has ended, for at most 120 s;
        // each check waits up to 100 ms for data.
        QByteArray said;
        QVERIFY(QTest::qWaitFor(
            [&] {
                child.waitForReadyRead(100);
                said += child.readAll();
                return said.contains('\n') || child.state() == QProcess::NotRunning;
            },
            120000));
        // Anything else, such as "LIST MISSING" or nothing at all, fails here.
        QCOMPARE(said.trimmed(), QByteArray("LIST READY"));
        QVERIFY(QFileInfo::exists(jobListPath(folder)));
        // Kills the process, so no handler of the program gets to write or delete anything.
        child.kill(); // SIGKILL: nothing of the program runs any more
        QVERIFY(child.waitForFinished(10000));
        // A killed process counts as a crash exit.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        // The file exactly as the killed program left it.
        const JobListRead saved = readListFile(folder);
        QVERIFY2(saved.ok, qPrintable(saved.error));
        QCOMPARE(sourcesOf(saved.jobs), QStringList({a, b}));
        verifyEditedEffects(saved.jobs[0].effects, mark);
        if (deleteSecond)
            QVERIFY(QFile::remove(b));

        // A new program in the same folder, answering the restore question as the row says.
        Session s(folder);
        s.prompt.answers = {answer};
        s.startWith();
        TfrmConverter *w = s.w;
        // The question must come first, counting both saved jobs.
        QVERIFY(!s.prompt.shown.isEmpty());
        QCOMPARE(s.prompt.shown[0].kind, ScriptedPrompt::Question);
        QCOMPARE(s.prompt.shown[0].text,
                 QStringLiteral("Die Liste der letzten Sitzung wiederherstellen? 2 Videos"));
        // After "Nein" the grid holds only its header, the segment grid one empty row, and the
        // saved file is gone, so the next start does not ask again.
        if (!answer) {
            QCOMPARE(s.prompt.shown.size(), 1);
            QCOMPARE(w->Convert_Grid->rowCount(), 1);
            QVERIFY(segmentRows(w) == QStringList({QStringLiteral("||||||")}));
            QVERIFY(!QFileInfo::exists(jobListPath(folder)));
            return;
        }

        // The jobs are back: their pictures and texts as the add command makes them, their
        // ranges as segment rows, their settings and the effects line of an edited job.
        const QStringList restored = deleteSecond ? QStringList{a} : QStringList{a, b};
        // The header row plus one row per restored job.
        QCOMPARE(w->Convert_Grid->rowCount(), 1 + int(restored.size()));
        for (int r = 1; r <= restored.size(); ++r) {
            QCOMPARE(cell(w->Convert_Grid, r, 3), restored[r - 1]);
            // Column 3 holds the source, column 1 a text with the file name.
            QVERIFY(cell(w->Convert_Grid, r, 1).contains(QFileInfo(restored[r - 1]).fileName()));
            // Column 0 must carry a picture, as if the job had just been added.
            QVERIFY2(w->Convert_Grid->item(r, 0) &&
                         !w->Convert_Grid->item(r, 0)->data(Qt::DecorationRole).isNull(),
                     "each job shows its picture");
        }
        // The first job's two ranges, then the second job's range as the file holds it, then the
        // grid's empty row.
        QStringList expectedRows{segmentRow(a, kTwoRanges[1]), segmentRow(a, kTwoRanges[2])};
        if (!deleteSecond)
            expectedRows << segmentRow(b, rangeCells(saved.jobs[1].ranges[0]));
        expectedRows << QStringLiteral("||||||");
        QCOMPARE(segmentRows(w), expectedRows);
        // FJobEffects holds the restored settings under each source path.
        verifyEditedEffects(w->FJobEffects.value(a), mark);
        QVERIFY(w->FJobEffects.value(a) == saved.jobs[0].effects);
        const QString text = cell(w->Convert_Grid, 1, 2);
        // The lengths show whole seconds: 0 to 1 s gives 00:00:01, and 2 s to 3.5 s, 1.5 s, gives
        // 00:00:01 too.
        QVERIFY2(text.endsWith(QStringLiteral("  StartTime = 00:00:00  length = 00:00:01") + CR +
                               QStringLiteral("  StartTime = 00:00:02  length = 00:00:01") + CR +
                               QStringLiteral("  Effekte: Negativ, Wasserzeichen, Text")),
                 qPrintable(text));
        if (!deleteSecond) {
            QVERIFY(w->FJobEffects.value(b) == saved.jobs[1].effects);
            // The second job was never edited, so its text has no effects line.
            QVERIFY(!cell(w->Convert_Grid, 2, 2).contains(QStringLiteral("Effekte")));
        }

        // One warning names the video that has gone, and only that one.
        const int warnings = int(
            std::count_if(s.prompt.shown.cbegin(), s.prompt.shown.cend(),
                          [](const ScriptedPrompt::Entry &e) { return e.kind != ScriptedPrompt::Question; }));
        QCOMPARE(warnings, deleteSecond ? 1 : 0);
        if (deleteSecond) {
            QCOMPARE(s.prompt.shown.last().kind, ScriptedPrompt::Warning);
            // The warning text as goneSourcesWarning builds it for the removed video alone.
            QCOMPARE(s.prompt.shown.last().text, goneSourcesWarning({b}));
        }

        // The file holds the list as restored.
        const JobListRead now = readListFile(folder);
        // The restart wrote the file anew, without the missing video.
        QCOMPARE(sourcesOf(now.jobs), restored);
        QVERIFY(now.jobs[0] == saved.jobs[0]);
        // Neither the name with "$(touch x)" nor the restore ran a command.
        QVERIFY(!QFileInfo::exists(QDir(folder).filePath(QStringLiteral("x"))));
    }

    // Files named at start are added after the restored jobs.
    void startFilesAfterRestoredJobs()
    {
        QTemporaryDir dir;
        const QString folder = dir.path();
        const QString a = clipAs(folder, QStringLiteral("gespeichert.mp4"));
        const QString c = clipAs(folder, QStringLiteral("neu genannt.mp4"));
        // A saved job with two ranges and hue, written straight to the file.
        SavedJob job = jobOf(a, 2);
        job.effects.hue = true;
        QFile f(jobListPath(folder));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(jobListJson({job}));
        f.close();

        Session s(folder);
        s.prompt.answers = {true};
        s.startWith({c});
        // A single question for the one saved job, and no other prompt.
        QCOMPARE(s.prompt.texts(), QStringList({restoreJobListQuestion(1)}));
        // The header, the restored job, then the video named at start.
        QCOMPARE(s.w->Convert_Grid->rowCount(), 3);
        QCOMPARE(cell(s.w->Convert_Grid, 1, 3), a);
        QCOMPARE(cell(s.w->Convert_Grid, 2, 3), c);
        QVERIFY(s.w->FJobEffects.value(a).hue);
        QCOMPARE(sourcesOf(readListFile(folder).jobs), QStringList({a, c}));
        // The restored job keeps its ranges from the file.
        QCOMPARE(readListFile(folder).jobs[0].ranges, job.ranges);
    }

    // The English sound unticked in the edit window of a TV recording: the job's snapshot
    // leaves it out, the file keeps it, and the next start gives it back; "Für alle übernehmen"
    // in another job's window leaves it as it is.
    void untickedTrackKeptAndRestored()
    {
        QTemporaryDir dir;
        const QString folder = dir.path();
        // A copy of the recording with several sound and subtitle tracks, in a folder kept across
        // both starts.
        const QString tv = QDir(folder).absoluteFilePath(QStringLiteral("Tatort deu+eng.mkv"));
        QVERIFY(!streammedia::tvRecording().isEmpty());
        QVERIFY(QFile::copy(streammedia::tvRecording(), tv));
        // Stream 2, the English sound.
        const QVector<int> english{2};
        {
            Session s(folder);
            s.startWith();
            QVERIFY(s.w->AddVideoFiles({tv}));
            // A new job starts with every track ticked.
            QVERIFY(s.w->JobEffectsOf(tv).untickedTracks.isEmpty());
            s.w->Convert_GridClickCell(1, 1);
            QStringList ticks;
            OptionSnapshot whileOpen;
            s.w->ExecEditWindow = [&](TfrmOption &e) {
                // Notes each track's label as the window opens, marking unticked ones with "
                // (aus)".
                for (int stream : {1, 2, 3, 4})
                    if (const QCheckBox *box = e.Tracks_Choice->box(stream))
                        ticks << box->text() + (box->isChecked() ? "" : " (aus)");
                // Unticks the English sound.
                e.Tracks_Choice->box(2)->setChecked(false);
                // The settings the window holds at that moment.
                whileOpen = e.GatherOptionSnapshot();
                e.done(QDialog::Accepted);
                return int(QDialog::Accepted);
            };
            s.w->Correction_ButtonxClick();
            // Every track was ticked when the window opened.
            QCOMPARE(ticks, QStringList({"deu AC3 5.1", "eng AAC 2.0", "deu SRT", "eng ASS"}));
            QCOMPARE(whileOpen.untickedTracks, english);
            // The untick leaves the track list whole: five streams, the English one among them.
            QCOMPARE(whileOpen.tracks.size(), 5);
            QCOMPARE(whileOpen.tracks[2].language, QStringLiteral("eng"));
            QCOMPARE(s.w->JobEffectsOf(tv).untickedTracks, english);
            // The last line of the job's column 1 text lists the tracks, with the unticked one
            // marked " (aus)".
            QCOMPARE(cell(s.w->Convert_Grid, 1, 1).split(CR).last(),
                     QStringLiteral("  Ton: deu AC3 5.1, eng AAC 2.0 (aus) · Untertitel: deu SRT, eng ASS"));

            // The snapshot the run builds the job's options from.
            TfrmOption *edit = s.startup->ctx.windows.optionForm;
            // The run's snapshot: the window's current settings, with the job's own settings laid
            // over them.
            OptionSnapshot job = edit->GatherOptionSnapshot();
            applyJobEffects(s.w->JobEffectsOf(tv), job);
            // The job's unticked track reaches the snapshot the run uses.
            QCOMPARE(job.untickedTracks, english);
            QCOMPARE(job.tracks.size(), 5);

            const JobListRead read = readListFile(folder);
            QVERIFY2(read.ok, qPrintable(read.error));
            QCOMPARE(read.jobs.size(), 1);
            QCOMPARE(read.jobs[0].effects.untickedTracks, english);
            // Closes the main window, as at a normal exit; the saved file stays.
            s.w->close();
        }

        Session s(folder);
        s.prompt.answers = {true};
        s.startWith();
        // The new start asks to restore the one job.
        QCOMPARE(s.prompt.texts(), QStringList({restoreJobListQuestion(1)}));
        // The untick came back from the file.
        QCOMPARE(s.w->JobEffectsOf(tv).untickedTracks, english);
        QCOMPARE(cell(s.w->Convert_Grid, 1, 1).split(CR).last(),
                 QStringLiteral("  Ton: deu AC3 5.1, eng AAC 2.0 (aus) · Untertitel: deu SRT, eng ASS"));

        // Another job's settings for all: the recording's tracks stay its own.
        const QString other = clipAs(folder, QStringLiteral("anderer.mp4"));
        QVERIFY(s.w->AddVideoFiles({other}));
        s.w->Convert_GridClickCell(2, 1);
        s.prompt.answers = {true};
        s.w->ExecEditWindow = [&](TfrmOption &e) {
            e.chkNegate->setChecked(true);
            e.ApplyAll_Button->click();
            e.done(QDialog::Accepted);
            return int(QDialog::Accepted);
        };
        s.w->Correction_ButtonxClick();
        QVERIFY(s.w->JobEffectsOf(tv).negate);
        // The recording gets negate, but keeps its own unticked track.
        QCOMPARE(s.w->JobEffectsOf(tv).untickedTracks, english);
        // Applying to all does not give the recording's untick to the other job.
        QVERIFY(s.w->JobEffectsOf(other).untickedTracks.isEmpty());

        // Its edit window shows the English sound unticked, the rest ticked.
        s.w->Convert_GridClickCell(1, 1);
        QList<bool> ticked;
        s.w->ExecEditWindow = [&](TfrmOption &e) {
            for (int stream : {1, 2, 3, 4})
                ticked << (e.Tracks_Choice->box(stream) && e.Tracks_Choice->box(stream)->isChecked());
            // Rejected, so nothing the window shows is taken over.
            e.done(QDialog::Rejected);
            return int(QDialog::Rejected);
        };
        s.w->Correction_ButtonxClick();
        // Streams 1 to 4 in order: only stream 2 is unticked.
        QCOMPARE(ticked, QList<bool>({true, false, true, true}));
        // value(0) gives a default job if the list were empty, so the comparison fails instead of
        // crashing.
        QCOMPARE(readListFile(folder).jobs.value(0).effects.untickedTracks, english);
    }

    // A damaged file asks nothing, is set aside with a log line, and the start goes on.
    void damagedFileAtStart_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // A valid list, used to build the truncated row.
        const QByteArray good = jobListJson({jobOf(QStringLiteral("/v/a.mp4"), 2)});
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("truncated") << good.left(good.size() / 3);
        QTest::newRow("newer version")
            << QByteArray("{\"version\": 7, \"jobs\": [{\"source\": \"/v/a.mp4\"}]}");
        // The length is given, because the bytes contain zeros.
        QTest::newRow("binary") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0", 11);
    }
    void damagedFileAtStart()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        const QString folder = dir.path();
        const QString c = clipAs(folder, QStringLiteral("neu.mp4"));
        // Writes the damaged bytes where the list is read from at start.
        QFile f(jobListPath(folder));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();

        Session s(folder);
        // Starts with one file named, to show the start goes on.
        s.startWith({c});
        // A damaged file brings no prompt at all.
        QVERIFY2(s.prompt.shown.isEmpty(), qPrintable(s.prompt.texts().join(u'|')));
        QVERIFY2(s.log().contains(QStringLiteral("***Die gespeicherte Jobliste ist beschädigt")),
                 qPrintable(s.log()));
        // The damaged file is kept under its name with kBrokenJobListSuffix appended, byte for
        // byte.
        QFile aside(jobListPath(folder) + QLatin1String(kBrokenJobListSuffix));
        QVERIFY(aside.open(QIODevice::ReadOnly));
        QCOMPARE(aside.readAll(), bytes);
        // The start went on: the named file is listed, and the list is written anew.
        QCOMPARE(s.w->Convert_Grid->rowCount(), 2);
        // A new list holding only the named file replaced the damaged one.
        QCOMPARE(sourcesOf(readListFile(folder).jobs), QStringList({c}));
    }

    // ---- A normal exit ----

    void normalExit_data()
    {
        // Whether jobs are left at exit, and whether the exit comes from the menu or from closing
        // the window.
        QTest::addColumn<bool>("withJobs");
        QTest::addColumn<bool>("byMenu");
        QTest::newRow("empty list, window closed") << false << false;
        QTest::newRow("empty list, Exit") << false << true;
        QTest::newRow("jobs, window closed") << true << false;
        QTest::newRow("jobs, Exit") << true << true;
    }
    void normalExit()
    {
        QFETCH(bool, withJobs);
        QFETCH(bool, byMenu);
        QTemporaryDir dir;
        const QString folder = dir.path();
        const QString a = clipAs(folder, QStringLiteral("a.mp4"));
        const QString b = clipAs(folder, QStringLiteral("b.mp4"));
        // Outside the scope, so it can be compared after the program is gone.
        JobListRead beforeClosing;
        {
            Session s(folder);
            s.startWith();
            buildList(s.w, a, b, QString());
            // With no jobs wanted, the built list is cleared, which writes an empty list.
            if (!withJobs) {
                s.w->btnClearxClick();
                QVERIFY(readListFile(folder).ok); // the empty list was written
            }
            beforeClosing = readListFile(folder);
            // Both ways of leaving the program must treat the saved file alike.
            if (byMenu)
                s.w->Exit1Click();
            else
                s.w->close();
            // The window is hidden either way.
            QVERIFY(!s.w->isVisible());
            // Closing cleared the window's list ...
            QCOMPARE(s.w->Convert_Grid->rowCount(), 1);
        }
        // ... but not the saved one.
        QCOMPARE(QFileInfo::exists(jobListPath(folder)), withJobs);
        if (withJobs) {
            const JobListRead kept = readListFile(folder);
            QCOMPARE(kept.jobs.size(), 2);
            // The kept file is what was written before closing.
            QVERIFY(kept.jobs == beforeClosing.jobs);
        }

        // A further start in the same folder: it must ask exactly when jobs were kept, here
        // answered "Nein".
        Session next(folder);
        next.prompt.answers = {false};
        next.startWith();
        QCOMPARE(next.prompt.texts(), withJobs ? QStringList{restoreJobListQuestion(2)} : QStringList{});
    }
};

int main(int argc, char **argv)
{
    // Child mode is checked before QTest, so the child never runs the tests.
    if (argc > 1 && qstrcmp(argv[1], "--build-list") == 0) {
        QApplication app(argc, argv);
        // Drops the program path and "--build-list", leaving folder, two videos and watermark.
        return buildListAndWait(QCoreApplication::arguments().mid(2));
    }
    QApplication app(argc, argv);
    // Lays out fonts as on a 96 DPI screen, whatever the screen reports.
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestJobListRestore test;
    // Sets the source folder that QTest uses to look for test data.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_joblistrestore.moc"

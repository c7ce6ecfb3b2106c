// The command line's parsing (presets by name, --part shares, bad usage with exit status 2) and
// the rule for where the program writes its own files, checked as an unprivileged user.

#include "TestMedia.h"
#include "app/Startup.h"
#include "cli/CliOptions.h"
#include "cli/Reporter.h"
#include "common/ProgramFolders.h"
#include "helper_cli.h"
#include "rules/PresetTable.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

using namespace vidmaro;
using namespace vidmaro::cli;

class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    void presetByName_data();
    void presetByName();
    void presetsListed();
    void partsSplitWithoutGapOrOverlap();
    void badUsage_data();
    void badUsage();
    void streamChoices_data();
    void streamChoices();
    void settingsBesideProgramOrInConfig_data();
    void settingsBesideProgramOrInConfig();
    void terminalLinesAroundMessages_data();
    void terminalLinesAroundMessages();

private:
    QString tinyVideo();
};

namespace {

// What a terminal shows after these bytes: carriage return, line feed, cursor up/down (ESC[nA,
// ESC[nB) and erase to the end of the line (ESC[K), which is all the progress display writes.
QStringList screenAfter(const QByteArray &bytes)
{
    // The list starts with one empty row so that rows[row] is valid for characters written before
    // any line feed.
    QStringList rows{QString()};
    // The cursor position: row indexes rows, and col is the position within that row where the
    // next character lands.
    int row = 0, col = 0;
    const QString text = QString::fromUtf8(bytes);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A carriage return only resets the column, so the next text overwrites the current row
        // from its start, as a progress line rewriting itself does.
        if (c == QLatin1Char('\r')) {
            col = 0;
        } else if (c == QLatin1Char('\n')) {
            // A line feed moves down one row and to column 0, and the loop below adds the row if
            // it does not exist yet.
            ++row;
            col = 0;
            while (rows.size() <= row)
                rows << QString();
        } else if (c == QChar(0x1b) && i + 1 < text.size() && text[i + 1] == QLatin1Char('[')) {
            // j starts just past "ESC[" and reads an optional decimal count, so "ESC[12A" gives n
            // = 12.
            qsizetype j = i + 2;
            // n stays 0 when no digits follow; the std::max(n, 1) below then moves one row, so
            // "ESC[A" and "ESC[1A" act alike.
            int n = 0;
            while (j < text.size() && text[j].isDigit())
                n = n * 10 + text[j++].digitValue();
            // op is a null QChar when the sequence is cut off at the end of the bytes, and then
            // none of the branches below applies.
            const QChar op = j < text.size() ? text[j] : QChar();
            // Moving up is clamped at the top row; for example, at row 1 "ESC[3A" gives row 0, not
            // -2.
            if (op == QLatin1Char('A'))
                row = std::max(0, row - std::max(n, 1));
            else if (op == QLatin1Char('B'))
                row += std::max(n, 1);
            else if (op == QLatin1Char('K'))
                rows[row].truncate(col);
            // After "ESC[nB" the cursor may be below the last row, so rows are added to keep
            // rows[row] valid for later writes.
            while (rows.size() <= row)
                rows << QString();
            // i moves to the final letter, and the loop's ++i steps past it; an unknown final
            // letter is dropped along with its sequence.
            i = j;
        } else {
            // A character overwrites whatever is at col, and a short row is first padded with
            // blanks up to col, as a terminal leaves untouched cells blank.
            QString &r = rows[row];
            if (r.size() <= col)
                r = r.leftJustified(col + 1);
            r[col] = c;
            ++col;
        }
    }
    // Only trailing empty rows are dropped, such as the one a final line feed leaves; empty rows
    // in between stay and count in the comparison.
    while (!rows.isEmpty() && rows.last().isEmpty())
        rows.removeLast();
    return rows;
}

} // namespace

// On a terminal the task lines rewrite themselves; a message (standard error on the same
// terminal) or a plain line between them must neither be overwritten nor shift the tasks' lines.
void TestCommandLine::terminalLinesAroundMessages_data()
{
    // The first character picks the call: "p0 10" reports 10 percent for task 0, "e" an error, "l"
    // a plain line, and "d1" the end of task 1.
    QTest::addColumn<QStringList>("steps"); // "p<task> <percent>", "e<text>", "l<text>", "d<task>"
    QTest::addColumn<QStringList>("screen");
    // The two task lines keep the top rows and show only their last percentage, while the message
    // lands below them with the "vidmaro: " prefix.
    QTest::newRow("message between two progress reports")
        << QStringList{"p0 10", "p1 20", "eclip.avi: Datei nicht gefunden.", "p0 50", "p1 60", "p0 70"}
        << QStringList{"a:  70%", "b:  60%", "vidmaro: clip.avi: Datei nicht gefunden."};
    // Task b's line first appears after the first message, so it sits below that message, and the
    // second message goes below b.
    QTest::newRow("a task starting after a message")
        << QStringList{"p0 10", "eerster Fehler", "p1 5", "p0 20", "ezweiter Fehler", "p1 30"}
        << QStringList{"a:  20%", "vidmaro: erster Fehler", "b:  30%", "vidmaro: zweiter Fehler"};
    QTest::newRow("a line and the end of a task")
        << QStringList{"p0 10", "p1 10", "lVerbunden: x.mp4", "d0", "p1 90"}
        << QStringList{"a: fertig", "b:  90%", "Verbunden: x.mp4"};
    // A message written before any task line stays on the first row, and the task line then
    // follows below it.
    QTest::newRow("message before any task line") << QStringList{"efrüh", "p0 10", "p0 40"}
                                                  << QStringList{"vidmaro: früh", "a:  40%"};
}

void TestCommandLine::terminalLinesAroundMessages()
{
    // steps drives the reporter, and screen is the expected result of screenAfter on everything
    // written.
    QFETCH(QStringList, steps);
    QFETCH(QStringList, screen);
    // open_memstream collects all writes into a growing buffer, and buffer and size are only
    // guaranteed final after the stream is flushed or closed.
    char *buffer = nullptr;
    size_t size = 0;
    std::FILE *tty = ::open_memstream(&buffer, &size);
    QVERIFY(tty);
    {
        // The same stream serves as both outputs, so the bytes keep the interleaving one terminal
        // would show.
        Reporter r(OutputMode::Terminal, tty, tty);
        r.setErrorsOnTerminal(true);
        // Task numbers in the steps index this list, so a row may only name tasks 0 and 1.
        const QStringList names{QStringLiteral("a"), QStringLiteral("b")};
        // The inner block ends the reporter's life before the stream is closed below.
        for (const QString &step : steps) {
            const QChar kind = step[0];
            const QString rest = step.mid(1);
            if (kind == QLatin1Char('p')) {
                // section splits "0 10" at the blank: field 0 is the task number and field 1 the
                // percentage.
                const int task = rest.section(QLatin1Char(' '), 0, 0).toInt();
                ProgressFigures f;
                f.percent = rest.section(QLatin1Char(' '), 1, 1).toInt();
                r.progress(task, names[task], f);
            } else if (kind == QLatin1Char('e')) {
                r.error(rest);
            } else if (kind == QLatin1Char('l')) {
                r.line(rest);
            } else if (kind == QLatin1Char('d')) {
                r.taskEnded(rest.toInt(), names[rest.toInt()], QStringLiteral("fertig"));
            }
        }
    }
    // Closing the stream finalizes buffer and size, and the buffer then belongs to the caller, so
    // it is freed with std::free after being copied.
    std::fclose(tty);
    // The bytes are copied into a QByteArray before the buffer is freed.
    const QByteArray bytes(buffer, qsizetype(size));
    std::free(buffer);
    QCOMPARE(screenAfter(bytes), screen);
}

QString TestCommandLine::tinyVideo()
{
    // The clip is generated from ffmpeg-style lavfi arguments: a 64x48 test pattern at 10 frames
    // per second, one second long, in MPEG-4.
    return testmedia::fixture(
        QStringLiteral("cmdline_tiny.mp4"),
        {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10:duration=1", "-c:v", "mpeg4"});
}

void TestCommandLine::presetByName_data()
{
    // The text handed to findPreset, as a user would type it after --preset.
    QTest::addColumn<QString>("text");
    // format and size are the indices of the matched preset, and -1 in both means no single match.
    QTest::addColumn<int>("format"); // -1: no single preset
    QTest::addColumn<int>("size");
    // candidates counts the matches, so with -1 above it tells an ambiguous text (more than one)
    // from an unknown one (0).
    QTest::addColumn<int>("candidates");

    QTest::newRow("full name, blanks single") << "MP4/HD 720p 1280x720 H.264/AAC" << 1 << 4 << 1;
    // Runs of blanks must match the single blanks of a name, as the menu pads its columns.
    QTest::newRow("runs of blanks as in the menu")
        << "MP4/HD 720p 1280x720            H.264/AAC" << 1 << 4 << 1;
    // A case-insensitive prefix is enough once it leaves only one preset.
    QTest::newRow("prefix, other case") << "mp4/hd 720p 1280x720" << 1 << 4 << 1;
    QTest::newRow("OGV 1080") << "ogv/HD 1080" << 10 << 2 << 1;
    QTest::newRow("DVD NTSC") << "DVD/DVD-Qualität NTSC" << 8 << 2 << 1;
    QTest::newRow("as the original") << "AVI/Wie" << 0 << 0 << 1;
    // "MP4/HD" fits three qualities, so there is no single preset and all three are listed as
    // candidates.
    QTest::newRow("ambiguous: three HD qualities") << "MP4/HD" << -1 << -1 << 3;
    QTest::newRow("ambiguous: every MP4") << "mp4" << -1 << -1 << 8;
    QTest::newRow("none") << "MP5/HD" << -1 << -1 << 0;
    // Hidden qualities and hidden entries cannot be found by name at all, so these rows expect no
    // candidates.
    QTest::newRow("hidden quality has no name") << "WMV/4k" << -1 << -1 << 0;
    QTest::newRow("hidden entry has no name") << "VCD" << -1 << -1 << 0;
    QTest::newRow("empty") << "" << -1 << -1 << 0;
}

void TestCommandLine::presetByName()
{
    QFETCH(QString, text);
    QFETCH(int, format);
    QFETCH(int, size);
    QFETCH(int, candidates);
    // One call gives the single match, if any, together with all candidates.
    const PresetMatch m = findPreset(text);
    QCOMPARE(m.format, format);
    QCOMPARE(m.size, size);
    QCOMPARE(int(m.candidates.size()), candidates);
}

void TestCommandLine::presetsListed()
{
    // The presets command runs in a separate process, and its standard output holds one preset
    // name per line.
    const clitest::CliResult r = clitest::runCli({QStringLiteral("presets")});
    QCOMPARE(r.exitCode, 0);
    // SkipEmptyParts keeps the final newline from counting as an extra line.
    const QStringList lines = QString::fromUtf8(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Every visible quality of the menu, each found again by its own name.
    int visible = 0;
    // A quality is visible only when both its entry and the quality itself are not hidden, and
    // each bool adds 0 or 1 to the count.
    for (const PresetEntry &e : presetEntries())
        for (const PresetQuality &q : e.qualities)
            visible += !e.hidden && !q.hidden;
    // The listing has exactly one line per visible quality: none missing and none extra.
    QCOMPARE(int(lines.size()), visible);
    QVERIFY(lines.contains(QStringLiteral("MP4/HD 720p 1280x720 H.264/AAC")));
    for (const QString &line : lines) {
        // Each listed line must be found again as exactly one preset, which proves the names are
        // unambiguous.
        const PresetMatch m = findPreset(line);
        QVERIFY2(m.found(), qPrintable(line));
        // The part after the first " - " of presetFormatText, with blanks collapsed, must equal
        // everything after the first '/' of the line; for "MP4/HD 720p 1280x720 H.264/AAC" that is
        // "HD 720p 1280x720 H.264/AAC".
        QCOMPARE(presetFormatText(m.format, m.size).section(QStringLiteral(" - "), 1).simplified(),
                 line.section(QLatin1Char('/'), 1));
    }
}

void TestCommandLine::partsSplitWithoutGapOrOverlap()
{
    QStringList five;
    // These are five distinct paths; only selectPart sees them, so they need not exist.
    for (int i = 1; i <= 5; ++i)
        five << QStringLiteral("/v/clip%1.mp4").arg(i);
    // For each count n, the n parts together, once sorted, must be exactly the five files: a file
    // in two parts or in none would change the list. With n = 7, some parts are empty.
    for (int n : {1, 2, 3, 5, 7}) {
        QStringList seen;
        for (int k = 1; k <= n; ++k)
            seen << selectPart(five, {k, n});
        seen.sort();
        QCOMPARE(seen, five);
    }
    // The parts are dealt round-robin in list order: part 1 of 2 gets the 1st, 3rd and 5th file,
    // and part 2 gets the 2nd and 4th.
    QCOMPARE(selectPart(five, {1, 2}), QStringList({"/v/clip1.mp4", "/v/clip3.mp4", "/v/clip5.mp4"}));
    QCOMPARE(selectPart(five, {2, 2}), QStringList({"/v/clip2.mp4", "/v/clip4.mp4"}));
    Part p;
    // "k/n" parses only with 1 <= k <= n and n > 0, and any other separator than '/' fails.
    QVERIFY(parsePart(QStringLiteral("3/4"), p));
    QCOMPARE(p.k, 3);
    QVERIFY(!parsePart(QStringLiteral("0/4"), p));
    QVERIFY(!parsePart(QStringLiteral("5/4"), p));
    QVERIFY(!parsePart(QStringLiteral("1/0"), p));
    QVERIFY(!parsePart(QStringLiteral("1-4"), p));
}

void TestCommandLine::badUsage_data()
{
    // badUsage replaces each "%V" with the generated clip, so a failure comes from the option
    // under test, not from a missing file.
    QTest::addColumn<QStringList>("args"); // "%V" is a real video
    // The error text must contain this string, either the offending option or a word of the
    // message.
    QTest::addColumn<QString>("named");    // what the message must name

    QTest::newRow("unknown option") << QStringList{"convert", "--bogus", "%V"} << "--bogus";
    QTest::newRow("missing value") << QStringList{"convert", "%V", "--preset"} << "--preset";
    QTest::newRow("preset matches none") << QStringList{"convert", "--preset", "MP5/HD", "%V"} << "--preset";
    // Here the message must contain the word "mehreren" rather than the option's name.
    QTest::newRow("preset matches several")
        << QStringList{"convert", "--preset", "MP4/HD", "%V"} << "mehreren";
    QTest::newRow("range backwards") << QStringList{"convert", "--range", "5-2", "%V"} << "--range";
    QTest::newRow("range no number") << QStringList{"convert", "--range", "a-b", "%V"} << "--range";
    QTest::newRow("size unknown") << QStringList{"convert", "--size", "999x1", "%V"} << "--size";
    QTest::newRow("flip other") << QStringList{"convert", "--flip", "x", "%V"} << "--flip";
    QTest::newRow("brightness too big")
        << QStringList{"convert", "--brightness", "101", "%V"} << "--brightness";
    QTest::newRow("crop three values") << QStringList{"convert", "--crop", "1,2,3", "%V"} << "--crop";
    QTest::newRow("speed too fast") << QStringList{"convert", "--speed", "-10", "%V"} << "--speed";
    QTest::newRow("tasks zero") << QStringList{"convert", "--tasks", "0", "%V"} << "--tasks";
    QTest::newRow("audio tracks other")
        << QStringList{"convert", "--audio-tracks", "zwei", "%V"} << "--audio-tracks";
    QTest::newRow("audio tracks missing value")
        << QStringList{"convert", "%V", "--audio-tracks"} << "--audio-tracks";
    QTest::newRow("subtitles other") << QStringList{"convert", "--subtitles", "alle", "%V"} << "--subtitles";
    QTest::newRow("subtitles burn index no number")
        << QStringList{"convert", "--subtitles", "burn:x", "%V"} << "--subtitles";
    QTest::newRow("subtitles burn index negative")
        << QStringList{"convert", "--subtitles", "burn:-1", "%V"} << "--subtitles";
    QTest::newRow("output folder missing")
        << QStringList{"convert", "--out", "/nonexistent/vidmaro", "%V"} << "--out";
    QTest::newRow("watermark missing")
        << QStringList{"convert", "--watermark", "/nonexistent.png", "%V"} << "--watermark";
    // The video itself is given as the watermark, so the file exists but is not a PNG.
    QTest::newRow("watermark no PNG") << QStringList{"convert", "--watermark", "%V", "%V"} << "PNG";
    // A watermark or text position given without the watermark or text itself is also bad usage,
    // and the message names the main option.
    QTest::newRow("watermark place alone")
        << QStringList{"convert", "--watermark-pos", "mittig", "%V"} << "--watermark";
    QTest::newRow("text place alone") << QStringList{"convert", "--text-pos", "mittig", "%V"} << "--text";
    QTest::newRow("list unreadable") << QStringList{"convert", "--list", "/nonexistent/jobs.txt"} << "--list";
    QTest::newRow("part beyond") << QStringList{"convert", "--part", "3/2", "%V"} << "--part";
    QTest::newRow("no files") << QStringList{"convert", "--dry-run"} << "Keine Videodatei";
    QTest::newRow("unknown command") << QStringList{"frobnicate"} << "frobnicate";
    QTest::newRow("no command") << QStringList{} << "Kein Befehl";
    // join needs at least two videos and a target given with --out.
    QTest::newRow("join one video") << QStringList{"join", "%V", "--out", "/tmp/x.mp4"} << "zwei";
    QTest::newRow("join without target") << QStringList{"join", "%V", "%V"} << "--out";
}

void TestCommandLine::badUsage()
{
    QFETCH(QStringList, args);
    QFETCH(QString, named);
    // The clip is made per row, and replaceInStrings swaps every "%V", including repeated ones,
    // for its path.
    const QString video = tinyVideo();
    QVERIFY(!video.isEmpty());
    args.replaceInStrings(QStringLiteral("%V"), video);
    QTemporaryDir out;
    const clitest::CliResult r = clitest::runCli(args);
    // Exit status 2 marks bad usage, as opposed to 0 for success.
    QCOMPARE(r.exitCode, 2);
    const QString err = QString::fromUtf8(r.err);
    // On failure the whole standard error text is printed to help diagnosis.
    QVERIFY2(err.contains(named), qPrintable(err));
    // Nothing converted, nothing told as done.
    QVERIFY(!r.out.contains("fertig"));
}

// --audio-tracks and --subtitles set what the parameter window's "Tonspuren" and "Untertitel"
// set; without them all tracks and the subtitles are kept.
void TestCommandLine::streamChoices_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("audioTracks");
    QTest::addColumn<int>("subtitles");
    QTest::addColumn<int>("burnSubtitle");
    // The expected audio-track and subtitle values are the ParamItems constants converted to int,
    // as the QTEST comparisons below use.
    const int first = ParamItems::AudioTracksFirst, all = ParamItems::AudioTracksAll;
    // Without these options, all audio tracks and the subtitles are kept, and -1 means no subtitle
    // index to burn.
    QTest::newRow("defaults") << QStringList{} << all << int(ParamItems::SubtitlesKeep) << -1;
    QTest::newRow("first") << QStringList{"--audio-tracks", "first"} << first
                           << int(ParamItems::SubtitlesKeep) << -1;
    QTest::newRow("all, none") << QStringList{"--audio-tracks", "all", "--subtitles", "none"} << all
                               << int(ParamItems::SubtitlesNone) << -1;
    QTest::newRow("keep") << QStringList{"--subtitles", "keep"} << all << int(ParamItems::SubtitlesKeep)
                          << -1;
    QTest::newRow("burn") << QStringList{"--subtitles", "burn"} << all << int(ParamItems::SubtitlesBurn)
                          << -1;
    // The burn index from "burn:2" must survive a preset given afterwards.
    QTest::newRow("burn:2 after a preset") << QStringList{"--subtitles", "burn:2", "--preset", "MKV/TV"}
                                           << all << int(ParamItems::SubtitlesBurn) << 2;
    // The last --subtitles sets the mode, while the index from the earlier "burn:1" stays in
    // burnSubtitle.
    QTest::newRow("the last one counts") << QStringList{"--subtitles", "burn:1", "--subtitles", "none"} << all
                                         << int(ParamItems::SubtitlesNone) << 1;
}

void TestCommandLine::streamChoices()
{
    QFETCH(QStringList, args);
    const QString video = tinyVideo();
    QVERIFY(!video.isEmpty());
    // parseConvert is called directly in this process rather than through runCli, with the clip
    // appended as the only file.
    const ConvertParse p = parseConvert(args + QStringList{video}, QDir::tempPath(), {});
    // An empty error text means the arguments were accepted; otherwise it is printed.
    QVERIFY2(p.error.isEmpty(), qPrintable(p.error));
    // QTEST compares each field with the column of that name in the current row.
    QTEST(p.request.params.audioTracks, "audioTracks");
    QTEST(p.request.params.subtitles, "subtitles");
    QTEST(p.request.params.burnSubtitle, "burnSubtitle");
}

void TestCommandLine::settingsBesideProgramOrInConfig_data()
{
    // true puts the settings beside the program and false in the configuration folder under home.
    QTest::addColumn<bool>("programFolderWritable");
    QTest::newRow("unpacked: beside the program") << true;
    QTest::newRow("installed: the user's configuration folder") << false;
}

// Run as nobody (root ignores permission bits): this test program, copied into a program folder
// that nobody may or may not write, decides where its settings go and writes them there.
void TestCommandLine::settingsBesideProgramOrInConfig()
{
    QFETCH(bool, programFolderWritable);
    // Without root there is no way to switch users, so the test is skipped instead of failing.
    if (::geteuid() != 0)
        QSKIP("needs root to switch to an unprivileged user");
    if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        QSKIP("setpriv not installed");

    // Both folders live under this temporary root, which is removed when the test ends.
    QTemporaryDir root(QStringLiteral("/tmp/vidmaro-settings-XXXXXX"));
    QVERIFY(root.isValid());
    // Group and others get read and execute on the root, so the unprivileged user can reach
    // program and home below it.
    QFile::setPermissions(root.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                           QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup |
                                           QFile::ExeGroup);
    const QString program = root.filePath(QStringLiteral("program"));
    const QString home = root.filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(program));
    QVERIFY(QDir().mkpath(home));
    // This test executable is copied as "Vidmaro"; started with VIDMARO_SETTINGS_PROBE set, main
    // runs settingsProbe instead of the tests, and its base name gives "Vidmaro.ini".
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), program + QStringLiteral("/Vidmaro")));
    // home must be writable by the user the probe runs as, so that the configuration-folder case
    // can create .config/Vidmaro.
    QVERIFY(::chown(QFile::encodeName(home).constData(), 65534, 65534) == 0);
    const QFile::Permissions readOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                        QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup |
                                        QFile::ExeGroup;
    // Others get write permission on the program folder only in the writable row, and that single
    // bit decides which place the probe picks.
    QVERIFY(QFile::setPermissions(program, programFolderWritable ? readOnly | QFile::WriteOther : readOnly));

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // HOME and XDG_CONFIG_HOME point into the temporary home, so the configuration path is known
    // in advance.
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("VIDMARO_SETTINGS_PROBE"), QStringLiteral("1"));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(home);
    // setpriv sets the real and effective user and group and clears the supplementary groups
    // before starting the copy, so none of root's rights remain.
    p.start(QStringLiteral("setpriv"),
            {"--reuid=nobody", "--regid=nogroup", "--clear-groups", program + QStringLiteral("/Vidmaro")});
    // The wait is limited to 30 seconds, and a timeout fails the test.
    QVERIFY(p.waitForFinished(30000));
    const QString said = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    // On failure both the probe's output and its error text are shown.
    QVERIFY2(p.exitCode() == 0, qPrintable(said + QString::fromUtf8(p.readAllStandardError())));

    const QString besideProgram = program + QStringLiteral("/Vidmaro.ini");
    const QString inConfig = home + QStringLiteral("/.config/Vidmaro/Vidmaro.ini");
    // Exactly one place must hold the file: the expected one exists, and the other must not.
    const QString expected = programFolderWritable ? besideProgram : inConfig;
    QCOMPARE(said, expected);
    QVERIFY(QFileInfo(expected).isFile());
    QVERIFY(!QFileInfo::exists(programFolderWritable ? inConfig : besideProgram));
}

// The probe: started as VIDMARO_SETTINGS_PROBE=1, it finds its settings file as the program's
// start-up does, writes a section there and prints the path.
static int settingsProbe(int argc, char **argv)
{
    // The application object and its name are set up before the settings path is looked up.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Vidmaro"));
    // The folder and file are found through the same calls the program's start-up uses, so the
    // test checks that rule rather than a copy of it.
    const QString folder = writableProgramFolder(executableFolder());
    const QString file =
        settingsFilePath(folder, QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
    QFile f(file);
    // Exit code 3 on failure to open or write makes the test's exit-code check fail with the error
    // text shown.
    if (!f.open(QIODevice::WriteOnly) || f.write("[Frm]\r\n") < 0)
        return 3;
    f.close();
    // The printed path is read back, trimmed and compared by settingsBesideProgramOrInConfig.
    std::printf("%s\n", QFile::encodeName(file).constData());
    return 0;
}

int main(int argc, char **argv)
{
    // This is checked before any application object exists, so the copied program started with the
    // variable runs only the probe.
    if (qEnvironmentVariableIsSet("VIDMARO_SETTINGS_PROBE"))
        return settingsProbe(argc, argv);
    QApplication app(argc, argv);
    TestCommandLine t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_commandline.moc"

// The log window: controls, the level group (captions and the levels they set), the program's
// log lines, the range view, and the settings section "LogFrm" written on every close.

#include "ScriptedPrompt.h"
#include "common/ProgramValues.h"
#include "engine/TFFLogger.h"
#include "controls/RadioGroup.h"
#include "logwindow/TLogForm.h"

#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QtTest>
#include <memory>

extern "C" {
#include <libavutil/log.h>
}

namespace {

// One entry per text block, so a text ending in a line break yields a final "" entry.
QStringList memoLines(const QPlainTextEdit *memo)
{
    QStringList out;
    for (QTextBlock b = memo->document()->begin(); b.isValid(); b = b.next())
        out << b.text();
    return out;
}

QString readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

// QVERIFY in a void helper only returns from the helper; the calling test goes on.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

} // namespace

class TestLogForm : public QObject {
    Q_OBJECT
private slots:
    // Sets FFmpeg's own log level to quiet once, before any test function runs.
    void initTestCase() { av_log_set_level(AV_LOG_QUIET); }
    // Each test gets an empty folder with no Vidmaro.ini in it, which defaultsWithoutSettingsFile
    // relies on.
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        values = vidmaro::ProgramValues{};
        values.programFolder = dir->path() + '/';
        values.settingsFile = dir->filePath(QStringLiteral("Vidmaro.ini"));
        prompt = ScriptedPrompt{};
    }

    void controls();
    void levelGroup_data();
    void levelGroup();
    void defaultsWithoutSettingsFile();
    void programLines();
    void engineMessagesReachTheLog();
    void rangeView();
    void settingsRead_data();
    void settingsRead();
    void positionNoScreenShows();
    void settingsWrittenOnEveryClose_data();
    void settingsWrittenOnEveryClose();
    void screenshot();

private:
    // Each test declares its logger before the form, so the form is destroyed first.
    std::unique_ptr<TLogForm> makeForm(TFFLogger &logger) { return std::make_unique<TLogForm>(ctx, logger); }

    std::unique_ptr<QTemporaryDir> dir;
    vidmaro::ProgramValues values;
    ScriptedPrompt prompt;
    // Declared after values and prompt, so both exist when the context is built from them.
    vidmaro::AppContext ctx{values, prompt, {}};
};

void TestLogForm::controls()
{
    TFFLogger logger;
    auto form = makeForm(logger);
    QCOMPARE(form->windowTitle(), QString("LogForm"));
    QVERIFY(form->windowFlags().testFlag(Qt::Tool));
    QCOMPARE(form->size(), QSize(964, 516));
    QVERIFY(form->mmoLog);
    QVERIFY(form->mmoAVFileInfo->isReadOnly());
    QCOMPARE(form->grpAVFileInfo->title(), QString("Source Media File Info"));
    QCOMPARE(form->btnExit->text(), QString("Beenden"));
    QCOMPARE(form->grpLogLevel->title(), QString("Log Level"));
    QCOMPARE(form->grpLogLevel->itemCount(), 9);

    QCOMPARE(form->CutListView->columnCount(), 8);
    QStringList headers;
    for (int c = 0; c < 8; ++c)
        headers << form->CutListView->horizontalHeaderItem(c)->text();
    QCOMPARE(headers, QStringList({"Sequenz", "StarTime", "Position", "Frame", "EndTime", "Position", "Frame",
                                   "Posx1"}));
    QCOMPARE(form->CutListView->horizontalHeader()->defaultSectionSize(), 60);
    QCOMPARE(form->CutListView->verticalHeader()->defaultSectionSize(), 20);

    // Nine items in five columns, in level order row by row: Quiet..Warning, then Info..Trace.
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    // Collects the distinct x positions of the nine buttons; five distinct values means five
    // columns.
    QList<int> xs;
    for (int i = 0; i < 9; ++i) {
        const int x = form->grpLogLevel->button(i)->x();
        if (!xs.contains(x))
            xs << x;
    }
    QCOMPARE(xs.size(), 5);
    // Items 1 to 4 share item 0's row with increasing x; item 5 starts the second row under item
    // 0.
    for (int i = 1; i < 5; ++i) {
        QCOMPARE(form->grpLogLevel->button(i)->y(), form->grpLogLevel->button(0)->y());
        QVERIFY(form->grpLogLevel->button(i)->x() > form->grpLogLevel->button(i - 1)->x());
    }
    QCOMPARE(form->grpLogLevel->button(5)->x(), form->grpLogLevel->button(0)->x());
    QVERIFY(form->grpLogLevel->button(5)->y() > form->grpLogLevel->button(0)->y());
    form->hide();
}

void TestLogForm::levelGroup_data()
{
    // Item -> caption -> level it sets -> which of av_log's levels then reach the log.
    QTest::addColumn<int>("item");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("delivered");
    // Quiet delivers nothing; each later item lets one more av_log level through.
    QTest::newRow("0") << 0 << "Quiet" << int(llQuiet) << "";
    QTest::newRow("1") << 1 << "Panic" << int(llPanic) << "P";
    QTest::newRow("2") << 2 << "Fatal" << int(llFatal) << "PF";
    QTest::newRow("3") << 3 << "Error" << int(llError) << "PFE";
    QTest::newRow("4") << 4 << "Warning" << int(llWarning) << "PFEW";
    QTest::newRow("5") << 5 << "Info" << int(llInfo) << "PFEWI";
    QTest::newRow("6") << 6 << "Verbose" << int(llVerbose) << "PFEWIV";
    QTest::newRow("7") << 7 << "Debug" << int(llDebug) << "PFEWIVD";
    QTest::newRow("8") << 8 << "Trace" << int(llTrace) << "PFEWIVDT";
}

void TestLogForm::levelGroup()
{
    QFETCH(int, item);
    QFETCH(QString, caption);
    QFETCH(int, level);
    QFETCH(QString, delivered);

    TFFLogger logger;
    auto form = makeForm(logger);
    // Forwards every logger message into the log memo, so av_log output becomes visible there.
    logger.OnLog = [&form](TLogLevel, const QString &msg) { form->AddLine(msg); };
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));

    QRadioButton *button = form->grpLogLevel->button(item);
    QCOMPARE(button->text(), caption);
    // Clicks 6 pixels from the button's left edge, at mid height.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
    QCOMPARE(form->grpLogLevel->itemIndex(), item);
    QCOMPARE(int(logger.LogLevel()), level);

    // Cleared so only the eight messages below are compared.
    form->mmoLog->clear();
    const std::pair<int, char> levels[] = {{AV_LOG_PANIC, 'P'},   {AV_LOG_FATAL, 'F'}, {AV_LOG_ERROR, 'E'},
                                           {AV_LOG_WARNING, 'W'}, {AV_LOG_INFO, 'I'},  {AV_LOG_VERBOSE, 'V'},
                                           {AV_LOG_DEBUG, 'D'},   {AV_LOG_TRACE, 'T'}};
    for (const auto &[l, letter] : levels)
        av_log(nullptr, l, "%c\n", letter);
    // Lets deliveries still pending in the event queue reach the memo before it is read.
    QCoreApplication::processEvents();
    // With line breaks removed, the memo reads as the delivered letters, for example "PFEW" at
    // Warning.
    QCOMPARE(form->mmoLog->toPlainText().remove('\n'), delivered);
    form->hide();
}

void TestLogForm::defaultsWithoutSettingsFile()
{
    QVERIFY(!QFile::exists(values.settingsFile));
    TFFLogger logger; // llDebug until the log window is created
    QCOMPARE(logger.LogLevel(), llDebug);
    auto form = makeForm(logger);
    // Without a settings file, building the form selects item 5 (Info), moves the logger from
    // llDebug to llInfo and places the window at (10, 10).
    QCOMPARE(form->grpLogLevel->itemIndex(), 5);
    QCOMPARE(form->grpLogLevel->button(5)->text(), QString("Info"));
    QCOMPARE(logger.LogLevel(), llInfo);
    QCOMPARE(form->pos(), QPoint(10, 10));
}

void TestLogForm::programLines()
{
    TFFLogger logger;
    auto form = makeForm(logger);
    form->AddLine(QStringLiteral("first"));
    form->AddLine(QStringLiteral("two\nlines"));
    form->AddFileLoadError(QStringLiteral("Invalid data found when processing input"));
    // Each message helper adds three lines: an empty one, the *** line, and another empty one.
    QCOMPARE(memoLines(form->mmoLog),
             QStringList({"first", "two", "lines", "",
                          "***File load error: Invalid data found when processing input", ""}));
    // A new form starts with an empty log, so the next listing begins with the helpers' own lines.
    form = makeForm(logger);
    form->AddFileOpenError(QStringLiteral("x"));
    form->AddConvertError(QStringLiteral("y"));
    form->AddFileAdded();
    QCOMPARE(memoLines(form->mmoLog),
             QStringList({"", "***File open error: x", "", "", "***Cannot do convert, error: y", "", "",
                          "***File has been added to convert list.", ""}));
    // Showing the window again keeps the log.
    form->show();
    // Closing with the exit button and showing again must keep all nine lines.
    form->btnExit->click();
    form->show();
    QCOMPARE(memoLines(form->mmoLog).size(), 9);
    form->hide();
}

void TestLogForm::engineMessagesReachTheLog()
{
    TFFLogger logger;
    auto form = makeForm(logger);
    logger.OnLog = [&form](TLogLevel, const QString &msg) { form->AddLine(msg); };
    av_log(nullptr, AV_LOG_INFO, "Input #0, matroska\n");
    av_log(nullptr, AV_LOG_DEBUG, "not at info\n");
    av_log(nullptr, AV_LOG_ERROR, "broken\n");
    QCoreApplication::processEvents();
    QCOMPARE(memoLines(form->mmoLog), QStringList({"Input #0, matroska", "broken"}));
}

void TestLogForm::rangeView()
{
    TFFLogger logger;
    auto form = makeForm(logger);
    for (int i = 1; i <= 3; ++i) {
        // Eight fields per row, one for each column.
        form->AddRangeRow(
            {QString::number(i), "00:00:01.000", "25", "1000000", "00:00:02.000", "50", "2000000", ""});
        form->AddFileAdded();
    }
    QCOMPARE(form->CutListView->rowCount(), 3);
    QCOMPARE(form->CutListView->item(2, 0)->text(), QString("3"));
    QCOMPARE(form->CutListView->item(2, 6)->text(), QString("2000000"));
    QCOMPARE(form->mmoLog->toPlainText().count("***File has been added to convert list."), 3);
    // A short row leaves the rest empty; nothing beyond the eight columns.
    form->AddRangeRow({"4"});
    QCOMPARE(form->CutListView->item(3, 7)->text(), QString());
    QCOMPARE(form->CutListView->columnCount(), 8);
    // Removes all rows; the column count is not checked here.
    form->ClearRanges();
    QCOMPARE(form->CutListView->rowCount(), 0);
}

void TestLogForm::settingsRead_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<int>("item");
    QTest::addColumn<int>("level");
    // CRLF lines read like LF lines; Left gives x and Top gives y, so Top=120 and Left=140 place
    // the window at (140, 120).
    QTest::newRow("stored") << QByteArray("[LogFrm]\r\nTop=120\r\nLeft=140\r\nLogLevel=7\r\n")
                            << QPoint(140, 120) << 7 << int(llDebug);
    QTest::newRow("quiet") << QByteArray("[LogFrm]\nTop=20\nLeft=30\nLogLevel=0\n") << QPoint(30, 20) << 0
                           << int(llQuiet);
    // A level past the last item clamps to item 8 (Trace), while the position keeps its default.
    QTest::newRow("beyond last item")
        << QByteArray("[LogFrm]\nLogLevel=12\n") << QPoint(10, 10) << 8 << int(llTrace);
    // Values that are not numbers fall back to item 5 (Info) and position (10, 10).
    QTest::newRow("not a number") << QByteArray("[LogFrm]\nTop=abc\nLogLevel=x\n") << QPoint(10, 10) << 5
                                  << int(llInfo);
    // Keys in any section other than LogFrm are ignored.
    QTest::newRow("other section only")
        << QByteArray("[Frm]\nTop=300\nLogLevel=1\n") << QPoint(10, 10) << 5 << int(llInfo);
}

void TestLogForm::settingsRead()
{
    QFETCH(QByteArray, ini);
    QFETCH(QPoint, pos);
    QFETCH(int, item);
    QFETCH(int, level);
    writeFile(values.settingsFile, ini);
    TFFLogger logger;
    auto form = makeForm(logger);
    QCOMPARE(form->pos(), pos);
    QCOMPARE(form->grpLogLevel->itemIndex(), item);
    QCOMPARE(int(logger.LogLevel()), level);
}

void TestLogForm::positionNoScreenShows()
{
    // Stored on a screen that is gone: the window comes up where the user can reach it.
    writeFile(values.settingsFile, "[LogFrm]\nTop=-4000\nLeft=9000\nLogLevel=5\n");
    TFFLogger logger;
    auto form = makeForm(logger);
    // The stored position is applied as read; it is only brought onto a screen once the window is
    // shown.
    QCOMPARE(form->pos(), QPoint(9000, -4000));
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    const QRect screen = form->screen()->availableGeometry();
    QVERIFY2(screen.contains(form->frameGeometry().center()),
             qPrintable(QString("%1,%2").arg(form->x()).arg(form->y())));
    form->hide();
}

void TestLogForm::settingsWrittenOnEveryClose_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Beenden") << "button";
    QTest::newRow("close icon") << "close";
    QTest::newRow("Escape") << "escape";
}

void TestLogForm::settingsWrittenOnEveryClose()
{
    QFETCH(QString, how);
    // A CRLF file holding another section, used to check that writing LogFrm keeps it.
    writeFile(values.settingsFile, "[Frm]\r\nTop=33\r\n");
    TFFLogger logger;
    auto form = makeForm(logger);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    // Position and item are changed from their defaults so the written values prove that a write
    // happened.
    form->move(210, 190);
    QRadioButton *debug = form->grpLogLevel->button(7);
    QTest::mouseClick(debug, Qt::LeftButton, {}, QPoint(6, debug->height() / 2));
    QCOMPARE(logger.LogLevel(), llDebug);

    if (how == "button")
        QTest::mouseClick(form->btnExit, Qt::LeftButton);
    else if (how == "close")
        QVERIFY(form->close());
    else
        QTest::keyClick(form.get(), Qt::Key_Escape);
    QVERIFY(!form->isVisible());

    const QString text = readFile(values.settingsFile);
    QVERIFY2(text.contains("[LogFrm]"), qPrintable(text));
    QVERIFY2(text.contains("Top=190"), qPrintable(text));
    QVERIFY2(text.contains("Left=210"), qPrintable(text));
    QVERIFY2(text.contains("LogLevel=7"), qPrintable(text));
    // Other sections stay.
    QVERIFY2(text.contains("[Frm]") && text.contains("Top=33"), qPrintable(text));

    // The next start reads it back.
    auto again = makeForm(logger);
    // A new form reads back the position and item written on close.
    QCOMPARE(again->pos(), QPoint(210, 190));
    QCOMPARE(again->grpLogLevel->itemIndex(), 7);
}

void TestLogForm::screenshot()
{
    // A look at the window as the user sees it (written beside the test for review).
    TFFLogger logger;
    auto form = makeForm(logger);
    form->AddLine(QStringLiteral("Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'clip.mp4':"));
    form->AddLine(QStringLiteral("  Duration: 00:00:05.00, start: 0.000000, bitrate: 212 kb/s"));
    form->AddFileAdded();
    form->SetFileInfo(
        QStringLiteral("File: clip.mp4\nVideo: h264 320x240 25 fps\nAudio: aac 44100 Hz stereo"));
    form->AddRangeRow({"1", "00:00:00.000", "0", "0", "00:00:05.000", "125", "5000000", ""});
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    const QImage shot = form->grab().toImage();
    QVERIFY(!shot.isNull());
    // Saved as logform.png in the current working directory.
    QVERIFY(shot.save(QStringLiteral("logform.png")));
    form->hide();
}

QTEST_MAIN(TestLogForm)
#include "tst_logform.moc"

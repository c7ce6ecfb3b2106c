// Line splitting of tool output and the ffprobe stream summary, fed with bytes as the pipe
// delivers them: real ffprobe outputs of small fixtures and broken ones.

#include "helper_ProbeFixtures.h"
#include "join/ToolCommands.h"
#include "join/ToolOutput.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace vidmaro::join;

namespace {

// Feeds every chunk to one LineSplitter in order and gathers the complete lines each feed hands
// back; finish() then yields the unterminated tail through rest, which must not be null. With no
// chunks, the lines come only from a fresh splitter, and the tests expect an empty rest for that.
QStringList splitAll(const QList<QByteArray> &chunks, QString *rest)
{
    LineSplitter splitter;
    QStringList lines;
    for (const QByteArray &chunk : chunks)
        lines << splitter.feed(chunk);
    *rest = splitter.finish();
    return lines;
}

// Flattens the chunks into one-byte arrays, so the splitter meets every possible cut: between CR
// and LF, inside a key, inside a UTF-8 letter. For example, {"ab", "c"} becomes {"a", "b", "c"},
// and empty chunks vanish.
QList<QByteArray> singleBytes(const QList<QByteArray> &chunks)
{
    QList<QByteArray> bytes;
    for (const QByteArray &chunk : chunks)
        for (const char c : chunk)
            bytes << QByteArray(1, c);
    return bytes;
}

// Feeds output through the splitter in blocks of blockSize bytes, as the runner does.
StreamProbeParser parse(const QByteArray &output, int blockSize)
{
    // One splitter serves the whole output, so a line cut at a block edge is joined again before
    // the parser sees it.
    LineSplitter splitter;
    StreamProbeParser parser;
    // mid() returns the shorter remainder for the last block. For 20 bytes with blockSize 7, the
    // blocks start at 0, 7 and 14 and hold 7, 7 and 6 bytes. Empty output skips the loop.
    for (qsizetype at = 0; at < output.size(); at += blockSize)
        for (const QString &line : splitter.feed(output.mid(at, blockSize)))
            parser.processLine(line);
    // The last line without an end reaches the parser only here. This is how a truncated block
    // still yields its final "height=4".
    const QString last = splitter.finish();
    if (!last.isEmpty())
        parser.processLine(last);
    return parser;
}

} // namespace

// QtTest runs each private slot as a test; a slot named with _data fills the rows that the slot of
// the same name without it reads through QFETCH.
class TestToolOutput : public QObject {
    Q_OBJECT

private slots:
    void splitLines_data();
    void splitLines();
    void splitterStartsAfresh();

    void progressSteps_data();
    void progressSteps();
    void insertPosition_data();
    void insertPosition();
    void frameRate_data();
    void frameRate();

    void parseText_data();
    void parseText();
    void parseRealProbe_data();
    void parseRealProbe();

    void toolLookup();
    void concatLines_data();
    void concatLines();
};

// Each row gives the chunks in the order the pipe delivers them, the complete lines expected from
// feed(), and the tail expected from finish().
void TestToolOutput::splitLines_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("rest");

    QTest::newRow("LF only") << QList<QByteArray>{"[STREAM]\ncodec_name=h264\n[/STREAM]\n"}
                             << QStringList{"[STREAM]", "codec_name=h264", "[/STREAM]"} << QString();
    QTest::newRow("CR LF") << QList<QByteArray>{"a=1\r\nb=2\r\n"} << QStringList{"a=1", "b=2"} << QString();
    // A CR on its own ends a line, so each rewrite of ffmpeg's statistics line becomes a line of
    // its own.
    QTest::newRow("CR-only statistics")
        << QList<QByteArray>{"frame=    1 fps=0.0\rframe=   25 fps=0.0\rframe=   50 fps=49\r"}
        << QStringList{"frame=    1 fps=0.0", "frame=   25 fps=0.0", "frame=   50 fps=49"} << QString();
    QTest::newRow("statistics then LF lines")
        << QList<QByteArray>{"frame=1\rframe=2\r\nvideo:1kB audio:0kB\n"}
        << QStringList{"frame=1", "frame=2", "video:1kB audio:0kB"} << QString();
    // The CR closes "a=1" at once. The LF at the start of the next block then gives only an empty
    // line, which is dropped, so "b=2" follows directly.
    QTest::newRow("CR LF cut between blocks")
        << QList<QByteArray>{"a=1\r", "\nb=2\r", "\n"} << QStringList{"a=1", "b=2"} << QString();
    // A CR at the very end of a block ends the line right away; the splitter does not wait to see
    // whether an LF follows.
    QTest::newRow("CR at block end, next block a new line")
        << QList<QByteArray>{"frame=1\r", "frame=2\r"} << QStringList{"frame=1", "frame=2"} << QString();
    // The empty chunk checks that feeding nothing keeps the partial "hei" for the next block.
    QTest::newRow("line cut between blocks")
        << QList<QByteArray>{"codec_na", "me=h264\nwid", "th=64\nhei", "", "ght=48\n"}
        << QStringList{"codec_name=h264", "width=64", "height=48"} << QString();
    // Runs of LF, CR LF and CR CR all give empty lines, and every one is dropped; only "a"
    // survives.
    QTest::newRow("empty lines dropped")
        << QList<QByteArray>{"\n\n\r\n\r\ra\n\n\r\n", "\n"} << QStringList{"a"} << QString();
    // LF then CR is not read as a pair: it gives two line ends with an empty line between them,
    // and that empty line is dropped.
    QTest::newRow("LF then CR is two ends")
        << QList<QByteArray>{"a\n\rb\n"} << QStringList{"a", "b"} << QString();
    // Text after the last line end stays in the splitter until finish() returns it as the rest.
    QTest::newRow("output without a last line end")
        << QList<QByteArray>{"a\nchannels=2"} << QStringList{"a"} << QStringLiteral("channels=2");
    // The literal is split so that "\x01" is not read as the hex escape "\x01c". The tab, 0x01 and
    // ESC are removed without a replacement, so "a\tb\x01c\x1b" becomes "abc".
    QTest::newRow("tabs and control bytes dropped") << QList<QByteArray>{"TAG:title=a\tb\x01"
                                                                         "c\x1b\n"}
                                                    << QStringList{"TAG:title=abc"} << QString();
    // The two bytes of one UTF-8 letter arrive in different blocks; the splitter must keep the
    // first until the second comes, or the letter would decode wrongly.
    QTest::newRow("UTF-8 letter cut between blocks")
        << QList<QByteArray>{"file '/tmp/\xc3", "\xa4pfel.mp4'\n"} << QStringList{"file '/tmp/äpfel.mp4'"}
        << QString();
    QTest::newRow("nothing") << QList<QByteArray>{} << QStringList{} << QString();
}

// Each row runs twice: once in the given chunks and once byte by byte. Both runs must give the
// same lines and rest.
void TestToolOutput::splitLines()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QStringList, lines);
    QFETCH(QString, rest);

    QString gotRest;
    QCOMPARE(splitAll(chunks, &gotRest), lines);
    QCOMPARE(gotRest, rest);

    // Wherever the pipe happens to cut the output, the lines are the same.
    QCOMPARE(splitAll(singleBytes(chunks), &gotRest), lines);
    QCOMPARE(gotRest, rest);
}

void TestToolOutput::splitterStartsAfresh()
{
    LineSplitter splitter;
    // The CR ends "partial" at once, without waiting for a following LF.
    QCOMPARE(splitter.feed("partial\r"), QStringList{"partial"});
    // "cut" has no line end, so feed returns nothing and keeps it as a partial line.
    QCOMPARE(splitter.feed("cut"), QStringList());
    QVERIFY(splitter.hasPartialLine());
    // finish() hands back the partial line and clears it, as the next check shows.
    QCOMPARE(splitter.finish(), QStringLiteral("cut"));
    QVERIFY(!splitter.hasPartialLine());
    // The CR of the last run must not swallow a first empty-looking line end of the next.
    QCOMPARE(splitter.feed("\nnext\n"), QStringList{"next"});
}

// nextProgressPosition steps by one and wraps to 0 once the position is 99 or more, so 100 also
// goes to 0.
void TestToolOutput::progressSteps_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("next");
    QTest::newRow("start") << 0 << 1;
    QTest::newRow("middle") << 50 << 51;
    QTest::newRow("98") << 98 << 99;
    QTest::newRow("99 wraps") << 99 << 0;
    QTest::newRow("100 wraps") << 100 << 0;
}

void TestToolOutput::progressSteps()
{
    QFETCH(int, position);
    QFETCH(int, next);
    QCOMPARE(nextProgressPosition(position), next);

    // After 100 lines the bar is back where it started.
    int p = 0;
    // From 0, 99 steps reach 99, and the hundredth step wraps back to 0.
    for (int i = 0; i < 100; ++i)
        p = nextProgressPosition(p);
    QCOMPARE(p, 0);
}

// checkInsertPosition clamps the index into the range 0 to count. An index equal to count is kept
// and appends: 9 with count 3 gives 3, and -4 gives 0.
void TestToolOutput::insertPosition_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("row");
    QTest::newRow("after the name line") << 1 << 1 << 1;
    QTest::newRow("inside") << 2 << 5 << 2;
    QTest::newRow("at the end") << 5 << 5 << 5;
    QTest::newRow("past the end") << 9 << 3 << 3;
    QTest::newRow("empty list") << 0 << 0 << 0;
    QTest::newRow("negative") << -4 << 3 << 0;
}

void TestToolOutput::insertPosition()
{
    QFETCH(int, index);
    QFETCH(int, count);
    QFETCH(int, row);
    QCOMPARE(checkInsertPosition(index, count), row);
}

// frameRatePiece divides numerator by denominator and truncates, so 30000/1001 (29.97) gives 29
// and 24000/1001 gives 23. When the value cannot be divided, it is kept as written: a zero
// denominator, text, a numerator beyond 64 bits, or the smallest 64-bit value by -1, whose
// quotient does not fit. In the last row, 50 divided by the denominator truncates to 0.
void TestToolOutput::frameRate_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("piece");
    QTest::newRow("PAL") << "25/1"
                         << "frame_rate=25";
    QTest::newRow("NTSC truncates") << "30000/1001"
                                    << "frame_rate=29";
    QTest::newRow("film") << "24000/1001"
                          << "frame_rate=23";
    QTest::newRow("division by zero") << "25/0"
                                      << "frame_rate=25/0";
    QTest::newRow("zero by zero") << "0/0"
                                  << "frame_rate=0/0";
    QTest::newRow("no slash") << "25"
                              << "frame_rate=25";
    QTest::newRow("not numbers") << "abc/def"
                                 << "frame_rate=abc/def";
    QTest::newRow("empty") << ""
                           << "frame_rate=";
    QTest::newRow("huge numerator") << "99999999999999999999999/1"
                                    << "frame_rate=99999999999999999999999/1";
    QTest::newRow("smallest by minus one") << "-9223372036854775808/-1"
                                           << "frame_rate=-9223372036854775808/-1";
    QTest::newRow("denominator read to 10 digits") << "50/1000000000000"
                                                   << "frame_rate=0";
}

void TestToolOutput::frameRate()
{
    QFETCH(QString, value);
    QFETCH(QString, piece);
    QCOMPARE(frameRatePiece(value), piece);
}

// Each row gives raw ffprobe output and the expected summary, video codec, audio codec and
// "widthxheight" frame size.
void TestToolOutput::parseText_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("videoCodec");
    QTest::addColumn<QString>("audioCodec");
    QTest::addColumn<QString>("frameSize");

    // A video block followed by an audio block. Its index, codec_type, coded_* and avg_frame_rate
    // lines do not appear in the summary.
    const QByteArray fullHd =
        "[STREAM]\nindex=0\ncodec_name=h264\ncodec_type=video\nwidth=1920\nheight=1080\n"
        "coded_width=1920\ncoded_height=1088\nr_frame_rate=25/1\navg_frame_rate=25/1\n"
        "[/STREAM]\n[STREAM]\nindex=1\ncodec_name=aac\ncodec_type=audio\n"
        "sample_rate=48000\nchannels=2\nr_frame_rate=0/0\n[/STREAM]\n";
    // Each key taken adds " - key=value". The first codec_name gets a "v" prefix, and later ones
    // get " -   " before them and an "a" prefix. r_frame_rate becomes frameRatePiece's
    // "frame_rate=25", while the audio block's 0/0 is dropped.
    const QString fullHdSummary =
        " - vcodec_name=h264 - width=1920 - height=1080 - frame_rate=25 -    - acodec_name=aac"
        " - sample_rate=48000 - channels=2";

    QTest::newRow("FullHD H.264 and AAC") << fullHd << fullHdSummary << "h264"
                                          << "aac"
                                          << "1920x1080";
    QByteArray crlf = fullHd;
    crlf.replace("\n", "\r\n");
    QTest::newRow("Windows line ends") << crlf << fullHdSummary << "h264"
                                       << "aac"
                                       << "1920x1080";
    // Lines before the first [STREAM] and after [/STREAM] are ignored, so "bogus", "width=1" and
    // "channels=9" leave no trace.
    QTest::newRow("lines outside a block ignored")
        << QByteArray(
               "Input #0, mov,mp4 from 'x.mp4':\ncodec_name=bogus\nwidth=1\n[STREAM]\ncodec_name=h264\n"
               "[/STREAM]\nchannels=9\n")
        << " - vcodec_name=h264"
        << "h264"
        << ""
        << "";
    QTest::newRow("frame rate 0/0 in a video block dropped")
        << QByteArray("[STREAM]\ncodec_name=mjpeg\nwidth=8\nheight=8\nr_frame_rate=0/0\n[/STREAM]\n")
        << " - vcodec_name=mjpeg - width=8 - height=8"
        << "mjpeg"
        << ""
        << "8x8";
    QTest::newRow("frame rate 25/0 kept as written")
        << QByteArray("[STREAM]\ncodec_name=h264\nr_frame_rate=25/0\n[/STREAM]\n")
        << " - vcodec_name=h264 - frame_rate=25/0"
        << "h264"
        << ""
        << "";
    // A frame rate with no codec_name still counts as a found key, so the summary is not the error
    // text.
    QTest::newRow("frame rate that is no number")
        << QByteArray("[STREAM]\nr_frame_rate=N/A\n[/STREAM]\n") << " - frame_rate=N/A"
        << ""
        << ""
        << "";
    // With only a height, the frame size is "x240". The mp3 codec_name is the first codec seen, so
    // it is taken as video even though the block before it says video.
    QTest::newRow("missing fields")
        << QByteArray(
               "[STREAM]\ncodec_type=video\nheight=240\n[/STREAM]\n[STREAM]\ncodec_name=mp3\n[/STREAM]\n")
        << " - height=240 - vcodec_name=mp3"
        << "mp3"
        << ""
        << "x240";
    // Empty values are still found keys: they enter the summary empty, and the frame size stays
    // empty.
    QTest::newRow("empty values") << QByteArray("[STREAM]\ncodec_name=\nwidth=\n[/STREAM]\n")
                                  << " - vcodec_name= - width="
                                  << ""
                                  << ""
                                  << "";
    QTest::newRow("truncated block, last line without end")
        << QByteArray("[STREAM]\ncodec_name=h264\nwidth=64\nheight=4")
        << " - vcodec_name=h264 - width=64 - height=4"
        << "h264"
        << ""
        << "64x4";
    // The block is cut inside the first key it would take, so no key is found and the summary
    // becomes the error text.
    QTest::newRow("truncated before any key")
        << QByteArray("[STREAM]\nindex=0\ncodec_na") << "-> Fehler in Videodatei !!!"
        << ""
        << ""
        << "";
    QTest::newRow("no stream block (unreadable file)")
        << QByteArray("/tmp/x.mp4: Invalid data found when processing input\n")
        << "-> Fehler in Videodatei !!!"
        << ""
        << ""
        << "";
    QTest::newRow("no output") << QByteArray() << "-> Fehler in Videodatei !!!"
                               << ""
                               << ""
                               << "";
    // Every codec_name after the first is read as audio, so the third block's bin_data overwrites
    // aac as the audio codec.
    QTest::newRow("data stream after audio counts as audio")
        << QByteArray("[STREAM]\ncodec_name=h264\n[/STREAM]\n[STREAM]\ncodec_name=aac\n[/STREAM]\n"
                      "[STREAM]\ncodec_name=bin_data\n[/STREAM]\n")
        << " - vcodec_name=h264 -    - acodec_name=aac -    - acodec_name=bin_data"
        << "h264"
        << "bin_data"
        << "";
    // The summary keeps the values whole. The video codec is cut to 125 characters, and width and
    // height are cut to 5 digits each in the frame size.
    QTest::newRow("long values cut") << QByteArray("[STREAM]\ncodec_name=" + QByteArray(130, 'c') +
                                                   "\nwidth=1234567\nheight=7654321\n[/STREAM]\n")
                                     << " - vcodec_name=" + QString(130, QLatin1Char('c')) +
                                            " - width=1234567 - height=7654321"
                                     << QString(125, QLatin1Char('c')) << ""
                                     << "12345x76543";
    // A leading blank, a "TAG:" prefix or a longer key such as coded_width does not match, so
    // nothing is found.
    QTest::newRow("keys must start the line")
        << QByteArray("[STREAM]\n codec_name=x\nTAG:width=5\ncoded_width=64\n[/STREAM]\n")
        << "-> Fehler in Videodatei !!!"
        << ""
        << ""
        << "";
    // Each block's width and height overwrite the frame size, so the last block wins: 32x16.
    QTest::newRow("second video size replaces the first")
        << QByteArray("[STREAM]\nwidth=64\nheight=48\n[/STREAM]\n[STREAM]\nwidth=32\nheight=16\n[/STREAM]\n")
        << " - width=64 - height=48 - width=32 - height=16"
        << ""
        << ""
        << "32x16";
}

void TestToolOutput::parseText()
{
    QFETCH(QByteArray, output);
    QFETCH(QString, summary);
    QFETCH(QString, videoCodec);
    QFETCH(QString, audioCodec);
    QFETCH(QString, frameSize);

    // 2024 bytes takes these outputs in a single block, while 7 and 1 cut them at many places;
    // every block size must give the same result.
    for (const int block : {2024, 7, 1}) {
        const StreamProbeParser parser = parse(output, block);
        QCOMPARE(parser.finalSummary(), summary);
        QCOMPARE(parser.videoCodec, videoCodec);
        QCOMPARE(parser.audioCodec, audioCodec);
        QCOMPARE(parser.frameSize, frameSize);
    }
}

// Rows come from the probe fixtures. testmedia::fixture builds the media file from the fixture's
// file and ffmpeg arguments and returns its path, or an empty path if it was not made.
void TestToolOutput::parseRealProbe_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("videoCodec");
    QTest::addColumn<QString>("audioCodec");
    QTest::addColumn<QString>("frameSize");
    for (const probefixtures::ProbeFixture &f : probefixtures::all())
        QTest::newRow(qPrintable(f.tag)) << testmedia::fixture(f.file, f.ffmpegArgs) << f.summary
                                         << f.videoCodec << f.audioCodec << f.frameSize;
}

void TestToolOutput::parseRealProbe()
{
    QFETCH(QString, path);
    QFETCH(QString, summary);
    QFETCH(QString, videoCodec);
    QFETCH(QString, audioCodec);
    QFETCH(QString, frameSize);
    QVERIFY2(!path.isEmpty(), "fixture not made");

    QString out;
    // ffprobe must exit with 0; its text, read into out, is what the parser is then fed.
    QCOMPARE(testmedia::runTool(QStringLiteral("ffprobe"),
                                {QStringLiteral("-i"), path, QStringLiteral("-show_streams"),
                                 QStringLiteral("-hide_banner")},
                                &out),
             0);
    // parse takes bytes as the pipe gives them, so the text goes back to UTF-8. A copy with CR LF
    // line ends is also fed, to match Windows output.
    const QByteArray bytes = out.toUtf8();
    QByteArray withCrLf = bytes;
    withCrLf.replace("\n", "\r\n");
    for (const QByteArray &output : {bytes, withCrLf}) {
        // 13 bytes cuts the real output in many places, including inside keys and line ends.
        for (const int block : {2024, 13}) {
            const StreamProbeParser parser = parse(output, block);
            QCOMPARE(parser.finalSummary(), summary);
            QCOMPARE(parser.videoCodec, videoCodec);
            QCOMPARE(parser.audioCodec, audioCodec);
            QCOMPARE(parser.frameSize, frameSize);
        }
    }
}

// findTool looks for the file name toolFileName gives, first in the program folder and then in the
// PATH folders. It takes only a file the owner may execute and returns an empty string when none
// qualifies.
void TestToolOutput::toolLookup()
{
    QTemporaryDir programFolder;
    QTemporaryDir pathFolder;
    QVERIFY(programFolder.isValid() && pathFolder.isValid());
    const QString name = toolFileName(QStringLiteral("mytool"));

    QCOMPARE(findTool(QStringLiteral("mytool"), programFolder.path(), {pathFolder.path()}), QString());

    // On PATH only.
    const QString onPath = pathFolder.filePath(name);
    QFile pathTool(onPath);
    QVERIFY(pathTool.open(QIODevice::WriteOnly));
    pathTool.close();
    // The owner's execute bit is what makes the file count as a tool.
    QVERIFY(pathTool.setPermissions(pathTool.permissions() | QFileDevice::ExeOwner));
    QCOMPARE(findTool(QStringLiteral("mytool"), programFolder.path(), {pathFolder.path()}), onPath);

    // A file that cannot be run in the program folder does not hide the one on PATH.
    const QString local = programFolder.filePath(name);
    QFile localTool(local);
    QVERIFY(localTool.open(QIODevice::WriteOnly));
    localTool.close();
    // Read and write only: the local copy has no execute bit, so the lookup passes over it to
    // PATH.
    QVERIFY(localTool.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QCOMPARE(findTool(QStringLiteral("mytool"), programFolder.path(), {pathFolder.path()}), onPath);

    // The program folder comes first, with or without its trailing separator.
    QVERIFY(localTool.setPermissions(localTool.permissions() | QFileDevice::ExeOwner));
    QCOMPARE(findTool(QStringLiteral("mytool"), programFolder.path(), {pathFolder.path()}), local);
    // A trailing separator on the program folder gives the same path, with no doubled separator.
    QCOMPARE(findTool(QStringLiteral("mytool"), programFolder.path() + QLatin1Char('/'), {pathFolder.path()}),
             local);
}

// concatListEntry wraps the path in single quotes after "file ". Each apostrophe becomes '\''
// (closing quote, escaped quote, reopening quote), while backslashes and non-ASCII letters stay as
// they are.
void TestToolOutput::concatLines_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("line");
    QTest::newRow("plain") << "/home/a/Videos/clip.mp4"
                           << "file '/home/a/Videos/clip.mp4'";
    QTest::newRow("blanks and umlauts") << "/home/a/Meine Videos/Grüße.mp4"
                                        << "file '/home/a/Meine Videos/Grüße.mp4'";
    QTest::newRow("apostrophe") << "/v/Peter's.mp4"
                                << "file '/v/Peter'\\''s.mp4'";
    QTest::newRow("two apostrophes") << "/v/'a'.mp4"
                                     << "file '/v/'\\''a'\\''.mp4'";
    QTest::newRow("backslash stays") << "/v/a\\b.mp4"
                                     << "file '/v/a\\b.mp4'";
}

// concatListPath must give back exactly the path from the line it was built from. A line with no
// path inside the quotes, or a comment line, gives an empty string.
void TestToolOutput::concatLines()
{
    QFETCH(QString, path);
    QFETCH(QString, line);
    QCOMPARE(concatListEntry(path), line);
    QCOMPARE(concatListPath(line), path);
    QCOMPARE(concatListPath(QStringLiteral("file '")), QString());
    QCOMPARE(concatListPath(QStringLiteral("# a comment")), QString());
}

// No widgets are used, so a core application without a GUI is enough.
QTEST_GUILESS_MAIN(TestToolOutput)
#include "tst_tooloutput.moc"

// Option-text splitting and option parsing: real texts of the option builder and broken ones.

#include "engine/EncoderOptions.h"
#include "engine/OptionText.h"

#include <QtTest>

using namespace vidmaro::engine;

class TestOptionText : public QObject {
    Q_OBJECT
private slots:
    void split_data();
    void split();
    void output_data();
    void output();
    void input_data();
    void input();
    void targetDefaultsYieldToUser();
    void metadata_data();
    void metadata();
    void quoteRoundTrip_data();
    void quoteRoundTrip();
};

// Values with quotes, runs of backslashes before a quote or at the end, blanks, semicolons and
// non-ASCII text. These are the cases where the quoting and the splitter have to agree.
void TestOptionText::quoteRoundTrip_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("plain") << "hflip";
    // An empty value must still come back as one piece rather than vanish.
    QTest::newRow("empty") << "";
    QTest::newRow("blanks and semicolons") << "movie=a [w]; [in] [w] overlay=10:10 [out]";
    QTest::newRow("double quote") << "a\"b";
    QTest::newRow("backslash before a quote") << "a\\\"b";
    QTest::newRow("many backslashes before a quote") << "a\\\\\\\"b";
    QTest::newRow("trailing backslash") << "x\\";
    QTest::newRow("trailing backslashes") << "x\\\\\\";
    QTest::newRow("filter graph escapes") << "movie=C\\\\:/p/it\\\\\\\'s.png";
    QTest::newRow("non-ASCII") << QString::fromUtf8("B\xc3\xa4r \"x\"");
}

void TestOptionText::quoteRoundTrip()
{
    // Whatever the value, the quoted piece comes back from the splitter as that one value.
    QFETCH(QString, value);
    // The quoted value sits between -vf and -sn, after a leading blank, as in the builder's
    // output.
    const QByteArray text =
        (QStringLiteral(" -vf ") + quoteOptionValue(value) + QStringLiteral(" -sn")).toUtf8();
    std::vector<std::string> got;
    std::string err;
    QVERIFY2(splitOptionText(text, &got, &err), err.c_str());
    // Exactly three pieces: if the value were split apart or swallowed, the count would change.
    QCOMPARE(int(got.size()), 3);
    QCOMPARE(QString::fromStdString(got[1]), value);
    QCOMPARE(got[2], std::string("-sn"));
}

void TestOptionText::split_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("pieces");
    // Text that is empty or holds only blanks splits into no pieces and succeeds.
    QTest::newRow("empty") << QByteArray() << true << QStringList{};
    QTest::newRow("blanks only") << QByteArray("   ") << true << QStringList{};
    // This is builder output, which starts with a blank.
    QTest::newRow("builder mp4") << QByteArray(" -b:a 128k -b:v 2048k -max_muxing_queue_size 4096 -sn") << true
                                 << QStringList{"-b:a", "128k", "-b:v", "2048k", "-max_muxing_queue_size", "4096", "-sn"};
    // A double blank between pieces yields no empty piece.
    QTest::newRow("an with trailing blank") << QByteArray(" -ac 3 -an  -astrict experimental") << true
                                            << QStringList{"-ac", "3", "-an", "-astrict", "experimental"};
    // Double quotes group blanks and commas into one piece and are themselves dropped.
    QTest::newRow("quoted chain") << QByteArray(" -vf \"hflip, setpts=2*PTS\" -sn") << true
                                  << QStringList{"-vf", "hflip, setpts=2*PTS", "-sn"};
    // Backslashes that are not before a quote are kept as they are, both of them.
    QTest::newRow("watermark graph keeps backslashes")
        << QByteArray(" -vf \"movie=C\\\\:/pics/logo.png [watermark]; [in] vflip [main]; [main] [watermark] overlay=10:10 [out]\"")
        << true
        << QStringList{"-vf", "movie=C\\\\:/pics/logo.png [watermark]; [in] vflip [main]; [main] [watermark] overlay=10:10 [out]"};
    // An empty pair of quotes yields an empty piece, unlike a run of blanks.
    QTest::newRow("empty quoted value") << QByteArray("-metadata \"\"") << true << QStringList{"-metadata", ""};
    // Quotes inside a piece join their text to it: a"b c"d gives ab cd.
    QTest::newRow("quotes inside a piece") << QByteArray("a\"b c\"d") << true << QStringList{"ab cd"};
    // Tab, carriage return and line feed count as blanks.
    QTest::newRow("tabs and line breaks") << QByteArray("-f\tdvd\r\n-sn") << true << QStringList{"-f", "dvd", "-sn"};
    // UTF-8 bytes pass through unchanged.
    QTest::newRow("non-ascii utf-8") << QByteArray("-vf \"movie=/tmp/b\xc3\xa4r.png\"") << true
                                     << QStringList{"-vf", QString::fromUtf8("movie=/tmp/b\xc3\xa4r.png")};
    // Inside quotes, backslash-quote is a literal quote and does not close the group.
    QTest::newRow("escaped quote inside a quoted value")
        << QByteArray(" -vf \"movie=/a\\\"b.png [w]\" -sn") << true
        << QStringList{"-vf", "movie=/a\"b.png [w]", "-sn"};
    // Outside quotes, backslash-quote is also a literal quote.
    QTest::newRow("escaped quote outside quotes") << QByteArray("a\\\"b") << true << QStringList{"a\"b"};
    // Two backslashes before a quote give one backslash, and the quote still closes the group, so
    // the blank then separates y.
    QTest::newRow("two backslashes before a quote: one, the quote groups")
        << QByteArray("\"x\\\\\" y") << true << QStringList{"x\\", "y"};
    // Three backslashes before a quote give one backslash and a literal quote, and the group stays
    // open.
    QTest::newRow("three backslashes before a quote: one and a quote")
        << QByteArray("\"x\\\\\\\"y\"") << true << QStringList{"x\\\"y"};
    QTest::newRow("backslashes elsewhere stay")
        << QByteArray("C\\\\:/a\\b") << true << QStringList{"C\\\\:/a\\b"};
    // An escaped quote at the start opens no group, so the blank still splits.
    QTest::newRow("escaped quote alone does not open")
        << QByteArray("\\\" -sn") << true << QStringList{"\"", "-sn"};
    // An unclosed quote makes the split fail.
    QTest::newRow("unclosed quote") << QByteArray(" -vf \"scale=1:2") << false << QStringList{};
    QTest::newRow("single quote char") << QByteArray("\"") << false << QStringList{};
    // The explicit length 7 keeps the NUL byte in the text, and the splitter must refuse it.
    QTest::newRow("NUL character") << QByteArray("-sn\0-an", 7) << false << QStringList{};
}

// On failure only a non-empty message is required, and the pieces column is ignored.
void TestOptionText::split()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, ok);
    QFETCH(QStringList, pieces);
    std::vector<std::string> got;
    std::string err;
    QCOMPARE(splitOptionText(text, &got, &err), ok);
    if (!ok) {
        QVERIFY(!err.empty());
        return;
    }
    QStringList g;
    for (const auto &p : got)
        g << QString::fromStdString(p);
    QCOMPARE(g, pieces);
}

void TestOptionText::output_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("error"); // empty: accepted
    // An empty error column means the text must be accepted; otherwise the error must contain the
    // given words.
    QTest::newRow("mp4 defaults") << QByteArray(" -b:a 128k -b:v 2048k -max_muxing_queue_size 4096 -sn") << QString();
    QTest::newRow("divx") << QByteArray(" -c:v mpeg4 -tag:v DIVX -vstrict unofficial -r 15") << QString();
    // Options private to a codec, a muxer or swscale are accepted.
    QTest::newRow("x264 private option") << QByteArray(" -c:v libx264 -preset veryfast -crf 20") << QString();
    QTest::newRow("muxer private option") << QByteArray(" -movflags +faststart") << QString();
    QTest::newRow("swscale option") << QByteArray(" -sws_flags lanczos") << QString();
    QTest::newRow("empty bit rate") << QByteArray(" -b:a k -b:v k") << QString(); // checked when opened
    QTest::newRow("unknown option") << QByteArray(" -foo 1") << QString("Unrecognized option 'foo'");
    QTest::newRow("missing value") << QByteArray(" -b:v") << QString("Missing argument for option 'b:v'");
    QTest::newRow("stray text") << QByteArray(" -sn out.mp4") << QString("Unexpected text 'out.mp4'");
    QTest::newRow("bad aspect") << QByteArray(" -aspect x:y") << QString("Invalid aspect ratio");
    QTest::newRow("bad rate") << QByteArray(" -r abc") << QString("Invalid frame rate");
    QTest::newRow("bad size") << QByteArray(" -s 12") << QString("Invalid frame size");
    QTest::newRow("bad channels") << QByteArray(" -ac two") << QString("Invalid value 'two'");
    QTest::newRow("bad time") << QByteArray(" -t 1:xx") << QString("Invalid duration");
    QTest::newRow("bad pixel format") << QByteArray(" -pix_fmt yuv999") << QString("Unknown pixel format");
    QTest::newRow("unknown target") << QByteArray(" -target pal-bluray") << QString("Unknown target");
    // dvd names no norm, and the empty TargetContext gives no source to decide one from.
    QTest::newRow("target without norm, no source") << QByteArray(" -target dvd") << QString("Could not determine norm");
    // -re applies only to input and is refused in output text.
    QTest::newRow("input-only option") << QByteArray(" -re") << QString("input option");
    QTest::newRow("unclosed quote") << QByteArray(" -vf \"scale=1:2") << QString("unclosed double quote");
}

void TestOptionText::output()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, error);
    OutputSettings parsed;
    std::string err;
    // The empty TargetContext supplies no source details.
    const bool ok = parseOutputText(text, TargetContext{}, &parsed, &err);
    QCOMPARE(ok, error.isEmpty());
    // Only part of the message is compared, so extra wording around it does not break the test.
    if (!ok)
        QVERIFY2(QString::fromStdString(err).contains(error), err.c_str());
}

void TestOptionText::input_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("error");
    QTest::addColumn<qint64>("seek");
    // The seek column is in microseconds, and kNoTime means no -ss was given.
    QTest::newRow("empty") << QByteArray() << QString() << qint64(kNoTime);
    // 12.5 seconds is 12500000 microseconds.
    QTest::newRow("range and audio only") << QByteArray(" -ss 12.5 -vn") << QString() << qint64(12500000);
    // 0.04 s is 40000 microseconds.
    QTest::newRow("negative first pts corrected") << QByteArray(" -ss 0.04") << QString() << qint64(40000);
    // -input_type is accepted together with -f frameinput.
    QTest::newRow("frame input") << QByteArray("-f frameinput -input_type canvas -pix_fmt bgra -r 25 -s 320x240 -re")
                                 << QString() << qint64(kNoTime);
    // Without -f frameinput, -input_type is refused with a frame input message.
    QTest::newRow("input_type elsewhere") << QByteArray("-input_type canvas") << QString("frame input") << qint64(kNoTime);
    QTest::newRow("bad seek") << QByteArray(" -ss later") << QString("Invalid duration") << qint64(kNoTime);
    QTest::newRow("unknown") << QByteArray(" -bogus 3") << QString("Unrecognized option 'bogus'") << qint64(kNoTime);
}

void TestOptionText::input()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, error);
    QFETCH(qint64, seek);
    InputSettings parsed;
    std::string err;
    const bool ok = parseInputText(text, &parsed, &err);
    QCOMPARE(ok, error.isEmpty());
    if (!ok) {
        QVERIFY2(QString::fromStdString(err).contains(error), err.c_str());
        return;
    }
    // The seek is only checked once the parse has succeeded.
    QCOMPARE(qint64(parsed.seek), seek);
}

namespace {

// The metadata part of parsed output options, e.g. "maps 0,-1; chapters 1; g title=x; s[a:0] language=deu".
QString metadataText(const OutputSettings &s)
{
    // The text shows "maps none" when no mapping was given, otherwise the sources joined by
    // commas. Chapters show "first" for kChaptersFromFirst, otherwise the number. Each tag appears
    // as target[streams] key=value.
    QStringList parts;
    QStringList maps;
    for (const int m : s.metadataFrom)
        maps << QString::number(m);
    parts << (s.metadataMapped ? "maps " + maps.join(',') : QStringLiteral("maps none"));
    parts << (s.chaptersFrom == kChaptersFromFirst ? QStringLiteral("chapters first")
                                                   : "chapters " + QString::number(s.chaptersFrom));
    for (const MetadataTag &t : s.metadata)
        parts << QStringLiteral("%1[%2] %3=%4")
                     .arg(QChar(t.target), QString::fromStdString(t.streams), QString::fromStdString(t.key),
                          QString::fromStdString(t.value));
    return parts.join(QStringLiteral("; "));
}

} // namespace

void TestOptionText::metadata_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("parsed"); // metadataText, or the start of the error
    // With no mapping options nothing is mapped, and chapters come from the first input.
    QTest::newRow("nothing given") << QByteArray(" -sn") << "maps none; chapters first";
    QTest::newRow("keep") << QByteArray(" -map_metadata 0 -map_chapters 0") << "maps 0; chapters 0";
    QTest::newRow("drop") << QByteArray(" -map_metadata -1 -map_chapters -1") << "maps -1; chapters -1";
    // -map_metadata values pile up in order, while a later -map_chapters replaces an earlier one.
    QTest::newRow("maps in order, last chapters win")
        << QByteArray(" -map_metadata -1 -map_chapters 1 -map_metadata 0 -map_chapters 0") << "maps -1,0; chapters 0";
    // A bare -metadata and -metadata:g both give g with no streams, and an empty value is allowed.
    // s:a:0 keeps a:0 as the stream part, and a=b=c splits at the first '=' only, giving key a and
    // value b=c.
    QTest::newRow("global tag and stream tags")
        << QByteArray(" -metadata \"title=Am See\" -metadata:g comment= -metadata:s:a:0 language=deu "
                      "-metadata:s:v handler_name=Bild -metadata:s title=x -metadata:s:1 a=b=c")
        << "maps none; chapters first; g[] title=Am See; g[] comment=; s[a:0] language=deu; "
           "s[v] handler_name=Bild; s[] title=x; s[1] a=b=c";
    // The error rows hold the whole message, because metadata() compares the full text.
    QTest::newRow("tag without =") << QByteArray(" -metadata title") << "No '=' character in metadata string title.";
    QTest::newRow("chapter tag") << QByteArray(" -metadata:c:0 title=x")
                                 << "Metadata specifier 'c:0' in option 'metadata:c:0' is not supported";
    QTest::newRow("unknown stream specifier") << QByteArray(" -metadata:s:m:x language=deu")
                                              << "Stream specifier 'm:x' in option 'metadata:s:m:x' is not supported";
    QTest::newRow("stream index not a number") << QByteArray(" -metadata:s:a:x language=deu")
                                               << "Stream specifier 'a:x' in option 'metadata:s:a:x' is not supported";
    QTest::newRow("stream index missing") << QByteArray(" -metadata:s:a: language=deu")
                                          << "Stream specifier 'a:' in option 'metadata:s:a:' is not supported";
    QTest::newRow("rotate is no tag") << QByteArray(" -metadata:s:v rotate=90")
                                      << "The stream tag 'rotate' in option 'metadata:s:v' is not supported";
    QTest::newRow("map with specifier") << QByteArray(" -map_metadata 0:s:a")
                                        << "Metadata specifier 's:a' in option 'map_metadata' is not supported";
    QTest::newRow("map to streams") << QByteArray(" -map_metadata:s:a 0")
                                    << "Metadata specifier 's:a' in option 'map_metadata:s:a' is not supported";
    QTest::newRow("map not a number") << QByteArray(" -map_metadata first") << "Invalid value 'first' for option 'map_metadata'";
    QTest::newRow("chapters not a number") << QByteArray(" -map_chapters 1.5") << "Invalid value '1.5' for option 'map_chapters'";
    // 99999999999 is beyond the int range of 2147483647, so it is refused like any other bad
    // value.
    QTest::newRow("chapters beyond int") << QByteArray(" -map_chapters 99999999999")
                                         << "Invalid value '99999999999' for option 'map_chapters'";
    QTest::newRow("map missing value") << QByteArray(" -map_metadata") << "Missing argument for option 'map_metadata'";
}

void TestOptionText::metadata()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, parsed);
    OutputSettings s;
    std::string err;
    // On success the summary is compared; on failure the full error text is compared. So the
    // column holds one or the other.
    if (parseOutputText(text, TargetContext{}, &s, &err))
        QCOMPARE(metadataText(s), parsed);
    else
        QCOMPARE(QString::fromStdString(err), parsed);
}

void TestOptionText::targetDefaultsYieldToUser()
{
    // The tool takes a target's bit rates only where the user gave none, in either order.
    for (const QByteArray &text : {QByteArray(" -b:a 128k -target pal-dvd"), QByteArray(" -target pal-dvd -b:a 128k")}) {
        OutputSettings parsed;
        std::string err;
        QVERIFY2(parseOutputText(text, TargetContext{}, &parsed, &err), err.c_str());
        // The key must be present before it is dereferenced below.
        QVERIFY(parsed.codecOpts.find("b:a"));
        QCOMPARE(QString::fromStdString(*parsed.codecOpts.find("b:a")), QStringLiteral("128k"));
        // The target fills in the video bit rate the user left out, along with the format, a
        // 720x576 size and a 48000 Hz sample rate.
        QCOMPARE(QString::fromStdString(*parsed.codecOpts.find("b:v")), QStringLiteral("6000000"));
        QCOMPARE(parsed.format, std::string("dvd"));
        QCOMPARE(parsed.width, 720);
        QCOMPARE(parsed.height, 576);
        QCOMPARE(parsed.sampleRate, 48000);
    }
    // The in-place parts follow the command-line order: a later -ar wins, an earlier one not.
    OutputSettings a, b;
    std::string err;
    QVERIFY(parseOutputText(" -ar 22050 -target pal-vcd", TargetContext{}, &a, &err));
    QVERIFY(parseOutputText(" -target pal-vcd -ar 22050", TargetContext{}, &b, &err));
    // A -ar before the target is overwritten by the target's 44100; the -ar after it wins.
    QCOMPARE(a.sampleRate, 44100);
    QCOMPARE(b.sampleRate, 22050);
    // Without a norm the source's time base decides, as in the tool.
    OutputSettings c;
    // A 1/25 time base gives the 576-line size, while 1001/30000 gives the 240-line vcd size.
    QVERIFY(parseOutputText(" -target dvd", TargetContext{AVRational{1, 25}}, &c, &err));
    QCOMPARE(c.height, 576);
    OutputSettings d;
    QVERIFY(parseOutputText(" -target vcd", TargetContext{AVRational{1001, 30000}}, &d, &err));
    QCOMPARE(d.height, 240);
}

// No application object is made, since these tests need neither events nor images.
QTEST_APPLESS_MAIN(TestOptionText)
#include "tst_optiontext.moc"

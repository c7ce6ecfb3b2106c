// Plain rules of the output parameter window: speed texts, format text, chosen stream
// parameters, stored item numbers.

#include "common/Settings.h"
#include "rules/ParamChoices.h"

#include <QTest>

using namespace vidmaro;

// Data-driven Qt Test class: each _data slot fills a table of named columns, and the slot of the
// same name without the suffix runs once per row, fetching those columns by name.
class TestParamChoices : public QObject {
    Q_OBJECT
private slots:
    void speedTexts_data();
    void speedTexts();
    void formatText_data();
    void formatText();
    void storedItemNumbers_data();
    void storedItemNumbers();
    void captions();
    void settingsSection();
};

// Below zero each step takes 0.1 off the factor and is called faster. Above zero each step adds
// 0.2 and is called slower. For example, -3 gives 1 - 0.3 = 0.7, 7 gives 1 + 1.4 = 2.4, and the
// ends -9 and 15 give 0.1 and 4, with no trailing decimal. Position 0 alone reads "1 = Original"
// instead of a factor.
void TestParamChoices::speedTexts_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << "Videospeed: 1 = Original";
    QTest::newRow("-3") << -3 << "Videospeed: Original*0.7 = schneller";
    QTest::newRow("2") << 2 << "Videospeed: Original*1.4 = langsamer";
    QTest::newRow("-9, left end") << -9 << "Videospeed: Original*0.1 = schneller";
    QTest::newRow("15, right end") << 15 << "Videospeed: Original*4 = langsamer";
    QTest::newRow("1") << 1 << "Videospeed: Original*1.2 = langsamer";
    QTest::newRow("-1") << -1 << "Videospeed: Original*0.9 = schneller";
    QTest::newRow("7") << 7 << "Videospeed: Original*2.4 = langsamer";
}

void TestParamChoices::speedTexts()
{
    QFETCH(int, position);
    QFETCH(QString, text);
    // speedText is a free function of the slider position, so it is checked here without any
    // window.
    QCOMPARE(speedText(position), text);
}

// The expected texts are the lower-cased captions of the window's lists. Format 6 is MKV, video
// codec 3 is H264, audio codec 2 is AC3 and frame size 2 is "1920x1080 - FullHD"; index 0 of each
// codec and size list is "Quelle".
void TestParamChoices::formatText_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("videoCodec");
    QTest::addColumn<int>("audioCodec");
    QTest::addColumn<int>("frameSize");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("chosenVideo");
    QTest::addColumn<QString>("chosenAudio");
    QTest::addColumn<QString>("chosenSize");
    QTest::newRow("mkv h264 ac3 fullhd")
        << 6 << 3 << 2 << 2
        << "lt. Einstellungs Formular = mkv / Codecs: h264 / ac3 / Size: 1920x1080 - "
           "fullhd"
        << "h264"
        << "ac3"
        << "1920x1080 - fullhd";
    // Format 8 is MP4, and index 0 in the three other lists yields "quelle" in every slot.
    QTest::newRow("defaults") << 8 << 0 << 0 << 0
                              << "lt. Einstellungs Formular = mp4 / Codecs: quelle / quelle / Size: quelle"
                              << "quelle"
                              << "quelle"
                              << "quelle";
    // The padding blanks inside the 1280x960 caption reach both the format text and the chosen
    // size unchanged. Format 5 is iPod, codec 1 is DivX and audio 4 is MP3.
    QTest::newRow("blanks kept")
        << 5 << 1 << 4 << 3 << "lt. Einstellungs Formular = ipod / Codecs: divx / mp3 / Size: 1280x960   - hd"
        << "divx"
        << "mp3"
        << "1280x960   - hd";
    // An index of -1 selects no item, so that slot of the text and the matching chosen parameter
    // become empty while the separators and labels stay.
    QTest::newRow("nothing selected")
        << 15 << -1 << 3 << -1 << "lt. Einstellungs Formular = webm / Codecs:  / flac / Size: "
        << ""
        << "flac"
        << "";
}

void TestParamChoices::formatText()
{
    QFETCH(int, format);
    QFETCH(int, videoCodec);
    QFETCH(int, audioCodec);
    QFETCH(int, frameSize);
    // Only the four fields the text reads are set; the rest keep the ParamChoices defaults.
    ParamChoices c;
    c.format = format;
    c.videoCodec = videoCodec;
    c.audioCodec = audioCodec;
    c.frameSize = frameSize;
    QTEST(paramFormatText(c), "text");
    // chosenStreamParams must give the same lower-cased strings that appear inside the format text
    // of the same row.
    const ChosenStreamParams chosen = chosenStreamParams(c);
    QTEST(chosen.videoCodec, "chosenVideo");
    QTEST(chosen.audioCodec, "chosenAudio");
    QTEST(chosen.frameSize, "chosenSize");
}

// The rule: a stored number above the list gives the last item (count - 1), so 99 of 24 gives 23.
// Any negative number gives -1, meaning no selection. Numbers inside the list pass unchanged.
void TestParamChoices::storedItemNumbers_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("index");
    QTest::newRow("inside") << 2 << 4 << 2;
    QTest::newRow("last") << 3 << 4 << 3;
    // The stored priority default 4 is one past the four priority items, so it lands on index 3.
    QTest::newRow("priority default 4 of four") << 4 << 4 << 3;
    QTest::newRow("far beyond") << 99 << 24 << 23;
    QTest::newRow("-1 selects none") << -1 << 5 << -1;
    QTest::newRow("other negatives select none") << -7 << 5 << -1;
    QTest::newRow("first") << 0 << 3 << 0;
}

void TestParamChoices::storedItemNumbers()
{
    QFETCH(int, stored);
    QFETCH(int, count);
    QTEST(clampItemIndex(stored, count), "index");
}

void TestParamChoices::captions()
{
    // Twenty-four formats, and the named constants index the caption list directly.
    QCOMPARE(ParamItems::formats().size(), 24);
    QCOMPARE(ParamItems::formats().at(ParamItems::FormatMp4), QStringLiteral("MP4"));
    QCOMPARE(ParamItems::formats().at(ParamItems::FormatDvd), QStringLiteral("DVD"));
    QCOMPARE(ParamItems::frameSizes().at(ParamItems::FrameSizeDvd), QStringLiteral("720x576 - DVD"));
    QCOMPARE(ParamItems::audioChannels().at(ParamItems::ChannelsNone), QStringLiteral("Ohne"));
    // caption() gives an empty string both for -1 and for 3, one past the three norms, instead of
    // failing.
    QCOMPARE(ParamItems::caption(ParamItems::norms(), -1), QString());
    QCOMPARE(ParamItems::caption(ParamItems::norms(), 3), QString());
    // A default-built ParamChoices is the window's start state: MP4, PAL, bit rates 2048 and 128,
    // priority item 3, thread mode on, all audio tracks and subtitles kept.
    const ParamChoices defaults;
    QCOMPARE(defaults.formatCaption(), QStringLiteral("MP4"));
    QCOMPARE(defaults.normCaption(), QStringLiteral("PAL"));
    QCOMPARE(defaults.videoBitRate, QStringLiteral("2048"));
    QCOMPARE(defaults.audioBitRate, QStringLiteral("128"));
    QCOMPARE(defaults.priority, 3);
    QVERIFY(defaults.threadMode);
    QCOMPARE(ParamItems::audioTracks(), QStringList({"erste", "alle"}));
    QCOMPARE(ParamItems::subtitles(), QStringList({"ohne", "übernehmen", "einbrennen"}));
    QCOMPARE(defaults.audioTracks, ParamItems::AudioTracksAll);
    QCOMPARE(defaults.subtitles, ParamItems::SubtitlesKeep);
    QCOMPARE(ParamItems::caption(ParamItems::subtitles(), ParamItems::SubtitlesBurn),
             QStringLiteral("einbrennen"));
}

void TestParamChoices::settingsSection()
{
    ParamChoices c;
    c.format = 13;
    c.norm = 0;
    c.frameSize = 6;
    c.videoCodec = 2;
    c.audioCodec = -1;
    c.videoBitRate = QStringLiteral("16384");
    c.threadMode = false;
    c.taskCount = 2;
    c.priority = 1;
    c.volumeChecked = true;
    c.volumeText = QStringLiteral("300");
    c.speed = 4;
    c.audioTracks = ParamItems::AudioTracksFirst;
    c.subtitles = ParamItems::SubtitlesBurn;
    // The three extra arguments become Top, Left and New of the section. List fields are copied as
    // plain numbers, so the audio codec -1 is stored as -1 and not clamped.
    const ParamFrmSettings s = settingsFromChoices(c, 12, 34, false);
    // AudioTracksFirst is stored as 0 and SubtitlesBurn as 2, their item numbers.
    QCOMPARE(s.AudioTracks, 0);
    QCOMPARE(s.Subtitles, 2);
    QCOMPARE(s.Top, 12);
    QCOMPARE(s.Left, 34);
    QVERIFY(!s.New);
    // Field mapping: format to VFormat, norm to VCDFormat, frame size to VideoSize, priority to
    // ThreadPriority.
    QCOMPARE(s.VFormat, 13);
    QCOMPARE(s.VCDFormat, 0);
    QCOMPARE(s.VideoSize, 6);
    QCOMPARE(s.AudioCodec, -1);
    QCOMPARE(s.ThreadPriority, 1);

    // Back again: volume from the current state, speed from scratch.
    ParamChoices current;
    current.volumeChecked = true;
    current.volumeText = QStringLiteral("300");
    // choicesFromSettings takes the volume check and text from its second argument, not from the
    // section, and never restores the speed. So the expected result is c with speed 0.
    ParamChoices expected = c;
    expected.speed = 0;
    QCOMPARE(choicesFromSettings(s, current), expected);

    // The defaults of an empty section are the window's defaults (priority 4 = last item).
    QCOMPARE(choicesFromSettings(ParamFrmSettings(), ParamChoices()), ParamChoices());

    // Stored numbers beyond the lists select their last item.
    ParamFrmSettings beyond;
    beyond.AudioTracks = 5;
    beyond.Subtitles = 9;
    // AudioTracks 5 of two items gives 1 (All), and Subtitles 9 of three items gives 2 (Burn).
    const ParamChoices clamped = choicesFromSettings(beyond, ParamChoices());
    QCOMPARE(clamped.audioTracks, ParamItems::AudioTracksAll);
    QCOMPARE(clamped.subtitles, ParamItems::SubtitlesBurn);
}

// GUI-less main: these rules build no widgets, so a core application is enough.
QTEST_GUILESS_MAIN(TestParamChoices)
#include "tst_paramchoices.moc"

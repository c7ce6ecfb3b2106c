// Opening media the one way the decoder, the player and the task open it: the "file:" rule,
// forced formats, refused options, the errors in both wordings, the stream pickers, decoders,
// the start position, and pictures converted to 32 bits (the right edge of odd widths included).

#include "TestMedia.h"
#include "engine/media/Bgra.h"
#include "engine/media/MediaInput.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <cstring>

extern "C" {
#include <libavutil/imgutils.h>
}

using namespace vidmaro::engine::media;

namespace {

// Turns an FFmpeg error code into the library's own message, so the expected texts below follow
// whatever wording the linked FFmpeg gives rather than a hard-coded sentence.
QString errText(int err)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(err, buf, sizeof buf);
    return QString::fromUtf8(buf);
}

// Streams: 0 small picture, 1 sound (mono), 2 larger picture, 3 sound (stereo); with
// firstDefault the first two are marked as the default ones, else no stream is.
QString twoVideosTwoAudios(bool firstDefault = false)
{
    // An explicit "0" clears every disposition flag, so in the plain file no stream carries the
    // default mark.
    const QString disposition = firstDefault ? QStringLiteral("default") : QStringLiteral("0");
    // Each flavour gets its own fixture name, so the file with default marks and the one without
    // are made and kept apart. The four inputs are mapped in order to streams 0 to 3, and -ac:3 2
    // turns only the last sine into stereo. The two picture sizes, 64x48 and 160x120, are what the
    // scores in pickers are built from.
    return testmedia::fixture(firstDefault ? QStringLiteral("media_streams_default.mkv")
                                           : QStringLiteral("media_streams.mkv"),
                              {QStringLiteral("-f"),
                               QStringLiteral("lavfi"),
                               QStringLiteral("-i"),
                               QStringLiteral("testsrc2=s=64x48:d=1"),
                               QStringLiteral("-f"),
                               QStringLiteral("lavfi"),
                               QStringLiteral("-i"),
                               QStringLiteral("sine=d=1"),
                               QStringLiteral("-f"),
                               QStringLiteral("lavfi"),
                               QStringLiteral("-i"),
                               QStringLiteral("testsrc2=s=160x120:d=1"),
                               QStringLiteral("-f"),
                               QStringLiteral("lavfi"),
                               QStringLiteral("-i"),
                               QStringLiteral("sine=d=1"),
                               QStringLiteral("-map"),
                               QStringLiteral("0"),
                               QStringLiteral("-map"),
                               QStringLiteral("1"),
                               QStringLiteral("-map"),
                               QStringLiteral("2"),
                               QStringLiteral("-map"),
                               QStringLiteral("3"),
                               QStringLiteral("-ac:3"),
                               QStringLiteral("2"),
                               QStringLiteral("-c:v"),
                               QStringLiteral("mpeg4"),
                               QStringLiteral("-c:a"),
                               QStringLiteral("pcm_s16le"),
                               QStringLiteral("-disposition:0"),
                               disposition,
                               QStringLiteral("-disposition:1"),
                               disposition,
                               QStringLiteral("-disposition:2"),
                               QStringLiteral("0"),
                               QStringLiteral("-disposition:3"),
                               QStringLiteral("0")});
}

// Makes two seconds of MPEG-2 video in an MPEG-TS container, and startPosition relies on the
// nonzero start time of such a file.
QString transportStream()
{
    // Transport streams begin their time line at 1.4 s.
    return testmedia::fixture(QStringLiteral("media_start.ts"),
                              {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                               QStringLiteral("testsrc2=s=64x48:d=2"), QStringLiteral("-c:v"),
                               QStringLiteral("mpeg2video"), QStringLiteral("-f"), QStringLiteral("mpegts")});
}

// Builds an AVDictionary from literal pairs and hands it to DictionaryPtr. With flag 0,
// av_dict_set copies both strings, and a repeated key replaces the earlier value. An empty list
// leaves the pointer null.
DictionaryPtr dict(std::initializer_list<std::pair<const char *, const char *>> items)
{
    // av_dict_set allocates the dictionary on its first call, so it has to start out null.
    AVDictionary *d = nullptr;
    for (const auto &[k, v] : items)
        av_dict_set(&d, k, v, 0);
    return DictionaryPtr(d);
}

// A picture of one colour in the given format and width.
FramePtr flatPicture(AVPixelFormat fmt, int w, int h)
{
    // The format and the size are set before av_frame_get_buffer, because that call sizes the
    // planes from them. Alignment 0 lets FFmpeg choose, so a linesize can be wider than the
    // picture.
    FramePtr f = allocFrame();
    f->format = fmt;
    f->width = w;
    f->height = h;
    // On an allocation failure an empty FramePtr comes back, and the callers check for it with
    // QVERIFY.
    if (av_frame_get_buffer(f.get(), 0) < 0)
        return {};
    // Y 180, U 90, V 200 (limited range BT.601): an orange-red, different in each channel.
    const uint8_t values[3] = {180, 90, 200};
    // YUV420P has three planes, and the two chroma planes are half size, rounded up. For 37x11 the
    // luma is 37x11 and each chroma plane is 19x6.
    for (int p = 0; p < 3; ++p) {
        const int ph = p == 0 ? h : (h + 1) / 2;
        const int pw = p == 0 ? w : (w + 1) / 2;
        // Rows are filled one by one through linesize, because of the padding, and only pw bytes
        // of each row are set.
        for (int y = 0; y < ph; ++y)
            memset(f->data[p] + y * f->linesize[p], values[p], size_t(pw));
    }
    return f;
}

} // namespace

// Each private slot is a test, and a slot ending in _data feeds rows to the slot of the same name
// without that ending.
class TestMedia : public QObject {
    Q_OBJECT
private slots:
    void openErrorTexts_data();
    void openErrorTexts();
    void openFailures_data();
    void openFailures();
    void leftoverOptions();
    void fileRuleAndOddNames();
    void pickers();
    void decoders();
    void startPosition();
    void bgraFlagsRule_data();
    void bgraFlagsRule();
    void bgraWholePicture_data();
    void bgraWholePicture();
    void bgraCacheAndFailures();
};

// Each row holds a failure stage, its error code, the refused option, and the two expected texts:
// the window wording, which quotes the path, and the task wording.
void TestMedia::openErrorTexts_data()
{
    QTest::addColumn<int>("stage");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("task");
    // The message is worked out at run time, so the row matches the platform's text for ENOENT.
    const QString enoent = errText(AVERROR(ENOENT));
    // UnknownFormat carries no error code; the name nosuch comes from the third argument passed in
    // openErrorTexts.
    QTest::newRow("format") << int(OpenFailure::UnknownFormat) << 0 << QString()
                            << QStringLiteral("Unknown input format \"nosuch\" for \"/x/a b.mp4\"")
                            << QStringLiteral("Unknown input format: 'nosuch'");
    QTest::newRow("open") << int(OpenFailure::Open) << AVERROR(ENOENT) << QString()
                          << QStringLiteral("Cannot open \"/x/a b.mp4\": ") + enoent
                          << QStringLiteral("/x/a b.mp4: ") + enoent;
    // For a refused option both wordings are the same and name neither the file nor the format.
    QTest::newRow("option") << int(OpenFailure::UnknownOption) << 0 << QStringLiteral("bogus")
                            << QStringLiteral("Option bogus not found.")
                            << QStringLiteral("Option bogus not found.");
    QTest::newRow("streams") << int(OpenFailure::StreamInfo) << AVERROR_INVALIDDATA << QString()
                             << QStringLiteral("Cannot read the streams of \"/x/a b.mp4\": ") +
                                    errText(AVERROR_INVALIDDATA)
                             << QStringLiteral("/x/a b.mp4: could not find codec parameters: ") +
                                    errText(AVERROR_INVALIDDATA);
    // With no failure both texts must come out empty.
    QTest::newRow("none") << int(OpenFailure::None) << 0 << QString() << QString() << QString();
}

// Builds an OpenFailure by hand without opening any file, so only the text builders are tested.
// The path contains a blank, which shows how each wording quotes it.
void TestMedia::openErrorTexts()
{
    QFETCH(int, stage);
    QFETCH(int, error);
    QFETCH(QString, option);
    QFETCH(QString, window);
    QFETCH(QString, task);
    OpenFailure f;
    // Stages travel through the table as int and are cast back to the enum here.
    f.stage = OpenFailure::Stage(stage);
    f.error = error;
    f.option = option.toStdString();
    const QString name = QStringLiteral("/x/a b.mp4");
    QCOMPARE(windowOpenError(f, name, "nosuch"), window);
    QCOMPARE(QString::fromStdString(taskOpenError(f, name, "nosuch")), task);
}

// Each row holds a path, a forced format name or none, and the stage and code the failed open must
// report.
void TestMedia::openFailures_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<int>("stage");
    QTest::addColumn<int>("error");
    const QString dir = testmedia::dataDir();
    // Writes the same 4096 bytes of one repeated value on every run. The probe recognises no
    // container in it, and the row expects the Open stage with AVERROR_INVALIDDATA.
    QFile junk(QDir(dir).filePath(QStringLiteral("media_junk.bin")));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, '\x5a'));
    junk.close();
    // This path is never created, so opening it fails with ENOENT.
    QTest::newRow("missing") << QDir(dir).filePath(QStringLiteral("media_missing.mkv")) << QByteArray()
                             << int(OpenFailure::Open) << AVERROR(ENOENT);
    // A forced demuxer name that does not exist fails before the file is read, so the row expects
    // error code 0.
    QTest::newRow("unknown format") << twoVideosTwoAudios() << QByteArray("nosuchdemuxer")
                                    << int(OpenFailure::UnknownFormat) << 0;
    QTest::newRow("not media") << junk.fileName() << QByteArray() << int(OpenFailure::Open)
                               << AVERROR_INVALIDDATA;
    // Forcing wav onto the Matroska fixture is expected to fail at the Open stage with
    // INVALIDDATA, and not while reading the streams.
    QTest::newRow("wrong forced format")
        << twoVideosTwoAudios() << QByteArray("wav") << int(OpenFailure::Open) << AVERROR_INVALIDDATA;
}

void TestMedia::openFailures()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, format);
    QFETCH(int, stage);
    QFETCH(int, error);
    MediaInput in;
    // The failed open must also leave the object closed, which the next check confirms.
    QVERIFY(!in.open(file, format));
    QVERIFY(!in.isOpen());
    QCOMPARE(int(in.failure().stage), stage);
    QCOMPARE(in.failure().error, error);
}

void TestMedia::leftoverOptions()
{
    const QString file = twoVideosTwoAudios();
    QVERIFY(!file.isEmpty());
    // An option the demuxer knows is taken; one it does not know is refused by name.
    MediaInput in;
    // probesize is an option libavformat knows, so it is taken, and forcing matroska on the
    // Matroska fixture succeeds.
    QVERIFY(in.open(file, "matroska", dict({{"probesize", "5000000"}})));
    // The same object is reopened after a successful open. The failed attempt must leave it
    // closed, as checked below, and the known probesize key must not be the one named.
    QVERIFY(!in.open(file, QByteArray(), dict({{"probesize", "5000000"}, {"no_such_option", "3"}})));
    QCOMPARE(int(in.failure().stage), int(OpenFailure::UnknownOption));
    QCOMPARE(QString::fromStdString(in.failure().option), QStringLiteral("no_such_option"));
    QVERIFY(!in.isOpen());
    // ... unless the caller keeps it for later (the task's codec options).
    QStringList asked;
    // The callback sees the leftover key and returns true for it, which keeps the key back and
    // lets the open succeed.
    QVERIFY(in.open(file, QByteArray(), dict({{"no_such_option", "3"}}), [&](const std::string &key) {
        asked << QString::fromStdString(key);
        return key == "no_such_option";
    }));
    // The callback was asked exactly once, and only about the unknown key.
    QCOMPARE(asked, QStringList{QStringLiteral("no_such_option")});
    // A successful open resets the failure to None, even though the earlier open on this object
    // failed.
    QCOMPARE(int(in.failure().stage), int(OpenFailure::None));
}

void TestMedia::fileRuleAndOddNames()
{
    const QString src = twoVideosTwoAudios();
    QVERIFY(!src.isEmpty());
    // Names FFmpeg would take for a protocol, and a name that is not UTF-8, open as files.
    const QDir dir(testmedia::dataDir());
    // The first two names hold a prefix and a colon, and the first also a pipe, which FFmpeg's URL
    // handling would read as protocols. The third adds non-ASCII letters, blanks and a '#'.
    const QStringList names{QStringLiteral("concat:media_a|b.mkv"), QStringLiteral("http:media.mkv"),
                            QStringLiteral("media äö #1.mkv")};
    for (const QString &n : names) {
        const QString path = dir.filePath(n);
        // The old copy is removed first because QFile::copy does not overwrite an existing file.
        QFile::remove(path);
        QVERIFY2(QFile::copy(src, path), qPrintable(n));
        MediaInput in;
        QVERIFY2(in.open(path, QByteArray()), qPrintable(n));
        // Four streams shows that the copied fixture itself was read.
        QCOMPARE(int(in.context()->nb_streams), 4);
        // Relative names are taken from the working folder.
        const QString old = QDir::currentPath();
        // The working folder is put back before QVERIFY2, because a failed check returns from the
        // test at once and would leave the process in the data folder.
        QDir::setCurrent(dir.path());
        MediaInput rel;
        const bool ok = rel.open(n, QByteArray());
        QDir::setCurrent(old);
        QVERIFY2(ok, qPrintable(n));
    }
    // The name is built as raw bytes from the encoded folder path, and the lone high bytes are not
    // valid UTF-8. decodeName then gives the QString that the platform maps back to exactly these
    // bytes.
    const QByteArray latin1 = QFile::encodeName(dir.path()) + "/media_\xe9t\xe9.mkv";
    QFile::remove(QFile::decodeName(latin1));
    QVERIFY(QFile::copy(src, QFile::decodeName(latin1)));
    MediaInput in;
    QVERIFY(in.open(QFile::decodeName(latin1), QByteArray()));
}

void TestMedia::pickers()
{
    MediaInput in;
    QVERIFY(in.open(twoVideosTwoAudios(), QByteArray()));
    // In the plain fixture the first picture is stream 0 and the first sound is stream 1, and both
    // picture streams count.
    const FirstStreams first = firstStreams(in.context());
    QCOMPARE(first.video, 0);
    QCOMPARE(first.audio, 1);
    QCOMPARE(first.videoCount, 2);
    // The score is set to a value that no expected result matches, so each check shows that
    // bestStream wrote it.
    int64_t score = -1;
    // Streams the reading of the stream information saw packets of weigh this much more.
    constexpr int64_t kSeen = 100000000;
    // The largest picture, the most channels; a default stream outweighs them, but its score
    // (for comparing files) is its size alone.
    QCOMPARE(bestStream(in.context(), AVMEDIA_TYPE_VIDEO, &score), 2);
    // 100000000 + 160*120 = 100019200: the larger picture, stream 2, wins over the 64x48 one.
    QCOMPARE(score, kSeen + 160 * 120);
    QCOMPARE(bestStream(in.context(), AVMEDIA_TYPE_AUDIO, &score), 3);
    // The stereo stream wins with 100000000 + 2 = 100000002.
    QCOMPARE(score, kSeen + 2);
    // With no subtitle stream the result is -1 and the score is written as 0.
    QCOMPARE(bestStream(in.context(), AVMEDIA_TYPE_SUBTITLE, &score), -1);
    QCOMPARE(score, int64_t(0));
    // The same object is reopened on the fixture whose first two streams are default.
    QVERIFY(in.open(twoVideosTwoAudios(true), QByteArray()));
    QCOMPARE(bestStream(in.context(), AVMEDIA_TYPE_VIDEO, &score), 0);
    // Stream 0 wins although it is smaller, and its score is 100000000 + 64*48 = 100003072.
    QCOMPARE(score, kSeen + 64 * 48);
    QCOMPARE(bestStream(in.context(), AVMEDIA_TYPE_AUDIO, &score), 1);
    // The mono default stream scores 100000000 + 1 = 100000001.
    QCOMPARE(score, kSeen + 1);

    // A cover picture is no picture stream.
    const QString cover =
        testmedia::fixture(QStringLiteral("media_cover.mp4"), {QStringLiteral("-f"),
                                                               QStringLiteral("lavfi"),
                                                               QStringLiteral("-i"),
                                                               QStringLiteral("sine=d=1"),
                                                               QStringLiteral("-f"),
                                                               QStringLiteral("lavfi"),
                                                               QStringLiteral("-i"),
                                                               QStringLiteral("testsrc2=s=64x48:d=0.04"),
                                                               QStringLiteral("-map"),
                                                               QStringLiteral("1"),
                                                               QStringLiteral("-map"),
                                                               QStringLiteral("0"),
                                                               QStringLiteral("-c:v"),
                                                               QStringLiteral("mjpeg"),
                                                               QStringLiteral("-disposition:v"),
                                                               QStringLiteral("attached_pic"),
                                                               QStringLiteral("-c:a"),
                                                               QStringLiteral("aac"),
                                                               QStringLiteral("-f"),
                                                               QStringLiteral("mp4")});
    // The test stops here if no path came back for the cover fixture.
    QVERIFY(!cover.isEmpty());
    QVERIFY(in.open(cover, QByteArray()));
    // The muxer puts the sound first.
    QCOMPARE(int(in.context()->nb_streams), 2);
    // The picture is stream 1 and carries the attached_pic disposition.
    QVERIFY(in.context()->streams[1]->disposition & AV_DISPOSITION_ATTACHED_PIC);
    const FirstStreams c = firstStreams(in.context());
    // The attached picture is left out of both the first-stream pick and the count, so only the
    // sound, at index 0, is found.
    QCOMPARE(c.video, -1);
    QCOMPARE(c.videoCount, 0);
    QCOMPARE(c.audio, 0);
    // bestStream also skips the attached picture, so no video stream is chosen.
    QCOMPARE(bestStream(in.context(), AVMEDIA_TYPE_VIDEO, &score), -1);
}

void TestMedia::decoders()
{
    MediaInput in;
    QVERIFY(in.open(twoVideosTwoAudios(), QByteArray()));
    // Thread count 0 on the 160x120 stream is expected to turn on both frame and slice threading.
    OpenedDecoder v = openDecoder(in.context()->streams[2], 0);
    QCOMPARE(int(v.failure), int(OpenedDecoder::None));
    QVERIFY(v.codec);
    QCOMPARE(v.codec->width, 160);
    // The decoder's packet time base must equal the stream's time base, in both numerator and
    // denominator.
    QCOMPARE(v.codec->pkt_timebase.num, in.context()->streams[2]->time_base.num);
    QCOMPARE(v.codec->pkt_timebase.den, in.context()->streams[2]->time_base.den);
    QCOMPARE(v.codec->thread_type, FF_THREAD_FRAME | FF_THREAD_SLICE);
    // A count of 1 gives exactly one thread.
    OpenedDecoder one = openDecoder(in.context()->streams[0], 1);
    QVERIFY(one.codec);
    QCOMPARE(one.codec->thread_count, 1);
    // Negative: the codec's own defaults.
    OpenedDecoder a = openDecoder(in.context()->streams[3], -1);
    QVERIFY(a.codec);
    QCOMPARE(a.codec->ch_layout.nb_channels, 2);
    // The stereo PCM stream keeps its channel count, and with -1 it also keeps the codec context's
    // default of one thread.
    QCOMPARE(a.codec->thread_count, 1);

    // A stream nothing decodes.
    AVFormatContext *raw = avformat_alloc_context();
    QVERIFY(raw);
    AVStream *st = avformat_new_stream(raw, nullptr);
    // A data stream with no codec id finds no decoder, so there is no context to return.
    st->codecpar->codec_type = AVMEDIA_TYPE_DATA;
    st->codecpar->codec_id = AV_CODEC_ID_NONE;
    OpenedDecoder none = openDecoder(st, 0);
    QCOMPARE(int(none.failure), int(OpenedDecoder::NoDecoder));
    QVERIFY(!none.codec);
    // A decoder that refuses its parameters.
    st->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
    st->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
    st->codecpar->sample_rate = 0;
    OpenedDecoder bad = openDecoder(st, -1);
    QCOMPARE(int(bad.failure), int(OpenedDecoder::Open));
    QVERIFY(bad.error < 0);
    QVERIFY(!bad.codec);
    // Freeing the format context also frees the stream made with avformat_new_stream.
    avformat_free_context(raw);
}

void TestMedia::startPosition()
{
    const QString ts = transportStream();
    QVERIFY(!ts.isEmpty());
    MediaInput in;
    QVERIFY(in.open(ts, QByteArray()));
    // start_time is in AV_TIME_BASE units, that is microseconds.
    const int64_t start = in.context()->start_time;
    QVERIFY(start > 0);
    // With no wanted time the file's own start comes back. A wanted 500000 (0.5 s) is added to
    // that start, so the result is an absolute position.
    QCOMPARE(in.seekForStart(std::nullopt, ts), start);
    QCOMPARE(in.seekForStart(int64_t(500000), ts), start + 500000);
    // The reading goes on from about there: the next picture is no earlier than the seek's margin
    // before the wanted time.
    PacketPtr p = allocPacket();
    // One packet is read after the seek.
    QVERIFY(av_read_frame(in.context(), p.get()) >= 0);
    const AVStream *st = in.context()->streams[p->stream_index];
    // The packet's dts is rescaled to microseconds so it can be compared with start.
    const int64_t dts = av_rescale_q(p->dts, st->time_base, AV_TIME_BASE_Q);
    // 3*AV_TIME_BASE/23 is 130434 in integer division, so the bound works out to start + 500000 -
    // 130434 - 600000 = start - 230434. On failure the offset from start is printed.
    QVERIFY2(dts >= start + 500000 - 3 * AV_TIME_BASE / 23 - 600000,
             qPrintable(QString::number(dts - start)));
    // The packet must still lie after the file's start, so the seek has moved off the beginning.
    QVERIFY2(dts > start, qPrintable(QString::number(dts - start)));
}

void TestMedia::bgraFlagsRule_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("accurate");
    // The rows agree with a split on multiples of 16: 16 and 1920 (16*120) are not accurate, while
    // 1918, 33 and 8 are.
    QTest::newRow("16") << 16 << false;
    QTest::newRow("1920") << 1920 << false;
    QTest::newRow("1918") << 1918 << true;
    QTest::newRow("33") << 33 << true;
    QTest::newRow("8") << 8 << true;
}

void TestMedia::bgraFlagsRule()
{
    QFETCH(int, width);
    QFETCH(bool, accurate);
    const int flags = bgraFlags(width);
    // Bicubic is required for every width; only the accurate-rounding bit depends on the width.
    QVERIFY(flags & SWS_BICUBIC);
    QCOMPARE(bool(flags & SWS_ACCURATE_RND), accurate);
}

void TestMedia::bgraWholePicture_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    // 64 is a multiple of 16, while 100, 322 and 37 are not. 37x11 is odd both ways, which gives
    // chroma planes of 19x6.
    QTest::newRow("64x36") << 64 << 36;
    QTest::newRow("100x30") << 100 << 30;
    QTest::newRow("322x20") << 322 << 20;
    QTest::newRow("37x11") << 37 << 11;
}

void TestMedia::bgraWholePicture()
{
    QFETCH(int, width);
    QFETCH(int, height);
    FramePtr f = flatPicture(AV_PIX_FMT_YUV420P, width, height);
    QVERIFY(f);
    // Every pixel written, the last ones of each line too: the image starts out another colour.
    QImage img(width, height, QImage::Format_ARGB32);
    // The fill has alpha 4, so any pixel the conversion skips fails the alpha check below.
    img.fill(qRgba(1, 2, 3, 4));
    // The buffer address is kept to prove that an image of the right size and format is written in
    // place.
    const uchar *bits = img.constBits();
    // The scaler starts out empty, and toBgra must create it, as checked after the call.
    ScalerPtr scaler;
    QCOMPARE(int(toBgra(f.get(), img, scaler)), int(BgraResult::Ok));
    QCOMPARE(img.constBits(), bits); // an image that fits is reused
    QVERIFY(scaler);
    // Y 180, U 90, V 200 in BT.601 limited range: about (255, 131, 106).
    const QRgb first = img.pixel(0, 0);
    // Each channel is checked within a range rather than for exact values, and the pixel is
    // printed in hex on failure.
    QVERIFY2(qRed(first) > 240 && qGreen(first) > 115 && qGreen(first) < 150 && qBlue(first) > 90 &&
                 qBlue(first) < 125 && qAlpha(first) == 255,
             qPrintable(QString::number(first, 16)));
    // Every pixel, the last column of each row included, must be within 6 of the first in each
    // channel and fully opaque.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const QRgb p = img.pixel(x, y);
            if (std::abs(qRed(p) - qRed(first)) > 6 || std::abs(qGreen(p) - qGreen(first)) > 6 ||
                std::abs(qBlue(p) - qBlue(first)) > 6 || qAlpha(p) != 255)
                QFAIL(qPrintable(QStringLiteral("pixel %1,%2 is %3, not %4")
                                     .arg(x)
                                     .arg(y)
                                     .arg(p, 8, 16)
                                     .arg(first, 8, 16)));
        }
}

void TestMedia::bgraCacheAndFailures()
{
    FramePtr a = flatPicture(AV_PIX_FMT_YUV420P, 48, 16);
    FramePtr b = flatPicture(AV_PIX_FMT_YUV420P, 30, 10);
    QVERIFY(a && b);
    QImage img;
    // A raw SwsContext pointer is used here instead of ScalerPtr, so the test frees it itself at
    // the end.
    SwsContext *cache = nullptr;
    // An empty QImage is replaced by a 48x16 ARGB32 image.
    QCOMPARE(int(toBgra(a.get(), img, cache)), int(BgraResult::Ok));
    QCOMPARE(img.size(), QSize(48, 16));
    QCOMPARE(img.format(), QImage::Format_ARGB32);
    // Another size: a new image and a scaler for it.
    QCOMPARE(int(toBgra(b.get(), img, cache)), int(BgraResult::Ok));
    QCOMPARE(img.size(), QSize(30, 10));
    // An image of another format is replaced, not written over.
    QImage rgb888(30, 10, QImage::Format_RGB888);
    // The size matches the cached scaler, but the RGB888 image is still replaced by an ARGB32 one.
    QCOMPARE(int(toBgra(b.get(), rgb888, cache)), int(BgraResult::Ok));
    QCOMPARE(rgb888.format(), QImage::Format_ARGB32);
    // The bottom-right pixel, at the odd last column and row, matches the earlier conversion of
    // the same frame.
    QCOMPARE(rgb888.pixel(29, 9), img.pixel(29, 9));
    // No conversion from an unknown format; the cache is then empty.
    b->format = AV_PIX_FMT_VAAPI; // a hardware picture, no memory the scaler can read
    QCOMPARE(int(toBgra(b.get(), img, cache)), int(BgraResult::NoScaler));
    // After NoScaler the cache pointer is left null.
    QVERIFY(!cache);
    // No picture at all.
    FramePtr empty = allocFrame();
    empty->format = AV_PIX_FMT_YUV420P;
    QCOMPARE(int(toBgra(empty.get(), img, cache)), int(BgraResult::NoImage));
    // sws_freeContext accepts null, so this is fine whether or not a scaler is still cached.
    sws_freeContext(cache);
}

// A GUI-less application object is enough, because QImage needs no display.
QTEST_GUILESS_MAIN(TestMedia)
#include "tst_media.moc"

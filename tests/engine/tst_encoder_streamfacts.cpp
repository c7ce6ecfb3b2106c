// Stream facts the ffmpeg tool keeps when it converts, against the tool with the same options:
// the field order of interlaced sources (TV recording, AVCHD, DV), the colour tags (range,
// matrix, transfer, primaries; also where the pictures are converted to another range), the
// timecode of a MOV, and the tags of an MP3 into MP3 and M4A.

#include "FactsMedia.h"
#include "helper_encoder.h"

#include <QtTest>

namespace {

// Appended to both the tool's and the engine's output options, so both sides run with the same
// muxing queue limit and differ only in who does the converting.
const QByteArray T = " -max_muxing_queue_size 4096";

// Maps a row's source key to its media file. An unknown key gives an empty string, which
// againstTool rejects before converting anything.
QString sourceFile(const QString &name)
{
    if (name == QLatin1String("ts"))
        return factsmedia::interlacedTs();
    if (name == QLatin1String("avchd"))
        return factsmedia::avchd();
    if (name == QLatin1String("dv"))
        return factsmedia::palDv();
    if (name == QLatin1String("bt709"))
        return factsmedia::bt709();
    if (name == QLatin1String("full"))
        return factsmedia::fullRange();
    if (name == QLatin1String("tc"))
        return factsmedia::timecodeMov();
    if (name == QLatin1String("song"))
        return factsmedia::song();
    if (name == QLatin1String("progressive"))
        return enctest::source();
    return {};
}

// The kept facts of a file in one line: per picture stream its field order and colour tags, per
// stream its timecode, and the file's title, artist and album.
QString factText(const mediatest::MediaFacts &f)
{
    QStringList l;
    for (const mediatest::StreamFacts &s : f.streams) {
        // Only picture streams report field order and colour tags, giving for example "0: field=tb
        // range=tv space=bt709 trc=bt709 primaries=bt709". Because field and range sit next to
        // each other, a kept string such as "field=bt range=tv" can match as one substring.
        if (s.type == QLatin1String("video"))
            l << QStringLiteral("%1: field=%2 range=%3 space=%4 trc=%5 primaries=%6")
                     .arg(s.index)
                     .arg(s.fieldOrder, s.colorRange, s.colorSpace, s.colorTransfer, s.colorPrimaries);
        // A timecode can sit on any stream, so the stream type is written into the line. That lets
        // rows tell a MOV's "data timecode=..." from an MP4's "video timecode=...".
        if (s.tags.contains(QStringLiteral("timecode")))
            l << QStringLiteral("%1: %2 timecode=%3").arg(s.index).arg(s.type, s.tags.value(QStringLiteral("timecode")));
    }
    // The fixed order title, artist, album, together with the ", " join, lets the song rows match
    // "title=Lied, artist=Anna, album=Alben" as one substring. Format tags come after all stream
    // lines, so nothing falls between them.
    for (const char *key : {"title", "artist", "album"})
        if (f.format.tags.contains(QLatin1String(key)))
            l << QLatin1String(key) + QLatin1Char('=') + f.format.tags.value(QLatin1String(key));
    return l.join(QLatin1String(", "));
}

} // namespace

// Qt Test runs againstTool_data first, then runs againstTool once per row it added.
class TestEncoderStreamFacts : public QObject {
    Q_OBJECT
private slots:
    void againstTool_data();
    void againstTool();
};

void TestEncoderStreamFacts::againstTool_data()
{
    // Holds the key that sourceFile turns into a file; "progressive" uses the shared encoder test
    // source.
    QTest::addColumn<QString>("source");
    // Options placed after the input for both sides; T is added to them in againstTool.
    QTest::addColumn<QByteArray>("outOpts");
    // The suffix chooses the container, and so where a tag such as the timecode can be stored.
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("kept"); // in the engine's facts, so that both losing it cannot pass

    // Interlaced sources keep their field order, whatever encoder makes the pictures.
    QTest::newRow("TV TS to MKV, libx264") << "ts" << QByteArray(" -c:v libx264 -preset ultrafast") << ".mkv"
                                           << "field=tb";
    QTest::newRow("TV TS to MKV, mpeg4") << "ts" << QByteArray(" -c:v mpeg4") << ".mkv" << "field=tb";
    QTest::newRow("TV TS to MKV, mpeg2") << "ts" << QByteArray(" -c:v mpeg2video") << ".mkv" << "field=tb";
    QTest::newRow("TV TS to MP4, mpeg2") << "ts" << QByteArray(" -c:v mpeg2video") << ".mp4" << "field=tb";
    QTest::newRow("TV TS to MKV, interlaced mpeg2")
        << "ts" << QByteArray(" -c:v mpeg2video -flags +ildct+ilme") << ".mkv" << "field=tb";
    QTest::newRow("AVCHD to MKV, libx264") << "avchd" << QByteArray(" -c:v libx264 -preset ultrafast") << ".mkv"
                                           << "field=tb";
    QTest::newRow("AVCHD to MKV, mpeg2, -ss 0.5")
        << "avchd" << QByteArray(" -ss 0.5 -c:v mpeg2video") << ".mkv" << "field=tb";
    QTest::newRow("DV to MKV, libx264") << "dv" << QByteArray(" -c:v libx264 -preset ultrafast -an") << ".mkv"
                                        << "field=bt";
    QTest::newRow("DV to MKV, mpeg4") << "dv" << QByteArray(" -c:v mpeg4 -an") << ".mkv" << "field=bt";
    QTest::newRow("DV to MP4, mpeg2") << "dv" << QByteArray(" -c:v mpeg2video -an") << ".mp4" << "field=bt";
    QTest::newRow("DV to MKV, smaller") << "dv" << QByteArray(" -c:v libx264 -preset ultrafast -s 360x288 -an")
                                        << ".mkv" << "field=bt range=tv";
    QTest::newRow("DV to MKV, scaled by a filter")
        << "dv" << QByteArray(" -c:v mpeg4 -vf scale=360:288,hue=s=0 -an") << ".mkv" << "field=bt range=tv";
    QTest::newRow("DV to MKV, scaled to full range")
        << "dv" << QByteArray(" -c:v libx264 -preset ultrafast -vf scale=360:288:out_range=full -an") << ".mkv"
        << "field=bt range=pc";
    QTest::newRow("DV to MKV, deinterlaced") << "dv" << QByteArray(" -c:v mpeg4 -vf yadif -an") << ".mkv"
                                             << "field=progressive";
    QTest::newRow("DV to MKV, fields named by setfield")
        << "dv" << QByteArray(" -c:v mpeg4 -vf setfield=tff -an") << ".mkv" << "field=tb";
    QTest::newRow("DV to MKV, fields turned by fieldorder")
        << "dv" << QByteArray(" -c:v mpeg4 -vf fieldorder=tff -an") << ".mkv" << "field=tb";
    QTest::newRow("progressive to MKV, mpeg4") << "progressive" << QByteArray(" -c:v mpeg4") << ".mkv"
                                               << "field=progressive";

    // Colour tags, kept or as the conversion to the encoder's pixel format made them.
    QTest::newRow("BT.709 to MKV, libx264") << "bt709" << QByteArray(" -c:v libx264 -preset ultrafast") << ".mkv"
                                            << "range=tv space=bt709 trc=bt709 primaries=bt709";
    QTest::newRow("BT.709 to MP4, mpeg4") << "bt709" << QByteArray(" -c:v mpeg4") << ".mp4"
                                          << "range=tv space=bt709 trc=bt709 primaries=bt709";
    // This row leaves range out of kept. The range is still checked, but only through equality
    // with the tool's facts.
    QTest::newRow("BT.709 to MKV, mpeg2") << "bt709" << QByteArray(" -c:v mpeg2video") << ".mkv"
                                          << "space=bt709 trc=bt709 primaries=bt709";
    // PNG stores RGB pictures, so the expected tags are full range with the gbr space instead of
    // the source's matrix.
    QTest::newRow("BT.709 to MKV, PNG") << "bt709" << QByteArray(" -c:v png") << ".mkv" << "range=pc space=gbr";
    QTest::newRow("BT.709 to MKV, scaled with a matrix")
        << "bt709" << QByteArray(" -c:v mpeg4 -vf scale=160:120:out_color_matrix=bt601") << ".mkv"
        << "range=tv space=bt709";
    QTest::newRow("full range to MKV, libx264") << "full" << QByteArray(" -c:v libx264 -preset ultrafast") << ".mkv"
                                                << "range=pc space=bt709";
    // Forcing yuv420p makes the full-range source come out tagged tv, while the matrix tag stays
    // bt709.
    QTest::newRow("full range to MP4, libx264, yuv420p")
        << "full" << QByteArray(" -c:v libx264 -preset ultrafast -pix_fmt yuv420p") << ".mp4" << "range=tv space=bt709";
    QTest::newRow("full range to MKV, mpeg4") << "full" << QByteArray(" -c:v mpeg4") << ".mkv" << "range=tv space=bt709";
    QTest::newRow("full range to MP4, mpeg2") << "full" << QByteArray(" -c:v mpeg2video") << ".mp4"
                                              << "range=tv space=bt709";

    // The timecode where the target holds it.
    QTest::newRow("timecode MOV to MOV") << "tc" << QByteArray() << ".mov" << "data timecode=01:00:00:00";
    QTest::newRow("timecode MOV to MP4, libx264") << "tc" << QByteArray(" -c:v libx264 -preset ultrafast") << ".mp4"
                                                  << "video timecode=01:00:00:00";
    QTest::newRow("timecode MOV to MOV, stream copy") << "tc" << QByteArray(" -c copy") << ".mov"
                                                      << "data timecode=01:00:00:00";

    // The sound's tags.
    QTest::newRow("MP3 to MP3") << "song" << QByteArray() << ".mp3" << "title=Lied, artist=Anna, album=Alben";
    QTest::newRow("MP3 to M4A") << "song" << QByteArray() << ".m4a" << "title=Lied, artist=Anna, album=Alben";
}

void TestEncoderStreamFacts::againstTool()
{
    QFETCH(QString, source);
    QFETCH(QByteArray, outOpts);
    QFETCH(QString, suffix);
    QFETCH(QString, kept);
    const QString input = sourceFile(source);
    // Fails the row at once on an unknown source key, rather than converting an empty path.
    QVERIFY(!input.isEmpty());
    enctest::BothOutputs o;
    QString why;
    // Both sides get the same output options, and the "facts" label and suffix name the outputs.
    // On failure why carries the reason, which is shown as the message.
    QVERIFY2(enctest::convertBoth(input, {}, outOpts + T, outOpts + T, QStringLiteral("facts"), suffix, &o, &why),
             qPrintable(why));
    const mediatest::MediaFacts &a = o.tool;
    const mediatest::MediaFacts &b = o.engine;
    // compareProbes returns an empty string when the two probes agree. Otherwise its text names
    // the differences and becomes the failure message.
    const QString diff = enctest::compareProbes(a, b);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
    // Compares the condensed fact lines, so a mismatch in just these facts prints both readable
    // strings.
    QCOMPARE(factText(b), factText(a));
    // The engine's text was just shown equal to the tool's, so finding kept here proves both sides
    // kept the fact. Without this check, both losing it would still pass the equality test.
    QVERIFY2(factText(b).contains(kept), qPrintable(factText(b)));
}

// Runs the tests without a GUI application. The moc include supplies the Q_OBJECT code for a class
// declared in a .cpp file.
QTEST_GUILESS_MAIN(TestEncoderStreamFacts)
#include "tst_encoder_streamfacts.moc"

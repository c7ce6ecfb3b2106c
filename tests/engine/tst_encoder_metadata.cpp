// Tags and chapters of an output against the ffmpeg tool: the file's tags (recording date,
// place, title), the streams' tags (language, title) and the chapters, also cut to a range. The
// tool runs with "-map_metadata 0" where a row gives none, since the engine keeps the recording
// date by default and the tool does not.

#include "helper_encoder.h"

#include <QtTest>

namespace {

const QByteArray T = " -max_muxing_queue_size 4096 -sn";

// A 5 s MKV with a title, a recording date and two chapters (0-2 s "Anfang", 2-5 s "Ende"), its
// sound in German with a title of its own.
QString chapteredMkv()
{
    const QString dir = testmedia::dataDir();
    const QString meta = QDir(dir).absoluteFilePath(QStringLiteral("meta_chapters.txt"));
    QFile f(meta);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    f.write(";FFMETADATA1\n"
            "title=Urlaub am See\n"
            "creation_time=2021-07-14T09:30:00.000000Z\n"
            "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=2000\ntitle=Anfang\n"
            "[CHAPTER]\nTIMEBASE=1/1000\nSTART=2000\nEND=5000\ntitle=Ende\n");
    f.close();
    return testmedia::fixture(QStringLiteral("meta_src.mkv"),
                              {"-f", "lavfi", "-i", "testsrc2=s=320x240:r=25:d=5", "-f", "lavfi", "-i",
                               "sine=f=440:d=5:sample_rate=44100", "-f", "ffmetadata", "-i", meta, "-map", "0:v",
                               "-map", "1:a", "-map_metadata", "2", "-map_chapters", "2", "-metadata:s:a:0",
                               "language=deu", "-metadata:s:a:0", "title=Kommentar", "-c:v", "mpeg4", "-c:a",
                               "mp2"});
}

// A 5 s MP4 as phones write them: recording date and place.
QString phoneMp4()
{
    return testmedia::fixture(QStringLiteral("meta_phone.mp4"),
                              {"-f", "lavfi", "-i", "testsrc2=s=320x240:r=25:d=5", "-f", "lavfi", "-i",
                               "sine=f=440:d=5:sample_rate=44100", "-c:v", "mpeg4", "-c:a", "aac", "-metadata",
                               "creation_time=2021-07-14T09:30:00.000000Z", "-metadata", "location=+48.1372+011.5755/",
                               "-metadata", "location-eng=+48.1372+011.5755/"});
}

// Tags the muxers write themselves, whoever wrote the file: the program's and the encoders'
// names and the streams' lengths (MKV).
bool ownTag(const QString &key)
{
    return key.compare(QLatin1String("encoder"), Qt::CaseInsensitive) == 0 ||
           key.compare(QLatin1String("duration"), Qt::CaseInsensitive) == 0;
}

QString tagText(const QMap<QString, QString> &tags)
{
    QStringList l;
    for (auto it = tags.begin(); it != tags.end(); ++it)
        if (!ownTag(it.key()))
            l << it.key() + '=' + it.value();
    return l.join(QLatin1String(", "));
}

} // namespace

class TestEncoderMetadata : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void againstTool_data();
    void againstTool();
};

void TestEncoderMetadata::initTestCase()
{
    QVERIFY(!chapteredMkv().isEmpty());
    QVERIFY(!phoneMp4().isEmpty());
}

void TestEncoderMetadata::againstTool_data()
{
    QTest::addColumn<QString>("source"); // "mkv" or "phone"
    QTest::addColumn<QByteArray>("inOpts");
    QTest::addColumn<QByteArray>("outOpts");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<bool>("dateKept");  // the output has the source's creation_time
    QTest::addColumn<int>("chapters");   // as many chapters in the output

    const QByteArray range = " -t 3";
    const QByteArray drop = " -map_metadata -1";
    const struct {
        const char *name;
        const char *source;
        const char *suffix;
        int chapters;
    } pairs[] = {{"MKV to MKV", "mkv", ".mkv", 2},
                 {"MKV to MP4", "mkv", ".mp4", 2},
                 {"MP4 to MP4", "phone", ".mp4", 0},
                 {"MP4 to MOV", "phone", ".mov", 0}};
    for (const auto &p : pairs) {
        const QString name = QString::fromLatin1(p.name);
        QTest::newRow(qPrintable(name)) << p.source << QByteArray() << T << p.suffix << true << p.chapters;
        QTest::newRow(qPrintable(name + ", input -ss 1, -t 3"))
            << p.source << QByteArray(" -ss 1") << range + T << p.suffix << true << p.chapters;
        QTest::newRow(qPrintable(name + ", -map_metadata -1"))
            << p.source << QByteArray() << drop + T << p.suffix << false << p.chapters;
    }
    QTest::newRow("MKV to MKV, output -ss 1 -t 3") << "mkv" << QByteArray() << " -ss 1 -t 3" + T << ".mkv" << true << 2;
    QTest::newRow("MKV to MKV, from 2.5 s") << "mkv" << QByteArray(" -ss 2.5") << T << ".mkv" << true << 1;
    QTest::newRow("MKV to MP4, no chapters") << "mkv" << QByteArray() << " -map_chapters -1" + T << ".mp4" << true << 0;
    QTest::newRow("MKV to MKV, nothing kept") << "mkv" << QByteArray() << " -map_metadata -1 -map_chapters -1" + T
                                              << ".mkv" << false << 0;
    QTest::newRow("MKV to MKV, tags set") << "mkv" << QByteArray()
                                          << " -metadata title=Neu -metadata:s:a:0 language=fra -metadata:s:v "
                                             "title=Bild -metadata:s:a title=" + T
                                          << ".mkv" << true << 2;
    QTest::newRow("MP4 to MP4, stream copy") << "phone" << QByteArray() << " -c copy" + T << ".mp4" << true << 0;
    QTest::newRow("MP4 to MOV, date replaced")
        << "phone" << QByteArray() << " -metadata creation_time=2022-01-02T03:04:05.000000Z" + T << ".mov" << false
        << 0;
}

void TestEncoderMetadata::againstTool()
{
    QFETCH(QString, source);
    QFETCH(QByteArray, inOpts);
    QFETCH(QByteArray, outOpts);
    QFETCH(QString, suffix);
    QFETCH(bool, dateKept);
    QFETCH(int, chapters);
    const QString input = source == QLatin1String("mkv") ? chapteredMkv() : phoneMp4();
    QVERIFY(!input.isEmpty());
    const QByteArray refOpts = outOpts.contains("-map_metadata") ? outOpts : " -map_metadata 0" + outOpts;
    enctest::BothOutputs o;
    QString why;
    QVERIFY2(enctest::convertBoth(input, inOpts, refOpts, outOpts, QStringLiteral("meta"), suffix, &o, &why),
             qPrintable(why));
    const mediatest::MediaFacts &a = o.tool;
    const mediatest::MediaFacts &b = o.engine;
    const QString diff = enctest::compareProbes(a, b);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
    QCOMPARE(tagText(b.format.tags), tagText(a.format.tags));
    for (int i = 0; i < a.streams.size(); ++i)
        QCOMPARE(QString::number(i) + ": " + tagText(b.streams[i].tags),
                 QString::number(i) + ": " + tagText(a.streams[i].tags));
    QCOMPARE(enctest::chapterText(b), enctest::chapterText(a));

    // What the rows are about, so that both losing it cannot pass.
    QCOMPARE(b.format.tags.value(QStringLiteral("creation_time")) == QLatin1String("2021-07-14T09:30:00.000000Z"),
             dateKept);
    QCOMPARE(int(b.chapters.size()), chapters);
}

QTEST_GUILESS_MAIN(TestEncoderMetadata)
#include "tst_encoder_metadata.moc"

// Settings file: Windows INI semantics of IniFile and the five sections of Settings.

#include "common/IniFile.h"
#include "common/Settings.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace vidmaro;

namespace {

// Program folder handed to every read and to the defaults. Folder-valued keys that are missing
// fall back to it, such as OutPath, OpenDir1/2 and SaveDir. The Watermark default is this string
// plus "watermark.png", so the trailing slash matters.
const QString kFolder = QStringLiteral("/opt/vidmaro/");

// Replaces the file with the raw bytes given. No encoding or line-end change is made, so tests can
// plant CR LF, a BOM or non-UTF-8 bytes. A failed QVERIFY here returns only from this helper.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Returns the raw bytes, or an empty array when the file cannot be opened, so a missing file
// compares equal to empty content.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Values different from every default, so a key that is not read or written shows.
FrmSettings changedFrm()
{
    FrmSettings s;
    s.Top = 33;
    s.Left = -5;
    s.Width = 1200;
    s.Height = 801;
    s.Updcheckx = true;
    // The blanks here, and the umlaut, ";" and "$(x)" in OpenDir1, must come back verbatim.
    // OpenDir2 checks that an empty value round-trips as empty, not as the folder default.
    s.OutPath = QStringLiteral("/home/anna/Videos mit Blank/");
    s.OutFormat = QStringLiteral("DVD PAL 720x576   MPEG-2/AC3");
    s.OutFormatIndex = 7;
    s.OutSizeIndex = 0;
    s.Style = QStringLiteral("Windows10 Dark");
    s.OpenDir1 = QStringLiteral("/media/Ürlaub;$(x)/");
    s.OpenDir2 = QString();
    return s;
}

ParamFrmSettings changedParam()
{
    // Several fields are set to 0 or false on purpose because their defaults are nonzero or true,
    // for example New, VCDFormat, KeepMetadata, AudioTracks and Subtitles.
    ParamFrmSettings s;
    s.Top = 1;
    s.Left = 2;
    s.New = false;
    s.VFormat = 3;
    s.VCDFormat = 0;
    s.AudioFormat = 2;
    s.AudioRate = 4;
    s.VideoSize = 5;
    s.VideoFrRate = 6;
    s.VideoRatio = 2;
    s.VideoBitRate = QStringLiteral("4000");
    s.VideoCodec = 3;
    s.AudioBitRate = QStringLiteral("192");
    s.AudioCodec = 5;
    s.ThreadMode = false;
    s.TaskCount = 2;
    s.ThreadPriority = 1;
    s.SpeedAudio = true;
    s.KeepMetadata = false;
    s.AudioTracks = 0;
    s.Subtitles = 2;
    return s;
}

OpFrmSettings changedOp()
{
    // OwnText carries quotes, umlauts and an "=" inside the value, so a reader that split at a
    // later "=" or stripped quotes would fail the round trip.
    OpFrmSettings s;
    s.Top = 20;
    s.Left = 30;
    s.Height = 600;
    s.Width = 700;
    s.Watermark = QStringLiteral("/tmp/logo 1.png");
    s.WatermarkPos = 3;
    s.OwnText = QStringLiteral("Grüße \"aus\" Köln = schön");
    s.OwnTextColor = 0x00FF8040;
    s.OwnTextTime = QTime(1, 2, 3);
    s.OwnTextPos = 2;
    s.PosX = 111;
    s.PosY = 222;
    s.TextFont = QStringLiteral("DejaVu Sans");
    s.TextFontSize = QStringLiteral("48");
    s.Bold = true;
    s.Italic = true;
    s.Underline = true;
    s.TextOrColor = true;
    return s;
}

PicFrmSettings changedPic()
{
    // PicTime and PicTranTime are number texts in the locale fixed by initTestCase. With the UK
    // English locale, "2.5" is a valid number there.
    PicFrmSettings s;
    s.Top = 5;
    s.Left = 6;
    s.Height = 640;
    s.Preview = false;
    s.finNoPic = false;
    s.PicTime = QStringLiteral("2.5");
    s.PicTranTime = QStringLiteral("0.5");
    s.RandomEffect = false;
    s.TransEffect = 17;
    s.OutFormat = 1;
    s.FrameRate = 0;
    s.OpenDir1 = QStringLiteral("/pics/");
    s.OpenDir2 = QStringLiteral("/music/");
    s.SaveFname = QStringLiteral("Urlaub.mp4");
    s.SaveDir = QStringLiteral("/out/");
    return s;
}

LogFrmSettings changedLog()
{
    LogFrmSettings s;
    s.Top = 44;
    s.Left = 55;
    s.LogLevel = 2;
    return s;
}

// Expected key order after writing a section into an empty file. The file key for the field New is
// spelled "new", as kParamKeys shows.
const QStringList kFrmKeys = {"Top",          "Left",    "Width",     "Height",
                              "Updcheckx",    "OutPath", "OutFormat", "OutFormatIndex",
                              "OutSizeIndex", "Style",   "OpenDir1",  "OpenDir2"};
const QStringList kParamKeys = {
    "Top",          "Left",        "new",         "VFormat",    "VCDFormat",      "AudioFormat",
    "AudioRate",    "VideoSize",   "VideoFrRate", "VideoRatio", "VideoBitRate",   "VideoCodec",
    "AudioBitRate", "AudioCodec",  "ThreadMode",  "TaskCount",  "ThreadPriority", "SpeedAudio",
    "KeepMetadata", "AudioTracks", "Subtitles"};
const QStringList kOpKeys = {"Top",          "Left",      "Height",       "Width",        "Watermark",
                             "WatermarkPos", "OwnText",   "OwnTextColor", "OwnTextTime",  "OwnTextPos",
                             "PosX",         "PosY",      "TextFont",     "TextFontSize", "Bold",
                             "Italic",       "Underline", "TextOrColor"};
const QStringList kPicKeys = {"Top",       "Left",        "Height",       "Preview",     "finNoPic",
                              "PicTime",   "PicTranTime", "RandomEffect", "TransEffect", "OutFormat",
                              "FrameRate", "OpenDir1",    "OpenDir2",     "SaveFname",   "SaveDir"};
const QStringList kLogKeys = {"Top", "Left", "LogLevel"};

// Reads a section into a struct, writes it and reads it back; the struct comes through
// unchanged and the keys stand in the listed order.
template <class S> void checkRoundTrip(const QString &path, const S &values, const QStringList &keys)
{
    // Reading starts from the defaults, not from values. A key that is written but never read
    // therefore shows up as a default and breaks the equality. Key order is compared as a list, so
    // a reordered write also fails.
    QVERIFY(writeSettingsFile(path, values));
    S back = S::defaults(kFolder);
    QVERIFY(readSettingsFile(path, back, kFolder));
    QVERIFY(back == values);
    const IniFile ini(path);
    QCOMPARE(ini.keys(QLatin1String(S::Section)), keys);
}

} // namespace

class TestSettings : public QObject {
    Q_OBJECT

private slots:
    // FDir is created with the test object. Every test writes its files under this one temporary
    // directory.
    void initTestCase()
    {
        // Number and time texts follow the user's locale; the tests fix one.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
        QVERIFY(FDir.isValid());
    }

    // Each struct starts from its changed values. Equality with the defaults then proves that
    // reading a missing file resets every field rather than leaving it alone. The read still
    // reports success.
    void defaultsWithoutFile()
    {
        const QString path = FDir.filePath("missing.ini");
        FrmSettings frm = changedFrm();
        QVERIFY(readSettingsFile(path, frm, kFolder));
        QCOMPARE(frm.Top, 10);
        QCOMPARE(frm.Left, 10);
        QCOMPARE(frm.Width, 1000);
        QCOMPARE(frm.Height, 740);
        QCOMPARE(frm.Updcheckx, false);
        QCOMPARE(frm.OutPath, kFolder);
        QCOMPARE(frm.OutFormat, QStringLiteral("HD 720p 1280x720   H.264/AAC"));
        QCOMPARE(frm.OutFormatIndex, 1);
        QCOMPARE(frm.OutSizeIndex, 3);
        QCOMPARE(frm.Style, QStringLiteral("Golden Graphite"));
        QCOMPARE(frm.OpenDir1, kFolder);
        QCOMPARE(frm.OpenDir2, kFolder);

        ParamFrmSettings param = changedParam();
        QVERIFY(readSettingsFile(path, param, kFolder));
        QCOMPARE(param.Top, 100);
        QCOMPARE(param.Left, 100);
        QCOMPARE(param.New, true);
        QCOMPARE(param.VFormat, 8);
        QCOMPARE(param.VCDFormat, 1);
        QCOMPARE(param.VideoBitRate, QStringLiteral("2048"));
        QCOMPARE(param.AudioBitRate, QStringLiteral("128"));
        QCOMPARE(param.ThreadMode, true);
        QCOMPARE(param.TaskCount, 1);
        QCOMPARE(param.ThreadPriority, 4);
        QCOMPARE(param.SpeedAudio, false);
        QCOMPARE(param.KeepMetadata, true); // files from before the key keep the tags
        QCOMPARE(param.AudioTracks, 1);     // "alle"
        QCOMPARE(param.Subtitles, 1);       // "übernehmen"
        // A default-constructed ParamFrmSettings already equals the section defaults, since no key
        // in it depends on the program folder.
        QVERIFY(param == ParamFrmSettings{});

        OpFrmSettings op = changedOp();
        QVERIFY(readSettingsFile(path, op, kFolder));
        QCOMPARE(op.Height, 750);
        QCOMPARE(op.Width, 900);
        QCOMPARE(op.Watermark, kFolder + "watermark.png");
        QCOMPARE(op.OwnText, QStringLiteral("Text Beispiel"));
        QCOMPARE(op.OwnTextColor, 65535);
        QCOMPARE(op.OwnTextTime, QTime(0, 0, 0));
        QCOMPARE(op.PosX, 50);
        QCOMPARE(op.PosY, 20);
        QCOMPARE(op.TextFont, QStringLiteral("Tahoma"));
        QCOMPARE(op.TextFontSize, QStringLiteral("30"));
        QVERIFY(op == OpFrmSettings::defaults(kFolder));

        PicFrmSettings pic = changedPic();
        QVERIFY(readSettingsFile(path, pic, kFolder));
        QCOMPARE(pic.Top, 100);
        QCOMPARE(pic.Left, 50);
        QCOMPARE(pic.Height, 500);
        QCOMPARE(pic.PicTime, QStringLiteral("5"));
        QCOMPARE(pic.PicTranTime, QStringLiteral("1"));
        QCOMPARE(pic.OutFormat, 3);
        QCOMPARE(pic.FrameRate, 3);
        QCOMPARE(pic.SaveFname, QStringLiteral("Pictures2Video.avi"));
        QCOMPARE(pic.SaveDir, kFolder);
        QVERIFY(pic == PicFrmSettings::defaults(kFolder));

        LogFrmSettings log = changedLog();
        QVERIFY(readSettingsFile(path, log, kFolder));
        QVERIFY(log == LogFrmSettings{});
        QCOMPARE(log.LogLevel, 5);

        // With no file, the startup style has its own fallback, which differs from the Frm Style
        // default checked above.
        QCOMPARE(readStartupStyle(path), QStringLiteral("Glow"));
        QVERIFY(!QFile::exists(path)); // reading never creates the file
    }

    // The sections are appended in the order first written. Rewriting ParamFrm with identical
    // values must give a byte-identical file. This shows that an update replaces values in place
    // without moving or touching the other four sections.
    void roundTrip()
    {
        // All five sections in one file, as the program keeps them.
        const QString path = FDir.filePath("roundtrip.ini");
        checkRoundTrip(path, changedFrm(), kFrmKeys);
        checkRoundTrip(path, changedParam(), kParamKeys);
        checkRoundTrip(path, changedOp(), kOpKeys);
        checkRoundTrip(path, changedPic(), kPicKeys);
        checkRoundTrip(path, changedLog(), kLogKeys);
        QCOMPARE(IniFile(path).sections(), QStringList({"Frm", "ParamFrm", "OpFrm", "PicFrm", "LogFrm"}));
        // Writing one section again leaves the others as they were.
        const QByteArray before = readAll(path);
        QVERIFY(writeSettingsFile(path, changedParam()));
        QCOMPARE(readAll(path), before);
        // The startup style is the Frm Style key, here taken from changedFrm.
        QCOMPARE(readStartupStyle(path), QStringLiteral("Windows10 Dark"));
    }

    // Integers accept decimal with a sign, surrounding blanks, and hex written with "$" or "0x".
    // Words, trailing letters, fractions, the empty string and values beyond int range give the
    // default. Booleans go through the same number parse: nonzero is true and zero is false. For
    // example, "0" gives false, while "true" is not a number and keeps the default true.
    void storedValues_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("integer");  // readInteger with default 42
        QTest::addColumn<bool>("boolean"); // readBool with default true

        QTest::newRow("decimal") << "17" << 17 << true;
        QTest::newRow("zero") << "0" << 0 << false;
        QTest::newRow("negative") << "-3" << -3 << true;
        QTest::newRow("plus sign") << "+8" << 8 << true;
        QTest::newRow("blanks around") << "  7\t" << 7 << true;
        QTest::newRow("hex dollar") << "$1F" << 31 << true;
        QTest::newRow("hex 0x") << "0x10" << 16 << true;
        QTest::newRow("word") << "abc" << 42 << true;
        QTest::newRow("digits then letters") << "12abc" << 42 << true;
        QTest::newRow("fraction") << "1.5" << 42 << true;
        QTest::newRow("empty") << "" << 42 << true;
        QTest::newRow("too large") << "99999999999" << 42 << true;
        QTest::newRow("true as word") << "true" << 42 << true;
    }

    void storedValues()
    {
        QFETCH(QString, stored);
        QFETCH(int, integer);
        QFETCH(bool, boolean);
        const QString path = FDir.filePath("values.ini");
        // One section, one key per row; the file is overwritten each row.
        writeFile(path, "[S]\nK=" + stored.toUtf8() + "\n");
        const IniFile ini(path);
        QCOMPARE(ini.readInteger("S", "K", 42), integer);
        QCOMPARE(ini.readBool("S", "K", true), boolean);
        // With default false, the expected value is false where the integer fell back to 42, and
        // otherwise whether the number is nonzero. This relies on no row storing 42 itself.
        QCOMPARE(ini.readBool("S", "K", false), integer == 42 ? false : integer != 0);
        // Text keys give the value, blanks around it trimmed.
        QCOMPARE(ini.readString("S", "K", "x"), stored.trimmed());
    }

    // A section written before "Tonspuren" and "Untertitel" existed: every other value is read,
    // the two new ones are the window's defaults (all sound tracks, subtitles kept).
    void oldParamSectionKeepsTracks()
    {
        const QString path = FDir.filePath("old_param.ini");
        writeFile(path, "[ParamFrm]\nTop=20\nLeft=30\nnew=0\nVFormat=6\nVCDFormat=1\nAudioFormat=0\n"
                        "AudioRate=0\nVideoSize=0\nVideoFrRate=0\nVideoRatio=0\nVideoBitRate=2048\n"
                        "VideoCodec=0\nAudioBitRate=128\nAudioCodec=0\nThreadMode=1\nTaskCount=1\n"
                        "ThreadPriority=4\nSpeedAudio=1\nKeepMetadata=0\n");
        // The struct starts with AudioTracks 0 and Subtitles 2. Both come back as 1, so a missing
        // key sets the section default instead of keeping the incoming value.
        ParamFrmSettings param = changedParam();
        QVERIFY(readSettingsFile(path, param, kFolder));
        QCOMPARE(param.VFormat, 6);
        QCOMPARE(param.SpeedAudio, true);
        QCOMPARE(param.KeepMetadata, false);
        QCOMPARE(param.AudioTracks, 1);
        QCOMPARE(param.Subtitles, 1);
    }

    void nonNumericIntegerKeepsDefault()
    {
        const QString path = FDir.filePath("nonnumeric.ini");
        // Unparsable or empty integers and a non-numeric bool do not stop reading. Each gives the
        // section default, not the value the struct had (Top goes from 33 to 10), and the read
        // still returns true.
        writeFile(path, "[Frm]\nTop=oben\nLeft=25\nWidth=\nUpdcheckx=ja\nOutFormatIndex=2x\n");
        FrmSettings s = changedFrm();
        QVERIFY(readSettingsFile(path, s, kFolder));
        QCOMPARE(s.Top, 10);
        QCOMPARE(s.Left, 25);
        QCOMPARE(s.Width, 1000);
        QCOMPARE(s.Updcheckx, false);
        QCOMPARE(s.OutFormatIndex, 1);
        QCOMPARE(s.Height, 740); // missing key
    }

    // PicTime must parse as a number in the current locale. "1,5" fails under the UK locale, and
    // so does an empty value. picTimeRead is true only in the row where PicTime itself parses and
    // the failure comes at PicTranTime.
    void readingStopsAtFailingKey_data()
    {
        QTest::addColumn<QByteArray>("picTime");
        QTest::addColumn<QByteArray>("picTranTime");
        QTest::addColumn<bool>("picTimeRead");
        QTest::newRow("PicTime no number") << QByteArray("fünf") << QByteArray("2") << false;
        QTest::newRow("PicTime German comma in English locale")
            << QByteArray("1,5") << QByteArray("2") << false;
        QTest::newRow("PicTime empty") << QByteArray("") << QByteArray("2") << false;
        QTest::newRow("PicTranTime no number") << QByteArray("3") << QByteArray("x") << true;
    }

    void readingStopsAtFailingKey()
    {
        QFETCH(QByteArray, picTime);
        QFETCH(QByteArray, picTranTime);
        QFETCH(bool, picTimeRead);
        const QString path = FDir.filePath("stop.ini");
        writeFile(path, "[PicFrm]\nTop=1\nLeft=2\nHeight=3\nPreview=0\nfinNoPic=0\nPicTime=" + picTime +
                            "\nPicTranTime=" + picTranTime +
                            "\nRandomEffect=0\nTransEffect=9\nOutFormat=0\nFrameRate=0\nOpenDir1=/a/\n"
                            "OpenDir2=/b/\nSaveFname=c.avi\nSaveDir=/d/\n");
        // The window's values before reading: every later key must keep them.
        const PicFrmSettings before = changedPic();
        PicFrmSettings s = before;
        // A failing number key makes the read return false. Keys before it are taken from the
        // file; the failing key and every later one keep the struct's previous values, not the
        // defaults. In the "PicTime empty" row, Top, Left and Height become 1, 2 and 3, while
        // TransEffect stays 17 instead of the file's 9.
        QVERIFY(!readSettingsFile(path, s, kFolder));
        QCOMPARE(s.Top, 1);
        QCOMPARE(s.Left, 2);
        QCOMPARE(s.Height, 3);
        QCOMPARE(s.Preview, false);
        QCOMPARE(s.finNoPic, false);
        QCOMPARE(s.PicTime, picTimeRead ? QString::fromUtf8(picTime) : before.PicTime);
        QCOMPARE(s.PicTranTime, before.PicTranTime);
        QCOMPARE(s.RandomEffect, before.RandomEffect);
        QCOMPARE(s.TransEffect, before.TransEffect);
        QCOMPARE(s.OutFormat, before.OutFormat);
        QCOMPARE(s.FrameRate, before.FrameRate);
        QCOMPARE(s.OpenDir1, before.OpenDir1);
        QCOMPARE(s.OpenDir2, before.OpenDir2);
        QCOMPARE(s.SaveFname, before.SaveFname);
        QCOMPARE(s.SaveDir, before.SaveDir);
    }

    void readingStopsAtOwnTextTime()
    {
        const QString path = FDir.filePath("optime.ini");
        // OwnTextTime "Mittag" is not a time, so reading stops there. The file leaves out
        // Watermark and other keys that come before the failing one.
        writeFile(path,
                  "[OpFrm]\nTop=1\nOwnText=Hallo\nOwnTextTime=Mittag\nOwnTextPos=2\nPosX=7\nTextOrColor=1\n");
        const OpFrmSettings before = changedOp();
        OpFrmSettings s = before;
        QVERIFY(!readSettingsFile(path, s, kFolder));
        QCOMPARE(s.Top, 1);
        QCOMPARE(s.OwnText, QStringLiteral("Hallo"));
        // Missing keys before the failure are set to defaults. Keys after it, present or missing,
        // keep the values from before.
        QCOMPARE(s.Watermark, kFolder + "watermark.png"); // missing key before the failing one
        QCOMPARE(s.OwnTextTime, before.OwnTextTime);
        QCOMPARE(s.OwnTextPos, before.OwnTextPos);
        QCOMPARE(s.PosX, before.PosX);
        QCOMPARE(s.TextOrColor, before.TextOrColor);
    }

    void writingStopsAtFailingKey()
    {
        const QString path = FDir.filePath("writestop.ini");
        // SaveFname already exists and comes after PicTime in write order; LogFrm is a bystander
        // section.
        writeFile(path, "[PicFrm]\nSaveFname=alt.avi\n[LogFrm]\nTop=3\n");
        PicFrmSettings s = changedPic();
        s.PicTime = QStringLiteral("zwei");
        // The write returns false at PicTime, yet the keys written before it still reach the file.
        // They are added after the existing SaveFname, which keeps its place and its old value.
        // Height reads back as 640 from changedPic. LogFrm is untouched.
        QVERIFY(!writeSettingsFile(path, s));
        const IniFile ini(path);
        // The keys before the failing one are written, the later ones are not; a later key
        // that was in the file keeps its old value.
        QCOMPARE(ini.keys("PicFrm"),
                 QStringList({"SaveFname", "Top", "Left", "Height", "Preview", "finNoPic"}));
        QCOMPARE(ini.readString("PicFrm", "SaveFname", ""), QStringLiteral("alt.avi"));
        QCOMPARE(ini.readInteger("PicFrm", "Height", 0), 640);
        QCOMPARE(ini.readInteger("LogFrm", "Top", 0), 3);

        OpFrmSettings op = changedOp();
        // A null QTime cannot be written. Writing stops at OwnTextTime, leaving the keys up to
        // OwnTextColor.
        op.OwnTextTime = QTime();
        QVERIFY(!writeSettingsFile(path, op));
        QCOMPARE(IniFile(path).keys("OpFrm"), QStringList({"Top", "Left", "Height", "Width", "Watermark",
                                                           "WatermarkPos", "OwnText", "OwnTextColor"}));
    }

    // PicTime is written back with one decimal in the given locale. German "5" becomes "5,0", and
    // English "2.75" is rounded to "2.8". The read-back value is the written text, not the input.
    void localeNumbersAndTimes_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("picTime");
        QTest::addColumn<QString>("writtenPicTime");
        QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany) << "2,5"
                                << "2,5";
        QTest::newRow("German whole") << QLocale(QLocale::German, QLocale::Germany) << "5"
                                      << "5,0";
        QTest::newRow("English") << QLocale(QLocale::English, QLocale::UnitedStates) << "2.75"
                                 << "2.8";
        QTest::newRow("English whole") << QLocale(QLocale::English, QLocale::UnitedStates) << "12"
                                       << "12.0";
    }

    void localeNumbersAndTimes()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, picTime);
        QFETCH(QString, writtenPicTime);
        const QString path = FDir.filePath("locale.ini");
        // Removed first so each row starts from an empty file rather than the previous row's
        // locale.
        QFile::remove(path);
        {
            IniFile ini(path);
            PicFrmSettings pic = changedPic();
            pic.PicTime = picTime;
            pic.PicTranTime = QStringLiteral("1");
            // The IniFile overloads take the locale explicitly instead of using the default set in
            // initTestCase. The changes are saved explicitly before a second IniFile reads the
            // file.
            QVERIFY(writeSettings(ini, pic, locale));
            OpFrmSettings op = changedOp();
            QVERIFY(writeSettings(ini, op, locale));
            QVERIFY(ini.save());
        }
        const IniFile ini(path);
        QCOMPARE(ini.readString("PicFrm", "PicTime", ""), writtenPicTime);
        QCOMPARE(ini.readString("PicFrm", "PicTranTime", ""), formatLocaleNumber(1.0, locale));
        PicFrmSettings pic;
        QVERIFY(readSettings(ini, pic, kFolder, locale));
        QCOMPARE(pic.PicTime, writtenPicTime);
        OpFrmSettings op;
        QVERIFY(readSettings(ini, op, kFolder, locale));
        // The time written in the row's locale format parses back to the same value under that
        // locale.
        QCOMPARE(op.OwnTextTime, QTime(1, 2, 3));
        // The plain default layout is a time in every locale.
        QCOMPARE(parseLocaleTime("00:00:00", locale), std::optional<QTime>(QTime(0, 0, 0)));
        // An impossible time gives an empty optional rather than a clamped or default time.
        QVERIFY(!parseLocaleTime("25:99", locale));
    }

    void storedEmptyOpenDir()
    {
        const QString path = FDir.filePath("emptydir.ini");
        // OpenDir2 holds only blanks, which trim to empty. PicFrm has no OpenDir2 key at all.
        writeFile(path, "[Frm]\nOpenDir1=\nOpenDir2=   \n[PicFrm]\nOpenDir1=\n");
        FrmSettings frm;
        QVERIFY(readSettingsFile(path, frm, kFolder));
        // A stored empty folder stays empty and is not replaced by the program folder. Only a
        // missing key falls back to kFolder, as OutPath and pic.OpenDir2 show.
        QCOMPARE(frm.OpenDir1, QString());
        QCOMPARE(frm.OpenDir2, QString());
        QCOMPARE(frm.OutPath, kFolder);
        PicFrmSettings pic;
        QVERIFY(readSettingsFile(path, pic, kFolder));
        QCOMPARE(pic.OpenDir1, QString());
        QCOMPARE(pic.OpenDir2, kFolder);

        // Written empty, read back empty (not the program folder).
        frm.OpenDir1.clear();
        QVERIFY(writeSettingsFile(path, frm));
        // This file uses LF line ends, so the empty value is followed directly by "\n".
        QVERIFY(readAll(path).contains("OpenDir1=\n"));
        FrmSettings again;
        QVERIFY(readSettingsFile(path, again, kFolder));
        QCOMPARE(again.OpenDir1, QString());
    }

    void windowsLayout()
    {
        // As the Windows program leaves it: CR LF, other spellings of names, blanks around "=",
        // a comment, a key without "=", the sections in another order.
        const QByteArray windows =
            "; Vidmaro\r\n[frm]\r\nTOP = 12\r\nleft=13 \r\n Style =  Sky \r\nOutPath=C:\\Videos\\\r\n"
            "Kaputt\r\n\r\n[LOGFRM]\r\nloglevel=3\r\n";
        const QByteArray unix =
            "[Frm]\nTop=12\nLeft=13\nStyle=Sky\nOutPath=C:\\Videos\\\n[LogFrm]\nLogLevel=3\n";
        const QString winPath = FDir.filePath("win.ini");
        const QString unixPath = FDir.filePath("unix.ini");
        writeFile(winPath, windows);
        writeFile(unixPath, unix);
        FrmSettings a, b;
        QVERIFY(readSettingsFile(winPath, a, kFolder));
        QVERIFY(readSettingsFile(unixPath, b, kFolder));
        // Section and key names match regardless of case. Blanks around "=" and the value are
        // trimmed, CR LF reads like LF, and the comment line and the line without "=" are skipped.
        // Both layouts therefore give the same settings. Backslashes in OutPath are kept
        // literally.
        QVERIFY(a == b);
        QCOMPARE(a.Top, 12);
        QCOMPARE(a.Style, QStringLiteral("Sky"));
        QCOMPARE(a.OutPath, QStringLiteral("C:\\Videos\\"));
        LogFrmSettings la, lb;
        QVERIFY(readSettingsFile(winPath, la, kFolder));
        QVERIFY(readSettingsFile(unixPath, lb, kFolder));
        QVERIFY(la == lb);
        QCOMPARE(la.LogLevel, 3);
        QCOMPARE(readStartupStyle(winPath), QStringLiteral("Sky"));

        // Writing keeps the file's line ends, the comment, the odd line and the names as spelt.
        FrmSettings changed = a;
        changed.Top = 99;
        QVERIFY(writeSettingsFile(winPath, changed));
        const QByteArray after = readAll(winPath);
        // Rewritten lines take the form key=value with no blanks, keep the file's spelling of the
        // key ("TOP", "left"), and keep CR LF.
        QVERIFY(after.startsWith("; Vidmaro\r\n[frm]\r\nTOP=99\r\nleft=13\r\nStyle=Sky\r\n"));
        QVERIFY(after.contains("Kaputt\r\n"));
        // Every LF, including on newly added keys, is part of a CR LF pair.
        QCOMPARE(after.count("\n"), after.count("\r\n"));
        QCOMPARE(IniFile(winPath).keys("Frm").first(), QStringLiteral("TOP"));
        QCOMPARE(IniFile(winPath).readInteger("LogFrm", "LogLevel", 0), 3);
        // New keys of the section came in after its last key, before the blank line.
        QVERIFY(after.indexOf("OpenDir2=") < after.indexOf("[LOGFRM]"));
    }

    void valueStaysOnItsLine()
    {
        // A line break in a value must not smuggle a key or a section into the file.
        const QString path = FDir.filePath("inject.ini");
        IniFile ini(path);
        // The value contains both LF and CR, followed by text shaped like a section header and
        // keys.
        ini.writeString("Frm", "OutPath", "/tmp/a\n[Frm]\nStyle=Evil\rTop=1");
        ini.writeString("Frm", "Style", "Sky");
        QVERIFY(ini.save());
        const IniFile back(path);
        // After saving and rereading, Frm has exactly the two keys written and Style holds "Sky",
        // so the embedded line breaks created no new key or section.
        QCOMPARE(back.keys("Frm"), QStringList({"OutPath", "Style"}));
        QCOMPARE(back.readString("Frm", "Style", ""), QStringLiteral("Sky"));
        QCOMPARE(back.sections(), QStringList({"Frm"}));
    }

    void utf8AndAnsiFiles()
    {
        const QString path = FDir.filePath("enc.ini");
        // The leading bytes are the UTF-8 byte order mark; the text after it is read as UTF-8.
        writeFile(path, "\xEF\xBB\xBF[OpFrm]\nOwnText=Grüße\n");
        QCOMPARE(IniFile(path).readString("OpFrm", "OwnText", ""), QStringLiteral("Grüße"));
        // A file in the Windows ANSI code page (not UTF-8) keeps its umlauts readable.
        writeFile(path, "[OpFrm]\nOwnText=Gr\xFC\xDF"
                        "e\n");
        // The literal above is split before "e" because a hex escape in C++ would otherwise
        // swallow the following hex digit. Bytes that are not valid UTF-8 are decoded so the
        // expected umlauts come out.
        QCOMPARE(IniFile(path).readString("OpFrm", "OwnText", ""), QStringLiteral("Grüße"));
    }

    void readOnlyFileUnchanged()
    {
        const QString path = FDir.filePath("readonly.ini");
        const QByteArray original = "[Frm]\nTop=5\n";
        writeFile(path, original);
        // Clearing every write bit makes the save fail. writeSettingsFile reports false and the
        // bytes on disk stay exactly as written.
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup |
                                                QFileDevice::ReadOther));
        FrmSettings s = changedFrm();
        QVERIFY(!writeSettingsFile(path, s));
        QCOMPARE(readAll(path), original);
        // Gives the owner write access back after the check.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    void fileOfAnotherUserUnchanged()
    {
        // As an ordinary user the settings file may belong to someone else (root ignores
        // permission bits, so the case runs as "nobody").
        if (geteuid() != 0)
            QSKIP("needs root to start the check as another user");
        // The child is started through setpriv, so the test is skipped where that tool is not on
        // the path.
        if (QStandardPaths::findExecutable("setpriv").isEmpty())
            QSKIP("setpriv missing");
        QTemporaryDir shared(QStringLiteral("/tmp/vidmaro-ini-XXXXXX"));
        QVERIFY(shared.isValid());
        // Others may enter and list the directory but not create files in it. The child can read
        // the settings file but cannot put a replacement beside it.
        QFile::setPermissions(shared.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                 QFileDevice::ExeOther);
        const QString path = shared.filePath("Vidmaro.ini");
        const QByteArray original = "[Frm]\r\nTop=5\r\n";
        writeFile(path, original);
        // The file stays owned by the current user, with read-only access for others.
        QFile::setPermissions(path,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);

        // The test program may live where "nobody" cannot run it: copy it beside the file.
        const QString self = shared.filePath("writer");
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), self));
        QFile::setPermissions(self, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                        QFileDevice::ExeOther);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // This variable makes main run childWrite on the given path instead of the test suite.
        env.insert("VIDMARO_INI_WRITE", path);
        child.setProcessEnvironment(env);
        // setpriv sets the child's real and effective user and group IDs to 65534 and drops
        // supplementary groups before running the copied binary.
        child.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", self});
        QVERIFY(child.waitForFinished(60000));
        const QByteArray out = child.readAllStandardOutput() + child.readAllStandardError();
        // Exit code 3 comes from childWrite when it still runs as root, meaning the switch did not
        // take effect here.
        if (child.exitCode() == 3)
            QSKIP(qPrintable("cannot run as another user here: " + QString::fromLocal8Bit(out)));
        // 2 = read fine, save refused; the file is untouched.
        QCOMPARE(child.exitCode(), 2);
        QCOMPARE(readAll(path), original);
    }

private:
    // One temporary directory for the whole test object; each test names its own file inside it.
    QTemporaryDir FDir;
};

// The child side of fileOfAnotherUserUnchanged: read the file, try to write it, report.
static int childWrite(const QString &path)
{
    // Codes: 3 if still root, 1 if the read did not give Top 5, 0 if writing Top 77 succeeded, 2
    // if writeSettingsFile refused.
    if (geteuid() == 0)
        return 3;
    FrmSettings s;
    readSettingsFile(path, s, kFolder);
    if (s.Top != 5)
        return 1;
    s.Top = 77;
    return writeSettingsFile(path, s) ? 0 : 2;
}

int main(int argc, char **argv)
{
    // Checked before any application object exists, so the same binary can act as the child
    // process in fileOfAnotherUserUnchanged.
    const QString childPath = qEnvironmentVariable("VIDMARO_INI_WRITE");
    if (!childPath.isEmpty())
        return childWrite(childPath);
    // A QCoreApplication is enough here because these tests create no widgets.
    QCoreApplication app(argc, argv);
    TestSettings test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settings.moc"

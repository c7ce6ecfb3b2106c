// The update check against a server of the test's own on 127.0.0.1 with a key pair made here:
// the library date threshold, the version offer, the program replacement with its restart,
// every way a download can fail (old program kept), the library list names, and the check on
// the main window's activation.

#include "ScriptedPrompt.h"
#include "app/Startup.h"
#include "helper_httpserver.h"
#include "mainwindow/TfrmConverter.h"
#include "update/Signature.h"
#include "update/UpdateCheck.h"
#include "update/UpdateRules.h"

#include <QAction>
#include <QDateTime>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <sodium.h>

using namespace vidmaro;
using namespace vidmaro::update;
using Fault = TestHttpServer::Fault;

namespace {
const QByteArray kOldProgram = "#!/bin/sh\necho old\n";
// The new program a good update starts: it leaves a marker beside itself.
const QByteArray kNewProgram = "#!/bin/sh\necho started > \"$(dirname \"$0\")/marker\"\n";

QByteArray versionFile(const QString &version)
{
    return QStringLiteral("01.02.26  %1\nNeue Filter und schnellerer Start\n").arg(version, -8).toUtf8();
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString datedFile(const QString &folder, const QDate &day)
{
    const QString path = folder + QStringLiteral("/libavcodec.so.59");
    writeFile(path, "library");
    QFile f(path);
    f.open(QIODevice::ReadWrite);
    f.setFileTime(QDateTime(day, QTime(12, 0)), QFileDevice::FileModificationTime);
    return path;
}
} // namespace

class TestUpdate : public QObject {
    Q_OBJECT

    QByteArray FPublicKey;
    QByteArray FSecretKey;
    std::unique_ptr<QTemporaryDir> FServerDir;
    std::unique_ptr<QTemporaryDir> FProgramDir;
    std::unique_ptr<TestHttpServer> FServer;
    ScriptedPrompt FPrompt;
    QStringList FLog;

    QString programFolder() const { return FProgramDir->path() + u'/'; }
    QString inProgram(const QString &name) const { return programFolder() + name; }

    QByteArray sign(const QByteArray &data) const
    {
        QByteArray sig(crypto_sign_BYTES, 0);
        crypto_sign_detached(reinterpret_cast<unsigned char *>(sig.data()), nullptr,
                             reinterpret_cast<const unsigned char *>(data.constData()), data.size(),
                             reinterpret_cast<const unsigned char *>(FSecretKey.constData()));
        return sig;
    }
    // Puts a file on the server with its signature.
    void put(const QString &path, const QByteArray &content)
    {
        QVERIFY(writeFile(FServerDir->path() + path, content));
        QVERIFY(writeFile(FServerDir->path() + path + QStringLiteral(".sig"), sign(content)));
    }

    UpdateConfig config(const QString &libraryFile = QString()) const
    {
        UpdateConfig c;
        c.server = QUrl(FServer->base());
        c.publicKey = FPublicKey;
        c.programFolder = programFolder();
        c.ownVersion = QString::fromLatin1(kOwnVersion);
        c.libraryFile = libraryFile;
        c.transferTimeoutMs = 600;
        c.restartDelayMs = 10;
        return c;
    }
    std::unique_ptr<UpdateCheck> makeCheck(const UpdateConfig &c)
    {
        auto check = std::make_unique<UpdateCheck>(FPrompt, c);
        check->connected = [] { return true; };
        check->log = [this](const QString &line) { FLog << line; };
        return check;
    }
    // Recent libraries, so only the program question can come.
    QString recentLibrary() const { return datedFile(FProgramDir->path(), QDate(2024, 1, 1)); }

    bool oldProgramKept() const
    {
        return readFile(inProgram(QStringLiteral("Vidmaro"))) == kOldProgram &&
               !QFileInfo::exists(inProgram(QStringLiteral("Vidmaro.upd"))) &&
               !QFileInfo::exists(inProgram(QStringLiteral("Vidmaro.old"))) &&
               !QFileInfo::exists(inProgram(QStringLiteral("Vidmaro.upd.part"))) &&
               QFileInfo(inProgram(QStringLiteral("Vidmaro"))).isExecutable();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(sodium_init() >= 0);
        FPublicKey.resize(crypto_sign_PUBLICKEYBYTES);
        FSecretKey.resize(crypto_sign_SECRETKEYBYTES);
        crypto_sign_keypair(reinterpret_cast<unsigned char *>(FPublicKey.data()),
                            reinterpret_cast<unsigned char *>(FSecretKey.data()));
    }

    void init()
    {
        FServerDir = std::make_unique<QTemporaryDir>();
        FProgramDir = std::make_unique<QTemporaryDir>();
        FServer = std::make_unique<TestHttpServer>(FServerDir->path());
        FPrompt = ScriptedPrompt();
        FLog.clear();
        QVERIFY(writeFile(inProgram(QStringLiteral("Vidmaro")), kOldProgram));
        QFile::setPermissions(inProgram(QStringLiteral("Vidmaro")),
                              QFile::permissions(inProgram("Vidmaro")) | QFile::ExeOwner);
        put(QStringLiteral("/RV_DLLs/RAVL/vidmaro.txt"), versionFile(QStringLiteral("1.06.10")));
        put(QStringLiteral("/RV_DLLs/RAVL/Vidmaro.upd"), kNewProgram);
    }

    void cleanup()
    {
        FServer.reset();
        FProgramDir.reset();
        FServerDir.reset();
    }

    // ---- Rules ------------------------------------------------------------------------

    void libraryThreshold_data()
    {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<bool>("asked");
        QTest::newRow("8 September 2019") << QDate(2019, 9, 8) << true;
        QTest::newRow("9 September 2019") << QDate(2019, 9, 9) << false;
        QTest::newRow("missing library") << QDate() << true;
    }
    void libraryThreshold()
    {
        QFETCH(QDate, day);
        QFETCH(bool, asked);
        const QString library = day.isValid() ? datedFile(FProgramDir->path(), day) : QString();
        QCOMPARE(librariesTooOld(fileDay(library)), asked);
        if (!day.isValid())
            QCOMPARE(dateKey(fileDay(inProgram(QStringLiteral("no-such-library")))),
                     QStringLiteral("18991230"));

        // Through the whole check: the question comes (answered No) or not; the version file
        // of the server names this version, so nothing more is offered.
        put(QStringLiteral("/RV_DLLs/RAVL/vidmaro.txt"), versionFile(QStringLiteral("1.06.05")));
        auto check = makeCheck(config(library));
        QCOMPARE(check->run(), CheckOutcome::UpToDate);
        QCOMPARE(FPrompt.texts().contains(libraryQuestion()), asked);
        QCOMPARE(FPrompt.shown.size(), asked ? 1 : 0);
        QVERIFY(!FServer->requests.contains(QStringLiteral("/RV_DLLs/VideoDlls/VideoDlls.dat")));
    }

    void versionOrder_data()
    {
        QTest::addColumn<QString>("own");
        QTest::addColumn<QString>("offered");
        QTest::addColumn<bool>("newer");
        QTest::newRow("same") << "1.06.05"
                              << "1.06.05" << false;
        QTest::newRow("older") << "1.06.05"
                               << "1.05.99" << false;
        QTest::newRow("newer") << "1.06.05"
                               << "1.06.10" << true;
        QTest::newRow("1.10 after 1.09") << "1.09"
                                         << "1.10" << true;
        QTest::newRow("1.9 after 1.10") << "1.10"
                                        << "1.9" << true;
        QTest::newRow("1.10 not after 1.9") << "1.9"
                                            << "1.10" << false;
    }
    void versionOrder()
    {
        QFETCH(QString, own);
        QFETCH(QString, offered);
        QFETCH(bool, newer);
        QCOMPARE(isNewerVersion(own, offered), newer);
    }

    void versionOffer_data()
    {
        QTest::addColumn<QString>("offered");
        QTest::addColumn<bool>("offer");
        QTest::newRow("1.06.05") << "1.06.05" << false;
        QTest::newRow("1.05.99") << "1.05.99" << false;
        QTest::newRow("1.06.10") << "1.06.10" << true;
    }
    void versionOffer()
    {
        QFETCH(QString, offered);
        QFETCH(bool, offer);
        put(QStringLiteral("/RV_DLLs/RAVL/vidmaro.txt"), versionFile(offered));
        auto check = makeCheck(config(recentLibrary()));
        QCOMPARE(check->run(), offer ? CheckOutcome::Declined : CheckOutcome::UpToDate);
        QCOMPARE(FPrompt.shown.size(), offer ? 1 : 0);
        if (offer) {
            const QString day = QFileInfo(inProgram("Vidmaro")).lastModified().date().toString("dd.MM.yyyy");
            QCOMPARE(
                FPrompt.shown[0].text,
                QStringLiteral("Version 1.06.10 vom 01.02.26 ist verfügbar !\nNeue Filter und schnellerer "
                               "Start\nSie benutzen Version 1.06.05 vom ") +
                    day + QStringLiteral(" !\nMöchten Sie jetzt updaten ?"));
        }
        QVERIFY(oldProgramKept());
        QCOMPARE(readFile(inProgram(QStringLiteral("vidmaro.txt"))), versionFile(offered));
    }

    void versionFileParsing_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("version"); // empty: not a version file
        QTest::addColumn<QString>("date");
        QTest::newRow("two lines") << QByteArray("01.02.26  1.06.10 \nNote\n") << "1.06.10"
                                   << "01.02.26";
        QTest::newRow("CR LF") << QByteArray("01.02.26  1.06.10\r\nNote\r\n") << "1.06.10"
                               << "01.02.26";
        QTest::newRow("short line 1") << QByteArray("01.02.26  1.07\nNote") << "1.07"
                                      << "01.02.26";
        QTest::newRow("long line 1") << QByteArray("01.02.26  1.06.10  extra\nNote") << "1.06.10"
                                     << "01.02.26";
        QTest::newRow("empty note") << QByteArray("01.02.26  1.06.10\n\n") << "1.06.10"
                                    << "01.02.26";
        QTest::newRow("one line") << QByteArray("01.02.26  1.06.10\n") << ""
                                  << "";
        QTest::newRow("line 1 too short") << QByteArray("01.02.26\nNote\n") << ""
                                          << "";
        QTest::newRow("blank version") << QByteArray("01.02.26          \nNote\n") << ""
                                       << "";
        QTest::newRow("empty") << QByteArray() << ""
                               << "";
        QTest::newRow("binary") << QByteArray("\x7f"
                                              "ELF\x02\x01\x01\0\0\0 1.09\nx",
                                              20)
                                << ""
                                << "";
        QTest::newRow("not UTF-8") << QByteArray("01.02.26  1.06.10\n\xff\xfe\n") << ""
                                   << "";
    }
    void versionFileParsing()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, version);
        QFETCH(QString, date);
        const std::optional<VersionInfo> info = parseVersionFile(content);
        QCOMPARE(info.has_value(), !version.isEmpty());
        if (info) {
            QCOMPARE(info->version, version);
            QCOMPARE(info->releaseDate, date);
        }
    }

    // A version file that is not one: a message naming the file, nothing offered or replaced.
    void unusableVersionFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("fault");
        QTest::newRow("one line") << QByteArray("01.02.26  1.06.10\n") << int(Fault::None);
        QTest::newRow("short lines") << QByteArray("01.02.26\n1\n") << int(Fault::None);
        QTest::newRow("empty") << QByteArray() << int(Fault::None);
        QTest::newRow("binary") << QByteArray("\0\x01\x02\x03\xff\xfe\n\n\0", 9) << int(Fault::None);
        QTest::newRow("404") << versionFile("1.06.10") << int(Fault::Status404);
        QTest::newRow("500") << versionFile("1.06.10") << int(Fault::Status500);
        QTest::newRow("cut half-way") << versionFile("1.06.10") << int(Fault::Cut);
        QTest::newRow("stalled") << versionFile("1.06.10") << int(Fault::Stall);
    }
    void unusableVersionFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, fault);
        put(QStringLiteral("/RV_DLLs/RAVL/vidmaro.txt"), content);
        FServer->faults.insert(QStringLiteral("/RV_DLLs/RAVL/vidmaro.txt"), Fault(fault));
        // A version file of an earlier check does not stand in for this one.
        QVERIFY(writeFile(inProgram(QStringLiteral("vidmaro.txt")), versionFile("1.07.00")));
        auto check = makeCheck(config(recentLibrary()));
        QCOMPARE(check->run(), CheckOutcome::VersionFileUnusable);
        QCOMPARE(FPrompt.shown.size(), 1);
        QCOMPARE(FPrompt.shown[0].kind, ScriptedPrompt::Warning);
        QCOMPARE(FPrompt.shown[0].text, versionFileMessage(inProgram(QStringLiteral("vidmaro.txt"))));
        QVERIFY(oldProgramKept());
    }

    void libraryListNames_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("plain");
        QTest::newRow("library") << "libavcodec.so.59" << true;
        QTest::newRow("blanks inside") << "my lib.so" << true;
        QTest::newRow("parent") << "../x" << false;
        QTest::newRow("dot dot") << ".." << false;
        QTest::newRow("dot") << "." << false;
        QTest::newRow("absolute") << "/etc/passwd" << false;
        QTest::newRow("folder part") << "sub/lib.so" << false;
        QTest::newRow("backslash") << "..\\lib.dll" << false;
        QTest::newRow("drive") << "C:lib.dll" << false;
    }
    void libraryListNames()
    {
        QFETCH(QString, line);
        QFETCH(bool, plain);
        QCOMPARE(isPlainFileName(line), plain);
        const LibraryList list = parseLibraryList(line.toUtf8() + "\r\n");
        QCOMPARE(list.names, plain ? QStringList{line} : QStringList());
        QCOMPARE(list.refused, plain ? QStringList() : QStringList{line});
    }

    // ---- Downloads and replacement -------------------------------------------------------

    // Libraries: "../x" is refused and logged, the good one arrives, the list file is gone;
    // then the program update: renamed, started, old one kept as "Vidmaro.old".
    void goodUpdateWithLibraries()
    {
        put(QStringLiteral("/RV_DLLs/VideoDlls/VideoDlls.dat"),
            "libavcodec.so.59\n../x\n/tmp/y\n\nlibavutil.so.57\n");
        put(QStringLiteral("/RV_DLLs/VideoDlls/libavcodec.so.59"), "new codec library");
        put(QStringLiteral("/RV_DLLs/VideoDlls/libavutil.so.57"), "new util library");
        put(QStringLiteral("/RV_DLLs/x"), "outside");
        FPrompt.answers = {true, true};
        auto check = makeCheck(config());
        QStringList memo;
        check->showText = [&](const QString &text) { memo << text; };
        QCOMPARE(check->run(), CheckOutcome::Restarting);

        QCOMPARE(FPrompt.texts().value(0), libraryQuestion());
        QVERIFY(FPrompt.texts().value(1).startsWith(
            QStringLiteral("Version 1.06.10 vom 01.02.26 ist verfügbar !")));
        QCOMPARE(FPrompt.shown.size(), 2);
        QCOMPARE(readFile(inProgram(QStringLiteral("libavcodec.so.59"))), QByteArray("new codec library"));
        QCOMPARE(readFile(inProgram(QStringLiteral("libavutil.so.57"))), QByteArray("new util library"));
        QVERIFY(!QFileInfo::exists(inProgram(QStringLiteral("VideoDlls.dat"))));
        QVERIFY(!QFileInfo::exists(FProgramDir->path() + QStringLiteral("/../x")));
        QVERIFY(!FServer->requests.contains(QStringLiteral("/RV_DLLs/x")));
        QVERIFY(!FServer->requests.contains(QStringLiteral("/RV_DLLs/VideoDlls/../x")));
        QVERIFY(FLog.filter(QStringLiteral("***Library list: name refused: ../x")).size() == 1);
        QVERIFY(FLog.filter(QStringLiteral("***Library list: name refused: /tmp/y")).size() == 1);
        QVERIFY(memo.contains(QStringLiteral("libavcodec.so.59\nlibavutil.so.57")));
        QVERIFY(check->showDialog());

        QCOMPARE(readFile(inProgram(QStringLiteral("Vidmaro"))), kNewProgram);
        QCOMPARE(readFile(inProgram(QStringLiteral("Vidmaro.old"))), kOldProgram);
        QVERIFY(!QFileInfo::exists(inProgram(QStringLiteral("Vidmaro.upd"))));
        QVERIFY(check->updateDownloaded());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(inProgram(QStringLiteral("marker"))), 5000);
        QCOMPARE(readFile(inProgram(QStringLiteral("marker"))), QByteArray("started\n"));
    }

    // The tool comes only when no ffprobe can be found at all, and arrives runnable.
    void probeToolFetchedWhenMissing()
    {
        put(QStringLiteral("/RV_DLLs/RAVL/ffprobe.upd"), "#!/bin/sh\necho probe\n");
        FPrompt.answers = {true};
        UpdateConfig c = config(recentLibrary());
        c.probeToolFound = false;
        auto check = makeCheck(c);
        int launched = 0;
        check->launch = [&](const QString &, const QString &, const QString &, const QString &) {
            ++launched;
            return true;
        };
        QCOMPARE(check->run(), CheckOutcome::Restarting);
        QCOMPARE(launched, 1);
        QVERIFY(QFileInfo(inProgram(QStringLiteral("ffprobe"))).isExecutable());
        QVERIFY(!QFileInfo::exists(inProgram(QStringLiteral("ffprobe.upd"))));

        FServer->requests.clear();
        c.probeToolFound = true;
        put(QStringLiteral("/RV_DLLs/RAVL/vidmaro.txt"), versionFile(QStringLiteral("1.06.20")));
        FPrompt.answers = {true};
        auto second = makeCheck(c);
        second->launch = check->launch;
        QCOMPARE(second->run(), CheckOutcome::Restarting);
        QVERIFY(!FServer->requests.contains(QStringLiteral("/RV_DLLs/RAVL/ffprobe.upd")));
    }

    // Yes, but no verified program arrives: the old one is kept, step 16's message.
    void failedUpdate_data()
    {
        QTest::addColumn<QString>("faultPath");
        QTest::addColumn<int>("fault");
        QTest::addColumn<QByteArray>("signature"); // replaces the good one when not empty
        QTest::newRow("missing executable")
            << "/RV_DLLs/RAVL/Vidmaro.upd" << int(Fault::Status404) << QByteArray();
        QTest::newRow("server error") << "/RV_DLLs/RAVL/Vidmaro.upd" << int(Fault::Status500) << QByteArray();
        QTest::newRow("stalled transfer") << "/RV_DLLs/RAVL/Vidmaro.upd" << int(Fault::Stall) << QByteArray();
        QTest::newRow("cut half-way") << "/RV_DLLs/RAVL/Vidmaro.upd" << int(Fault::Cut) << QByteArray();
        QTest::newRow("missing signature")
            << "/RV_DLLs/RAVL/Vidmaro.upd.sig" << int(Fault::Status404) << QByteArray();
        QTest::newRow("bad signature") << "" << 0 << QByteArray(crypto_sign_BYTES, 'x');
        QTest::newRow("signature of wrong length") << "" << 0 << QByteArray(32, 'x');
        QTest::newRow("signature of another file") << "" << 0 << QByteArray("other");
    }
    void failedUpdate()
    {
        QFETCH(QString, faultPath);
        QFETCH(int, fault);
        QFETCH(QByteArray, signature);
        if (!faultPath.isEmpty())
            FServer->faults.insert(faultPath, Fault(fault));
        if (signature == "other")
            signature = sign("#!/bin/sh\necho something else\n");
        if (!signature.isEmpty())
            QVERIFY(
                writeFile(FServerDir->path() + QStringLiteral("/RV_DLLs/RAVL/Vidmaro.upd.sig"), signature));
        FPrompt.answers = {true};
        auto check = makeCheck(config(recentLibrary()));
        int launched = 0;
        check->launch = [&](const QString &, const QString &, const QString &, const QString &) {
            ++launched;
            return true;
        };
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(check->run(), CheckOutcome::UpdateFailed);
        QVERIFY2(clock.elapsed() < 10000, "the check must end after the transfer time-out");
        QCOMPARE(launched, 0);
        QCOMPARE(FPrompt.shown.size(), 2);
        QCOMPARE(FPrompt.shown[1].kind, ScriptedPrompt::Notice);
        QCOMPARE(FPrompt.shown[1].text, updateFailedMessage());
        QVERIFY(oldProgramKept());
        QVERIFY(check->updateDownloaded());
        QVERIFY(FLog.filter(QStringLiteral("***Download error: ") + FServer->base() +
                            QStringLiteral("/RV_DLLs/RAVL/Vidmaro.upd"))
                    .size() == 1);
    }

    // "Cancel" in the progress dialog ends a transfer that would otherwise wait for its
    // time-out; the old program is kept.
    void cancelInDialog()
    {
        FServer->faults.insert(QStringLiteral("/RV_DLLs/RAVL/Vidmaro.upd"), Fault::Stall);
        FPrompt.answers = {true};
        UpdateConfig c = config(recentLibrary());
        c.transferTimeoutMs = 60000;
        auto check = makeCheck(c);
        bool sawDialog = false;
        QTimer canceller;
        canceller.setInterval(50);
        connect(&canceller, &QTimer::timeout, this, [&] {
            if (QProgressDialog *dialog = check->downloader().dialog()) {
                sawDialog = dialog->isVisible() &&
                            dialog->windowTitle() == QStringLiteral("Ravelinko Update") &&
                            dialog->labelText().startsWith(QStringLiteral("Ravelinko downloading..."));
                if (FServer->requests.contains(QStringLiteral("/RV_DLLs/RAVL/Vidmaro.upd")))
                    if (auto *button = dialog->findChild<QPushButton *>())
                        if (button->text() == QStringLiteral("Cancel"))
                            button->click();
            }
        });
        canceller.start();
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(check->run(), CheckOutcome::UpdateFailed);
        QVERIFY(clock.elapsed() < 20000);
        QVERIFY(sawDialog);
        QVERIFY(check->downloader().cancelled());
        QCOMPARE(FPrompt.texts().value(1), updateFailedMessage());
        QVERIFY(oldProgramKept());
    }

    // Files larger than the check takes are not taken.
    void tooLargeFiles()
    {
        UpdateConfig c = config(recentLibrary());
        c.maxTextBytes = 20;
        auto check = makeCheck(c);
        QCOMPARE(check->run(), CheckOutcome::VersionFileUnusable);

        FPrompt = ScriptedPrompt();
        FPrompt.answers = {true};
        c.maxTextBytes = qint64(1) << 20;
        c.maxFileBytes = 10;
        auto second = makeCheck(c);
        QCOMPARE(second->run(), CheckOutcome::UpdateFailed);
        QVERIFY(oldProgramKept());
    }

    // The program cannot be moved aside (a folder stands in the way of "Vidmaro.old"): nothing
    // replaced, the old program runs on.
    void failedRenameKeepsProgram()
    {
        QVERIFY(writeFile(inProgram(QStringLiteral("Vidmaro.old/keep")), "x"));
        FPrompt.answers = {true};
        auto check = makeCheck(config(recentLibrary()));
        int launched = 0;
        check->launch = [&](const QString &, const QString &, const QString &, const QString &) {
            ++launched;
            return true;
        };
        QCOMPARE(check->run(), CheckOutcome::UpdateFailed);
        QCOMPARE(launched, 0);
        QCOMPARE(readFile(inProgram(QStringLiteral("Vidmaro"))), kOldProgram);
        QVERIFY(QFileInfo(inProgram(QStringLiteral("Vidmaro"))).isExecutable());
        QVERIFY(!QFileInfo::exists(inProgram(QStringLiteral("Vidmaro.upd"))));
        QCOMPARE(FPrompt.texts().value(1), updateFailedMessage());
    }

    // A library list of 10,000 lines ends quickly: a bounded number of names is fetched, the
    // rest refused with a count in the log; nothing lands outside the program folder.
    void hugeLibraryList()
    {
        QByteArray list;
        for (int i = 0; i < 10000; ++i)
            list += (i % 2 ? QByteArray("../lib") : QByteArray("lib")) + QByteArray::number(i) + ".so\n";
        put(QStringLiteral("/RV_DLLs/VideoDlls/VideoDlls.dat"), list);
        put(QStringLiteral("/RV_DLLs/RAVL/vidmaro.txt"), versionFile(QStringLiteral("1.06.05")));
        FPrompt.answers = {true};
        auto check = makeCheck(config());
        QCOMPARE(check->run(), CheckOutcome::UpToDate);
        const QStringList fetched =
            FServer->requests.filter(QRegularExpression("^/RV_DLLs/VideoDlls/lib\\d+\\.so$"));
        QCOMPARE(fetched.size(), kMaxLibraryNames);
        QVERIFY(!FLog.filter(QStringLiteral("more names refused")).isEmpty());
        QVERIFY(!QFileInfo::exists(inProgram(QStringLiteral("VideoDlls.dat"))));
        QCOMPARE(QDir(FProgramDir->path()).entryList(QDir::Files).filter(QStringLiteral(".so")).size(), 0);
    }

    void noConnection()
    {
        auto check = makeCheck(config());
        check->connected = [] { return false; };
        QCOMPARE(check->run(), CheckOutcome::NoConnection);
        QVERIFY(FPrompt.shown.isEmpty());
        QVERIFY(FServer->requests.isEmpty());
        QVERIFY(oldProgramKept());
    }

    // A server that cannot be reached at all (nothing listens on the port): the version file
    // cannot be loaded, the message names it; nothing hangs.
    void unreachableServer()
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        UpdateConfig c = config(recentLibrary());
        c.server = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort()));
        probe.close();
        auto check = makeCheck(c);
        QCOMPARE(check->run(), CheckOutcome::VersionFileUnusable);
        QCOMPARE(FPrompt.texts(), QStringList{versionFileMessage(inProgram(QStringLiteral("vidmaro.txt")))});
    }

    void signatures()
    {
        const QByteArray data = "data";
        QVERIFY(signatureValid(data, sign(data), FPublicKey));
        QVERIFY(!signatureValid("date", sign(data), FPublicKey));
        QVERIFY(!signatureValid(data, sign(data).left(63), FPublicKey));
        QVERIFY(!signatureValid(data, sign(data), QByteArray()));
        QCOMPARE(publicKeyFromText(QString::fromLatin1(FPublicKey.toHex()) + u'\n'), FPublicKey);
        QVERIFY(publicKeyFromText(QStringLiteral("xyz")).isEmpty());
        QVERIFY(publicKeyFromText(QString(64, u'g')).isEmpty());
    }

    // ---- The main window ---------------------------------------------------------------

    // With "Updcheckx" on, each activation asks again; after a downloaded update the guard
    // stops further checks and the close timer runs.
    void activationRunsTheCheck()
    {
        StartupOptions options;
        options.programFolder = programFolder();
        options.showMainWindow = false;
        Startup startup(FPrompt, options);
        TfrmConverter *w = startup.mainWindow();
        w->UpdateCheck1->setChecked(true);
        UpdateCheck &check = w->Updater();
        check.config = config();
        check.connected = [] { return true; };

        FPrompt.answers = {false, false, false, false};
        w->FormActivate();
        w->FormActivate();
        QCOMPARE(FPrompt.texts().count(libraryQuestion()), 2);
        QCOMPARE(FPrompt.texts().filter(QStringLiteral("Möchten Sie jetzt updaten ?")).size(), 2);
        QVERIFY(w->Memo1->toPlainText().startsWith(QStringLiteral("01.02.26  1.06.10")));

        FPrompt.shown.clear();
        FPrompt.answers = {false, true};
        w->FormActivate();
        QVERIFY(!startup.values.startupGuard);
        QVERIFY(w->Close_Timer.isActive());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(inProgram(QStringLiteral("marker"))), 5000);
        w->Close_Timer.stop();
        const qsizetype asked = FPrompt.shown.size();
        w->FormActivate();
        QCOMPARE(FPrompt.shown.size(), asked);

        w->UpdateCheck1->setChecked(false);
    }
};

QTEST_MAIN(TestUpdate)
#include "tst_update.moc"

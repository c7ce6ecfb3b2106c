// The update check against a server of the test's own on 127.0.0.1 with a key pair made here:
// the library date threshold, the signed release manifest and what it binds (names, sizes,
// hashes, the version), the version order, HTTPS only, the program replacement with its
// restart, every way a download can fail (old program kept), the library list names, the
// libraries taken all together or not at all, the signing tool, and the check on the main
// window's activation.

#include "ScriptedPrompt.h"
#include "app/Startup.h"
#include "helper_httpserver.h"
#include "mainwindow/TfrmConverter.h"
#include "update/FileSwap.h"
#include "update/Manifest.h"
#include "update/Signature.h"
#include "update/UpdateCheck.h"
#include "update/UpdateRules.h"

#include <QAction>
#include <QCryptographicHash>
#include <QDateTime>
#include <QNetworkProxy>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <sodium.h>

using namespace vidmaro;
using namespace vidmaro::update;
using Fault = TestHttpServer::Fault;

namespace {
// The program every test starts with; oldProgramKept() compares the file against exactly these
// bytes, so they must stay different from kNewProgram for the check to mean anything.
const QByteArray kOldProgram = "#!/bin/sh\necho old\n";
// The new program a good update starts: it leaves a marker beside itself.
const QByteArray kNewProgram = "#!/bin/sh\necho started > \"$(dirname \"$0\")/marker\"\n";

// Written as the note line of every manifest made here; the parsed note and the offer text are
// compared against it, and it must stay one line because manifestText() ends it with a single line
// break.
const QString kNote = QStringLiteral("Neue Filter und schnellerer Start");

// A release manifest naming version and each file with its size and SHA-256.
QByteArray manifestText(const QString &version, const QList<std::pair<QString, QByteArray>> &files)
{
    // The header line comes first and reads "vidmaro-manifest 1", as manifestParsing() requires;
    // the date is fixed, and versionOffer() expects it in the prompt text.
    QByteArray text =
        "vidmaro-manifest 1\nversion " + version.toUtf8() + "\ndate 01.02.26\nnote " + kNote.toUtf8() + "\n";
    // One line per file: "file <name> <byte count> <SHA-256 as 64 hex digits>". For example
    // {"libavutil.so.57", "util"} gives "file libavutil.so.57 4 " followed by the hash of "util"
    // in hex.
    for (const auto &[name, content] : files)
        text += "file " + name.toUtf8() + ' ' + QByteArray::number(content.size()) + ' ' +
                QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex() + '\n';
    // The text is returned unsigned; publish() writes it together with its detached signature.
    return text;
}

// The files of a folder (hidden ones too) with their bytes.
QMap<QString, QByteArray> folderState(const QString &folder)
{
    // Keyed by entry name, so comparing two states does not depend on listing order.
    QMap<QString, QByteArray> state;
    const QDir dir(folder);
    // Hidden entries and folders count too, so a dot-named file or folder left behind by the check
    // makes a before/after comparison fail.
    for (const QString &name :
         dir.entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        QFile f(dir.filePath(name));
        // An entry that does not open for reading, such as a folder, is recorded as "<folder>", so
        // its appearing or vanishing still shows up in the map.
        state.insert(name, f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<folder>"));
    }
    return state;
}

// Creates the parent folders first, so a nested server path such as "/RV_DLLs/RAVL/vidmaro.txt"
// can be written into a fresh temporary folder. Returns true only when the file opened and every
// byte was written.
bool writeFile(const QString &path, const QByteArray &content)
{
    // mkpath also succeeds when the folder already exists, so repeated writes into one folder
    // work.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // Truncate matters when a file is rewritten with shorter content, as in the "shorter" rows;
    // otherwise the old tail bytes would remain.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

// A missing or unreadable file reads as an empty array. Tests that must tell "missing" from
// "empty" check QFileInfo::exists as well.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    // No error is reported; the caller sees only the empty result.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes a small file named libavcodec.so.59 into folder and sets its modification time to noon of
// day; the library date rule reads that time through fileDay(). Each call overwrites the same
// path.
QString datedFile(const QString &folder, const QDate &day)
{
    // This name is the one the threshold tests hand to the check as its libraryFile.
    const QString path = folder + QStringLiteral("/libavcodec.so.59");
    writeFile(path, "library");
    QFile f(path);
    // QFileDevice::setFileTime works only on an open file, so the file is opened again; ReadWrite
    // does not truncate what was just written.
    f.open(QIODevice::ReadWrite);
    // Only the modification time is set, and that is the time the threshold compares.
    f.setFileTime(QDateTime(day, QTime(12, 0)), QFileDevice::FileModificationTime);
    // Returning the path lets the caller pass it straight into config() as libraryFile.
    return path;
}
} // namespace

// Qt Test class: initTestCase() makes one key pair for the run, init() gives each test a new
// served folder, program folder, HTTP server and prompt, and cleanup() tears them down again. The
// tests drive UpdateCheck and its helpers against that server.
class TestUpdate : public QObject {
    Q_OBJECT

    QByteArray FPublicKey;
    // Made once in initTestCase(); sign() uses it for every manifest and detached signature, and
    // FPublicKey goes into every config().
    QByteArray FSecretKey;
    // Folder served by FServer; onServer() maps a request path into it.
    std::unique_ptr<QTemporaryDir> FServerDir;
    // The program folder under test. It holds the executable "Vidmaro" from init() and whatever
    // the check writes or renames.
    std::unique_ptr<QTemporaryDir> FProgramDir;
    // Recreated per test, so it listens on a new port each time; base() gives the address for
    // config().
    std::unique_ptr<TestHttpServer> FServer;
    // Scripted answers go in, and every prompt shown is recorded; it is reset in init() so answers
    // and records never carry over.
    ScriptedPrompt FPrompt;
    // Collects every line passed to a check's log callback; tests search it for "***" messages.
    QStringList FLog;
    // What the next published manifest lists: file name and content, in order.
    QList<std::pair<QString, QByteArray>> FRelease;

    // Ends with a slash because config() passes it on as programFolder and inProgram() appends
    // names straight to it.
    QString programFolder() const { return FProgramDir->path() + u'/'; }
    QString inProgram(const QString &name) const { return programFolder() + name; }
    // Request paths begin with '/', so joining them to the folder path gives the file
    // TestHttpServer serves for that path.
    QString onServer(const QString &path) const { return FServerDir->path() + path; }

    // A detached libsodium signature of exactly these bytes, crypto_sign_BYTES long; the check
    // verifies it against FPublicKey.
    QByteArray sign(const QByteArray &data) const
    {
        // Sized up front because crypto_sign_detached writes into the buffer and is not asked to
        // report a length.
        QByteArray sig(crypto_sign_BYTES, 0);
        // The length argument is left null since a detached signature always has the fixed size.
        crypto_sign_detached(reinterpret_cast<unsigned char *>(sig.data()), nullptr,
                             reinterpret_cast<const unsigned char *>(data.constData()), data.size(),
                             reinterpret_cast<const unsigned char *>(FSecretKey.constData()));
        // Returned as raw bytes; putSigned() writes them to "<path>.sig".
        return sig;
    }
    // Puts a file on the server and into the next manifest.
    void put(const QString &path, const QByteArray &content)
    {
        // QVERIFY returns from this helper only, so a failed write is reported while the caller
        // goes on.
        QVERIFY(writeFile(onServer(path), content));
        // Only the base name enters the manifest, so two server paths that end in the same name
        // share one entry.
        const QString name = QFileInfo(path).fileName();
        // An earlier entry of the same name is dropped first, because a manifest naming a file
        // twice is refused (see "file named twice").
        FRelease.removeIf([&](const auto &file) { return file.first == name; });
        // Appended last, so the manifest lists files in the order they were put, the latest
        // version of each.
        FRelease.append({name, content});
    }
    // Puts a file on the server with its detached signature, as releases were once signed.
    void putSigned(const QString &path, const QByteArray &content)
    {
        // The content goes up with a valid signature of these very bytes, so tests that use this
        // helper exercise what is signed, not whether a signature is present.
        QVERIFY(writeFile(onServer(path), content));
        // The signature lies beside the file with ".sig" added to its name.
        QVERIFY(writeFile(onServer(path + QStringLiteral(".sig")), sign(content)));
    }
    // The signed manifest of this version, naming every file put so far.
    void publish(const QString &version)
    {
        // Signs the manifest built from FRelease as it stands now; a file put afterwards appears
        // only after another publish(). init() publishes 1.06.10 naming only Vidmaro.upd.
        putSigned(QStringLiteral("/RV_DLLs/RAVL/vidmaro.txt"), manifestText(version, FRelease));
    }
    // The manifest bytes currently served; tests compare the copy the check leaves as vidmaro.txt
    // in the program folder against them.
    QByteArray published() const { return readFile(onServer(QStringLiteral("/RV_DLLs/RAVL/vidmaro.txt"))); }

    // An empty libraryFile makes the library count as missing, so the library question comes
    // first; recentLibrary() avoids that.
    UpdateConfig config(const QString &libraryFile = QString()) const
    {
        // Fields not set here keep UpdateConfig's own defaults; tests change them per case, such
        // as probeToolFound or maxTextBytes.
        UpdateConfig c;
        c.server = QUrl(FServer->base());
        c.publicKey = FPublicKey;
        c.programFolder = programFolder();
        // With this own version, the tests that publish 1.06.05 expect UpToDate and those that
        // publish 1.06.10 expect an offer.
        c.ownVersion = QString::fromLatin1(kOwnVersion);
        c.libraryFile = libraryFile;
        // Short, so a stalled transfer fails quickly; failedUpdate() relies on it to stay under
        // its 10-second bound.
        c.transferTimeoutMs = 600;
        // Short, so the restart launch after a good update happens while the test is still waiting
        // for the marker.
        c.restartDelayMs = 10;
        return c;
    }
    // Builds a check on FPrompt whose connection test always passes and whose log lines land in
    // FLog; callers may still replace launch or connected.
    std::unique_ptr<UpdateCheck> makeCheck(const UpdateConfig &c)
    {
        auto check = std::make_unique<UpdateCheck>(FPrompt, c);
        // Without this the check would consult its own connection test; noConnection() overrides
        // it to false.
        check->connected = [] { return true; };
        // Captures this, so the check must not outlive the test object; each test drops it at its
        // end.
        check->log = [this](const QString &line) { FLog << line; };
        return check;
    }
    // A launch callback that reports success and starts nothing, for tests that need Restarting
    // without running the new program.
    static bool noLaunch(const QString &, const QString &, const QString &, const QString &) { return true; }
    // Recent libraries, so only the program question can come.
    QString recentLibrary() const { return datedFile(FProgramDir->path(), QDate(2024, 1, 1)); }

    // True only when the old bytes are in place and still executable, and none of the update's
    // leftovers (".upd", ".old", ".upd.part") exist.
    bool oldProgramKept() const
    {
        // Each condition covers one way a failed replacement could leave its traces.
        return readFile(inProgram(QStringLiteral("Vidmaro"))) == kOldProgram &&
               !QFileInfo::exists(inProgram(QStringLiteral("Vidmaro.upd"))) &&
               !QFileInfo::exists(inProgram(QStringLiteral("Vidmaro.old"))) &&
               !QFileInfo::exists(inProgram(QStringLiteral("Vidmaro.upd.part"))) &&
               QFileInfo(inProgram(QStringLiteral("Vidmaro"))).isExecutable();
    }

    // Three old libraries in the program folder and three new ones in the release, with the
    // list naming them.
    const QStringList FLibraries = {QStringLiteral("libavcodec.so.59"), QStringLiteral("libavformat.so.59"),
                                    QStringLiteral("libavutil.so.57")};
    // Writes "old <name>" into the program folder and puts "new <name>" on the server for each of
    // the three libraries, then puts the list naming them. The caller still has to publish().
    void threeLibraries()
    {
        // One name per line, in FLibraries order, each ended by a line break.
        QByteArray list;
        for (const QString &name : FLibraries) {
            // The old content differs from the new, so a replacement or its absence shows in the
            // bytes.
            QVERIFY(writeFile(inProgram(name), "old " + name.toUtf8()));
            // Also recorded in FRelease, so the published manifest lists its size and hash.
            put(QStringLiteral("/RV_DLLs/VideoDlls/") + name, "new " + name.toUtf8());
            // The list names only bare file names; the server folder is implied by where the list
            // lies.
            list += name.toUtf8() + '\n';
        }
        // The list itself is in the manifest too; librariesAllOrNothing() rewrites it afterwards
        // to break that match.
        put(QStringLiteral("/RV_DLLs/VideoDlls/VideoDlls.dat"), list);
    }

private slots:
    // Runs once before all tests.
    void initTestCase()
    {
        // sodium_init must succeed before any other libsodium call; it returns 0 or 1 on success
        // and -1 on failure.
        QVERIFY(sodium_init() >= 0);
        // Buffers sized to what crypto_sign_keypair writes.
        FPublicKey.resize(crypto_sign_PUBLICKEYBYTES);
        FSecretKey.resize(crypto_sign_SECRETKEYBYTES);
        // One fresh key pair for the whole run; nothing signed here is reused across runs.
        crypto_sign_keypair(reinterpret_cast<unsigned char *>(FPublicKey.data()),
                            reinterpret_cast<unsigned char *>(FSecretKey.data()));
    }

    // Fresh state for each test: new folders, a server on a new port, an executable old program,
    // and a default release 1.06.10 holding Vidmaro.upd.
    void init()
    {
        FServerDir = std::make_unique<QTemporaryDir>();
        FProgramDir = std::make_unique<QTemporaryDir>();
        FServer = std::make_unique<TestHttpServer>(FServerDir->path());
        // Resets both the scripted answers and the record of shown prompts.
        FPrompt = ScriptedPrompt();
        // Both lists are filled by the previous test's check and server.
        FLog.clear();
        FRelease.clear();
        // The executable lives in the program folder under this exact name; oldProgramKept() and
        // the swap tests look for it there.
        QVERIFY(writeFile(inProgram(QStringLiteral("Vidmaro")), kOldProgram));
        // Adds the owner's execute bit, which oldProgramKept() and failedRenameKeepsProgram()
        // later require to still be set.
        QFile::setPermissions(inProgram(QStringLiteral("Vidmaro")),
                              QFile::permissions(inProgram("Vidmaro")) | QFile::ExeOwner);
        // kNewProgram becomes the default program update and is entered in FRelease.
        put(QStringLiteral("/RV_DLLs/RAVL/Vidmaro.upd"), kNewProgram);
        // This is newer than the own version, so a check that gets this far offers the program.
        publish(QStringLiteral("1.06.10"));
    }

    // Runs after every test, including failed ones.
    void cleanup()
    {
        // plainHttpRefused() and redirects() point the application proxy at this test's server;
        // without the reset, later tests would send everything to a port that no longer listens.
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
        // The server goes first, so no connection is still served from folders that are being
        // removed.
        FServer.reset();
        // Removing the QTemporaryDir objects deletes the folders with everything the check left in
        // them.
        FProgramDir.reset();
        FServerDir.reset();
    }

    // ---- Rules ------------------------------------------------------------------------

    void libraryThreshold_data()
    {
        // The modification day of the library file; an invalid date means no file at all.
        QTest::addColumn<QDate>("day");
        // Whether the library question is expected.
        QTest::addColumn<bool>("asked");
        // The last day still asked about: a library from 8 September 2019 counts as too old.
        QTest::newRow("8 September 2019") << QDate(2019, 9, 8) << true;
        // From 9 September 2019 on the library counts as recent.
        QTest::newRow("9 September 2019") << QDate(2019, 9, 9) << false;
        // A missing library counts as too old, so the question comes.
        QTest::newRow("missing library") << QDate() << true;
    }
    void libraryThreshold()
    {
        // Fetches this row's date.
        QFETCH(QDate, day);
        // Fetches this row's expectation.
        QFETCH(bool, asked);
        // With no valid day no file is written, and the empty path stands for the missing library.
        const QString library = day.isValid() ? datedFile(FProgramDir->path(), day) : QString();
        // librariesTooOld() on the day alone must agree with the row before the whole check is
        // run.
        QCOMPARE(librariesTooOld(fileDay(library)), asked);
        if (!day.isValid())
            QCOMPARE(dateKey(fileDay(inProgram(QStringLiteral("no-such-library")))),
                     QStringLiteral("18991230"));

        // Through the whole check: the question comes (answered No) or not; the manifest of the
        // server names this version, so nothing more is offered.
        publish(QStringLiteral("1.06.05"));
        // publish(1.06.05) makes the manifest not newer than the own version, so after the
        // optional library question nothing else is offered.
        auto check = makeCheck(config(library));
        // No answers are scripted, so the library question, when it comes, is not accepted and the
        // run still ends UpToDate.
        QCOMPARE(check->run(), CheckOutcome::UpToDate);
        // The library question appears only in the rows that expect it.
        QCOMPARE(FPrompt.texts().contains(libraryQuestion()), asked);
        // It is the only prompt: no version offer and no warning.
        QCOMPARE(FPrompt.shown.size(), asked ? 1 : 0);
        // Declining the question means the library list is never fetched.
        QVERIFY(!FServer->requests.contains(QStringLiteral("/RV_DLLs/VideoDlls/VideoDlls.dat")));
    }

    // Versions count part by part as numbers.
    void versionOrder_data()
    {
        // The running version.
        QTest::addColumn<QString>("own");
        // The version a manifest would offer.
        QTest::addColumn<QString>("offered");
        // Whether offered counts as newer than own.
        QTest::addColumn<bool>("newer");
        // Equal versions are not newer.
        QTest::newRow("same") << "1.06.05"
                              << "1.06.05" << false;
        // A lower version is not newer.
        QTest::newRow("older") << "1.06.05"
                               << "1.05.99" << false;
        // A higher last part is newer.
        QTest::newRow("newer") << "1.06.05"
                               << "1.06.10" << true;
        // Parts compare as numbers: 10 > 9, not as text.
        QTest::newRow("1.10 after 1.09") << "1.09"
                                         << "1.10" << true;
        // Read as text "1.9" would sort after "1.10"; as numbers it does not.
        QTest::newRow("1.9 not after a running 1.10") << "1.10"
                                                      << "1.9" << false;
        // The same pair from the other side.
        QTest::newRow("1.10 after a running 1.9") << "1.9"
                                                  << "1.10" << true;
        // 1.06.05 reads as 1.6.5, so 1.6.6 is newer.
        QTest::newRow("1.6.6 after 1.06.05") << "1.06.05"
                                             << "1.6.6" << true;
        // Leading zeros do not lift 1.06.05 above 1.6.6.
        QTest::newRow("1.06.05 not after 1.6.6") << "1.6.6"
                                                 << "1.06.05" << false;
        // 1.6.5 and 1.06.05 are the same version, so not newer.
        QTest::newRow("leading zeros the same") << "1.6.5"
                                                << "1.06.05" << false;
        // A missing part counts as 0, so 1.6 equals 1.6.0.
        QTest::newRow("1.6 is 1.6.0") << "1.6.0"
                                      << "1.6" << false;
        QTest::newRow("1.6.0.1 after 1.6") << "1.6"
                                           << "1.6.0.1" << true;
        // The first part decides before any later one.
        QTest::newRow("2 after 1.99.99") << "1.99.99"
                                         << "2" << true;
        // 100 > 99 as numbers, although "1.100" < "1.99" as text.
        QTest::newRow("1.100 after 1.99") << "1.99"
                                          << "1.100" << true;
        // From here on the offered string is no version at all, and such an offer is never newer.
        QTest::newRow("not a version: letters") << "1.06.05"
                                                << "1.x" << false;
        // A prefix letter makes it unparsable.
        QTest::newRow("not a version: v prefix") << "1.06.05"
                                                 << "v9.0" << false;
        // Two dots in a row leave an empty part.
        QTest::newRow("not a version: empty part") << "1.06.05"
                                                   << "9..1" << false;
        // Blanks are not allowed inside a part.
        QTest::newRow("not a version: blank") << "1.06.05"
                                              << "9 .1" << false;
        // The empty string is refused too.
        QTest::newRow("not a version: empty") << "1.06.05"
                                              << "" << false;
        // A part longer than the parser takes is refused rather than wrapped.
        QTest::newRow("not a version: too many digits") << "1.06.05"
                                                        << "99999999999.0" << false;
    }
    // Checks isNewerVersion() row by row, then that compareVersions() gives the same order from
    // the other side, or no result when either string fails to parse.
    void versionOrder()
    {
        // Fetches the running version.
        QFETCH(QString, own);
        // Fetches the offered version.
        QFETCH(QString, offered);
        // Fetches the expected answer.
        QFETCH(bool, newer);
        // isNewerVersion() is the direct yes/no the check uses for an offer.
        QCOMPARE(isNewerVersion(own, offered), newer);
        // The order is the same read from either side.
        if (versionParts(own) && versionParts(offered))
            QCOMPARE(*compareVersions(offered, own) > 0, newer);
        else
            QVERIFY(!compareVersions(offered, own));
    }

    // Through the whole check: a manifest not newer than the running version offers nothing,
    // and nothing of it is downloaded.
    void versionOffer_data()
    {
        // The own version put into config.
        QTest::addColumn<QString>("own");
        // The version published in the manifest.
        QTest::addColumn<QString>("offered");
        // Whether the program offer should appear.
        QTest::addColumn<bool>("offer");
        // The same version offers nothing.
        QTest::newRow("1.06.05") << "1.06.05"
                                 << "1.06.05" << false;
        // An older manifest offers nothing.
        QTest::newRow("older manifest 1.05.99") << "1.06.05"
                                                << "1.05.99" << false;
        // The default release is newer than 1.06.05 and is offered.
        QTest::newRow("1.06.10") << "1.06.05"
                                 << "1.06.10" << true;
        // Number order holds through the whole check, not only in isNewerVersion().
        QTest::newRow("1.9 to a running 1.10") << "1.10"
                                               << "1.9" << false;
        // The other side of the same pair.
        QTest::newRow("1.10 to a running 1.9") << "1.9"
                                               << "1.10" << true;
    }
    // Publishes the offered version, runs the check with unanswered prompts, and compares the
    // offer text; in every row the program is kept and not downloaded.
    void versionOffer()
    {
        // Fetches the running version.
        QFETCH(QString, own);
        // Fetches the offered version.
        QFETCH(QString, offered);
        // Fetches whether an offer is expected.
        QFETCH(bool, offer);
        // Replaces the default 1.06.10 manifest with one of this row's version; FRelease still
        // names Vidmaro.upd.
        publish(offered);
        // A recent library, so the only possible prompt is the version offer.
        UpdateConfig c = config(recentLibrary());
        // Overrides kOwnVersion for this row.
        c.ownVersion = own;
        // A new check on the changed config.
        auto check = makeCheck(c);
        // An offer left unanswered ends Declined; no offer ends UpToDate.
        QCOMPARE(check->run(), offer ? CheckOutcome::Declined : CheckOutcome::UpToDate);
        // Exactly one prompt when offered, none otherwise.
        QCOMPARE(FPrompt.shown.size(), offer ? 1 : 0);
        // The offer text is checked only when there is one.
        if (offer) {
            // The date shown beside the running version is the program file's modification day in
            // dd.MM.yyyy form.
            const QString day = QFileInfo(inProgram("Vidmaro")).lastModified().date().toString("dd.MM.yyyy");
            // The full offer text: offered version and manifest date, the note on its own line,
            // then the own version with that day, and the question.
            QCOMPARE(FPrompt.shown[0].text, QStringLiteral("Version ") + offered +
                                                QStringLiteral(" vom 01.02.26 ist verfügbar !\n") + kNote +
                                                QStringLiteral("\nSie benutzen Version ") + own +
                                                QStringLiteral(" vom ") + day +
                                                QStringLiteral(" !\nMöchten Sie jetzt updaten ?"));
        }
        // The program update is not fetched before the user agrees, offered or not.
        QVERIFY(!FServer->requests.contains(QStringLiteral("/RV_DLLs/RAVL/Vidmaro.upd")));
        // The old program is left untouched.
        QVERIFY(oldProgramKept());
        // The check keeps a copy of the manifest in the program folder, byte for byte, even when
        // it offers nothing.
        QCOMPARE(readFile(inProgram(QStringLiteral("vidmaro.txt"))), published());
    }

    // Rows of raw manifest text with the expected version and file count; an empty version means
    // parseManifest() must refuse the text.
    void manifestParsing_data()
    {
        // The raw bytes handed to parseManifest().
        QTest::addColumn<QByteArray>("content");
        // The version expected after parsing; left empty when the text must be refused.
        QTest::addColumn<QString>("version"); // empty: not a manifest
        // How many file entries the parsed manifest should hold.
        QTest::addColumn<int>("files");
        // The smallest text accepted: header, then the version.
        const QByteArray head = "vidmaro-manifest 1\nversion 1.06.10\n";
        // 64 lowercase hex digits is the length of a SHA-256 in hex.
        const QByteArray hash = QByteArray(64, 'a');
        // A well-formed entry with a byte count of 12.
        const QByteArray entry = "file Vidmaro.upd 12 " + hash + "\n";
        // The release row also holds a hash in uppercase hex, so both cases are accepted.
        QTest::newRow("release") << QByteArray(head + "date 01.02.26\nnote Neue Filter\n" + entry +
                                               "file libavcodec.so.59 7 " + QByteArray(64, 'B') + "\n")
                                 << "1.06.10" << 2;
        // Date, note and files are optional.
        QTest::newRow("version only") << head << "1.06.10" << 0;
        // chopped(1) drops the entry's own '\n' so that "\r\n" ends it instead; CR LF line ends
        // are accepted.
        QTest::newRow("CR LF") << QByteArray("vidmaro-manifest 1\r\nversion 1.06.10\r\n" + entry.chopped(1) +
                                             "\r\n")
                               << "1.06.10" << 1;
        // A leading UTF-8 byte order mark is skipped.
        QTest::newRow("byte order mark") << QByteArray("\xef\xbb\xbf" + head + entry) << "1.06.10" << 1;
        // Blank lines anywhere are ignored.
        QTest::newRow("empty lines") << QByteArray(head + "\n\n" + entry + "\n") << "1.06.10" << 1;
        // An unknown key is skipped, not refused.
        QTest::newRow("other key skipped") << QByteArray(head + "channel stable\n" + entry) << "1.06.10" << 1;
        // The last line needs no line break.
        QTest::newRow("no final line break") << QByteArray(head + entry.chopped(1)) << "1.06.10" << 1;

        // From here on every row must be refused.
        QTest::newRow("empty") << QByteArray() << "" << 0;
        // Text without the header line is not a manifest, whatever it contains.
        QTest::newRow("old version file") << QByteArray("01.02.26  1.06.10\nNeue Filter\n") << "" << 0;
        // The header is required.
        QTest::newRow("no header") << QByteArray("version 1.06.10\n" + entry) << "" << 0;
        // The header must be the very first line.
        QTest::newRow("header not first") << QByteArray("version 1.06.10\nvidmaro-manifest 1\n") << "" << 0;
        // Only format 1 is known.
        QTest::newRow("other format") << QByteArray("vidmaro-manifest 2\nversion 1.06.10\n") << "" << 0;
        // The header must match exactly; a trailing blank is enough to refuse it.
        QTest::newRow("header with blank") << QByteArray("vidmaro-manifest 1 \nversion 1.06.10\n") << "" << 0;
        // A version line is required.
        QTest::newRow("no version") << QByteArray("vidmaro-manifest 1\n" + entry) << "" << 0;
        // A key that may appear once is refused when repeated.
        QTest::newRow("version twice") << QByteArray(head + "version 9.0\n") << "" << 0;
        // The version must parse as numeric parts.
        QTest::newRow("version not a number") << QByteArray("vidmaro-manifest 1\nversion 1.x\n") << "" << 0;
        // An empty version is refused.
        QTest::newRow("version empty") << QByteArray("vidmaro-manifest 1\nversion\n") << "" << 0;
        // The note is also a once-only key.
        QTest::newRow("note twice") << QByteArray(head + "note a\nnote b\n") << "" << 0;
        // A file name may not repeat, which is why put() keeps names unique.
        QTest::newRow("file named twice") << QByteArray(head + entry + entry) << "" << 0;
        // Entries name plain file names only, with no folder part.
        QTest::newRow("file with folder")
            << QByteArray(head + "file sub/libavcodec.so.59 1 " + hash + "\n") << "" << 0;
        // ".." is not a file name.
        QTest::newRow("file going up") << QByteArray(head + "file .. 1 " + hash + "\n") << "" << 0;
        // All three fields after "file" are required.
        QTest::newRow("file without hash") << QByteArray(head + "file Vidmaro.upd 12\n") << "" << 0;
        // A hash one digit short is refused.
        QTest::newRow("hash too short")
            << QByteArray(head + "file Vidmaro.upd 12 " + hash.left(63) + "\n") << "" << 0;
        // 'g' is no hex digit.
        QTest::newRow("hash not hex")
            << QByteArray(head + "file Vidmaro.upd 12 " + QByteArray(64, 'g') + "\n") << "" << 0;
        // A negative size is refused.
        QTest::newRow("negative size") << QByteArray(head + "file Vidmaro.upd -1 " + hash + "\n") << "" << 0;
        // A size beyond what the parser takes is refused.
        QTest::newRow("size too large")
            << QByteArray(head + "file Vidmaro.upd 1234567890123456 " + hash + "\n") << "" << 0;
        // No field after the hash.
        QTest::newRow("extra field") << QByteArray(head + "file Vidmaro.upd 12 " + hash + " x\n") << "" << 0;
        // Fields are split by single blanks, so an empty field makes the line invalid.
        QTest::newRow("two blanks") << QByteArray(head + "file Vidmaro.upd  12 " + hash + "\n") << "" << 0;
        // The text must be valid UTF-8.
        QTest::newRow("not UTF-8") << QByteArray(head + "note \xff\xfe\n") << "" << 0;
        // Control characters are refused even inside a note.
        QTest::newRow("control character") << QByteArray(head + "note a\x01 b\n") << "" << 0;
        // The literal is split after "\x7f" so that the following "E" is not read as part of the
        // hex escape, and the length is given explicitly because the bytes hold zero bytes.
        QTest::newRow("binary") << QByteArray("\x7f"
                                              "ELF\x02\x01\x01\0\0\0 1.09\nx",
                                              20)
                                << "" << 0;
    }
    // Parses the row's text and compares the version and file count, or checks that a refusal
    // comes with a message.
    void manifestParsing()
    {
        // Fetches the raw text.
        QFETCH(QByteArray, content);
        // Fetches the expected version.
        QFETCH(QString, version);
        // Fetches the expected file count.
        QFETCH(int, files);
        // Filled by parseManifest() when it refuses.
        QString error;
        // The same parser the check applies to the downloaded manifest.
        const std::optional<Manifest> manifest = parseManifest(content, &error);
        // The text is accepted exactly when the row names a version.
        QCOMPARE(manifest.has_value(), !version.isEmpty());
        // A refused text has nothing more to compare.
        if (!manifest) {
            // Every refusal comes with an explanation.
            QVERIFY(!error.isEmpty());
            return;
        }
        // The parsed version text stays as written.
        QCOMPARE(manifest->version, version);
        // Counts only the "file" lines.
        QCOMPARE(manifest->files.size(), files);
    }

    // Every field of a real manifest, and what a file must be to match its entry.
    void manifestEntries()
    {
        // Thirteen bytes.
        const QByteArray program = "program bytes";
        // A manifest built exactly as the end-to-end tests build theirs.
        const std::optional<Manifest> manifest =
            parseManifest(manifestText("1.06.10", {{"Vidmaro.upd", program}, {"libavutil.so.57", "util"}}));
        // The generated text is accepted.
        QVERIFY(manifest);
        // The date is kept as text in dd.MM.yy form, not parsed.
        QCOMPARE(manifest->date, QStringLiteral("01.02.26"));
        // The note comes back unchanged.
        QCOMPARE(manifest->note, kNote);
        // versionInfo() carries the same version as the version field.
        QCOMPARE(manifest->versionInfo().version, QStringLiteral("1.06.10"));
        // Looked up by file name.
        const std::optional<ManifestEntry> entry = manifest->entry(QStringLiteral("Vidmaro.upd"));
        // The program entry is present.
        QVERIFY(entry);
        // The size is the byte count written by manifestText().
        QCOMPARE(entry->size, program.size());
        // The hash is kept as raw bytes, decoded from the hex in the text.
        QCOMPARE(entry->sha256, QCryptographicHash::hash(program, QCryptographicHash::Sha256));
        // Lookup is case-sensitive, so "vidmaro.upd" does not find "Vidmaro.upd".
        QVERIFY(!manifest->entry(QStringLiteral("vidmaro.upd")));

        // A scratch file in the program folder to compare against the entry.
        const QString path = inProgram(QStringLiteral("file"));
        // The file with exactly the entry's bytes.
        QVERIFY(writeFile(path, program));
        // Matching size and hash pass.
        QVERIFY(fileMatchesEntry(path, *entry));
        // Receives the reason for each mismatch below.
        QString error;
        // "program bytez" has the same 13 bytes as "program bytes" but one differs, so only the
        // hash can reject it.
        QVERIFY(writeFile(path, "program bytez"));
        // Rejected although the size matches.
        QVERIFY(!fileMatchesEntry(path, *entry, &error)); // same size, other bytes
        // The error names SHA-256 as the failing test.
        QVERIFY(error.contains(QStringLiteral("SHA-256")));
        // One byte longer.
        QVERIFY(writeFile(path, program + "x"));
        // A longer file is rejected too.
        QVERIFY(!fileMatchesEntry(path, *entry, &error));
        // A missing file does not match any entry.
        QVERIFY(!fileMatchesEntry(inProgram(QStringLiteral("missing")), *entry, &error));
    }

    // A manifest that cannot be used: a message naming the file, nothing offered or replaced.
    void unusableVersionFile_data()
    {
        // What is served as vidmaro.txt, with a good signature of those bytes.
        QTest::addColumn<QByteArray>("content");
        // A TestHttpServer::Fault stored as int for the data table.
        QTest::addColumn<int>("fault");
        // The path the fault applies to.
        QTest::addColumn<QString>("faultPath");
        // The .sig content that replaces the good one when not empty; "other" asks for a real
        // signature of a different manifest.
        QTest::addColumn<QByteArray>("signature"); // replaces the good one when not empty
        // The manifest path these rows serve or break.
        const QString file = QStringLiteral("/RV_DLLs/RAVL/vidmaro.txt");
        // A usable manifest for the rows where only the transfer or the signature fails.
        const QByteArray manifest = manifestText("1.06.10", {{"Vidmaro.upd", kNewProgram}});
        // Old-format text with a valid signature is still refused.
        QTest::newRow("old version file, signed")
            << QByteArray("01.02.26  1.06.10\nNeue Filter\n") << int(Fault::None) << file << QByteArray();
        // A file the maker once signed, served as the manifest.
        QTest::newRow("signed program as manifest")
            << kNewProgram << int(Fault::None) << file << QByteArray();
        // An empty file, signed, is refused.
        QTest::newRow("empty") << QByteArray() << int(Fault::None) << file << QByteArray();
        // Binary bytes, signed, are refused.
        QTest::newRow("binary") << QByteArray("\0\x01\x02\x03\xff\xfe\n\n\0", 9) << int(Fault::None) << file
                                << QByteArray();
        // The manifest is not found.
        QTest::newRow("404") << manifest << int(Fault::Status404) << file << QByteArray();
        // The server answers with an error.
        QTest::newRow("500") << manifest << int(Fault::Status500) << file << QByteArray();
        // The transfer ends half-way.
        QTest::newRow("cut half-way") << manifest << int(Fault::Cut) << file << QByteArray();
        // The transfer stalls until the 600 ms time-out.
        QTest::newRow("stalled") << manifest << int(Fault::Stall) << file << QByteArray();
        // The .sig file is not found.
        QTest::newRow("no signature")
            << manifest << int(Fault::Status404) << file + QStringLiteral(".sig") << QByteArray();
        // Right length, wrong bytes.
        QTest::newRow("bad signature")
            << manifest << int(Fault::None) << file << QByteArray(crypto_sign_BYTES, 'x');
        // 32 bytes, shorter than crypto_sign_BYTES.
        QTest::newRow("signature of wrong length")
            << manifest << int(Fault::None) << file << QByteArray(32, 'x');
        // A genuine signature, but of other bytes.
        QTest::newRow("signature of another manifest")
            << manifest << int(Fault::None) << file << QByteArray("other");
    }
    // Serves the row's manifest and signature and expects exactly one warning naming the local
    // vidmaro.txt, with no program download.
    void unusableVersionFile()
    {
        // Fetches the served content.
        QFETCH(QByteArray, content);
        // Fetches the fault.
        QFETCH(int, fault);
        // Fetches the path the fault applies to.
        QFETCH(QString, faultPath);
        // Fetches the replacement signature.
        QFETCH(QByteArray, signature);
        // Overwrites init()'s manifest with this row's bytes and their valid signature.
        putSigned(QStringLiteral("/RV_DLLs/RAVL/vidmaro.txt"), content);
        // Fault::None where no fault is wanted, which the server treats as no fault.
        FServer->faults.insert(faultPath, Fault(fault));
        // Turns the marker into a valid signature of a 1.06.11 manifest, so only the byte match
        // can reject it.
        if (signature == "other")
            signature = sign(manifestText("1.06.11", {{"Vidmaro.upd", kNewProgram}}));
        // Replaces the good signature written by putSigned().
        if (!signature.isEmpty())
            QVERIFY(writeFile(onServer(QStringLiteral("/RV_DLLs/RAVL/vidmaro.txt.sig")), signature));
        // A manifest of an earlier check does not stand in for this one.
        QVERIFY(writeFile(inProgram(QStringLiteral("vidmaro.txt")), manifestText("1.07.00", {})));
        // A recent library, so the warning is the only prompt.
        auto check = makeCheck(config(recentLibrary()));
        // Every row ends the same way, whatever broke.
        QCOMPARE(check->run(), CheckOutcome::VersionFileUnusable);
        // A single prompt: no offer follows the warning.
        QCOMPARE(FPrompt.shown.size(), 1);
        // It is shown as a warning.
        QCOMPARE(FPrompt.shown[0].kind, ScriptedPrompt::Warning);
        // The text names the local manifest path in the program folder.
        QCOMPARE(FPrompt.shown[0].text, versionFileMessage(inProgram(QStringLiteral("vidmaro.txt"))));
        // Nothing is downloaded after a bad manifest.
        QVERIFY(!FServer->requests.contains(QStringLiteral("/RV_DLLs/RAVL/Vidmaro.upd")));
        // The old program is still in place and executable.
        QVERIFY(oldProgramKept());
    }

    // Only FFmpeg library files may be named by the library list.
    void libraryListNames_data()
    {
        // One line of the library list.
        QTest::addColumn<QString>("line");
        // Whether isPlainFileName() accepts it.
        QTest::addColumn<bool>("plain");
        // Whether isLibraryFileName() accepts it, which implies plain.
        QTest::addColumn<bool>("library");
        // From here, plain names that are libraries.
        QTest::newRow("codec library") << "libavcodec.so.59" << true << true;
        // Full version suffixes are allowed.
        QTest::newRow("full version") << "libavformat.so.59.27.100" << true << true;
        // A bare ".so" is allowed.
        QTest::newRow("without version") << "libswscale.so" << true << true;
        // Windows library names are accepted as well.
        QTest::newRow("Windows library") << "avcodec-58.dll" << true << true;
        // From here, plain names that are not libraries.
        QTest::newRow("the program") << "Vidmaro" << true << false;
        // The settings file is not a library.
        QTest::newRow("the settings file") << "Vidmaro.ini" << true << false;
        // The program update is not a library.
        QTest::newRow("the program update") << "Vidmaro.upd" << true << false;
        // The tool is not a library.
        QTest::newRow("the tool") << "ffprobe" << true << false;
        // The list may not name itself.
        QTest::newRow("the list itself") << "VideoDlls.dat" << true << false;
        // Only the accepted library names pass, not any ".so".
        QTest::newRow("other library") << "libc.so.6" << true << false;
        // An extra suffix after the version is refused.
        QTest::newRow("library with suffix") << "libavcodec.so.59.sig" << true << false;
        // The match is case-sensitive.
        QTest::newRow("library in upper case") << "LIBAVCODEC.SO.59" << true << false;
        // A blank inside the name is refused.
        QTest::newRow("blanks inside") << "libavcodec .so" << true << false;
        // From here, names that are not even plain file names.
        QTest::newRow("parent") << "../x.so" << false << false;
        // A library name does not help a path that goes up.
        QTest::newRow("parent of a library") << "../libavcodec.so.59" << false << false;
        // ".." is not a plain name.
        QTest::newRow("dot dot") << ".." << false << false;
        // "." is not a plain name.
        QTest::newRow("dot") << "." << false << false;
        // No absolute paths.
        QTest::newRow("absolute") << "/usr/lib/libavcodec.so.59" << false << false;
        // No folder parts.
        QTest::newRow("folder part") << "sub/libavcodec.so.59" << false << false;
        // Backslashes count as separators too.
        QTest::newRow("backslash") << "..\\avcodec-58.dll" << false << false;
        // A drive prefix is refused.
        QTest::newRow("drive") << "C:avcodec-58.dll" << false << false;
    }
    // Checks both name rules, then that parseLibraryList() sorts the line into names or refused
    // accordingly.
    void libraryListNames()
    {
        // Fetches the line.
        QFETCH(QString, line);
        // Fetches the plain-name expectation.
        QFETCH(bool, plain);
        // Fetches the library-name expectation.
        QFETCH(bool, library);
        // The plain-name rule.
        QCOMPARE(isPlainFileName(line), plain);
        // The library-name rule.
        QCOMPARE(isLibraryFileName(line), library);
        // The list is parsed from one line ended by CR LF; the names compare equal to line, so the
        // CR is dropped.
        const LibraryList list = parseLibraryList(line.toUtf8() + "\r\n");
        // An accepted line lands in names.
        QCOMPARE(list.names, library ? QStringList{line} : QStringList());
        // Every other line lands in refused, unchanged.
        QCOMPARE(list.refused, library ? QStringList() : QStringList{line});
    }

    // HTTPS only; plain HTTP from this machine only.
    void downloadAddresses_data()
    {
        // The address to test.
        QTest::addColumn<QString>("url");
        // Whether downloading from it is allowed.
        QTest::addColumn<bool>("allowed");
        // Any HTTPS host is allowed.
        QTest::newRow("https") << "https://update.vidmaro.example/RV_DLLs/RAVL/vidmaro.txt" << true;
        // A port does not matter for HTTPS.
        QTest::newRow("https with port") << "https://10.1.2.3:8443/x" << true;
        // Plain HTTP to a named host is refused.
        QTest::newRow("http") << "http://update.vidmaro.example/RV_DLLs/RAVL/vidmaro.txt" << false;
        // Plain HTTP to a network address is refused.
        QTest::newRow("http on a network address") << "http://10.1.2.3/x" << false;
        // Plain HTTP is allowed on loopback addresses.
        QTest::newRow("http on 127.0.0.1") << "http://127.0.0.1:8080/x" << true;
        // The whole 127.x.x.x range counts as loopback.
        QTest::newRow("http on 127.5.6.7") << "http://127.5.6.7/x" << true;
        // The IPv6 loopback counts too.
        QTest::newRow("http on ::1") << "http://[::1]:8080/x" << true;
        // The name localhost counts too.
        QTest::newRow("http on localhost") << "http://localhost:8080/x" << true;
        // The host name is compared without regard to case.
        QTest::newRow("http on LOCALHOST") << "http://LOCALHOST/x" << true;
        // A name that merely begins with "localhost" does not count.
        QTest::newRow("http on a name beginning with localhost")
            << "http://localhost.evil.example/x" << false;
        // A name that begins with digits like a loopback address is still a name.
        QTest::newRow("http on a name beginning with 127") << "http://127.0.0.1.evil.example/x" << false;
        // The first address outside 127.x.x.x is refused.
        QTest::newRow("http on 128.0.0.1") << "http://128.0.0.1/x" << false;
        // Only http and https schemes are allowed.
        QTest::newRow("ftp") << "ftp://update.vidmaro.example/x" << false;
        // No local files.
        QTest::newRow("file") << "file:///etc/passwd" << false;
        // HTTPS without a host is refused.
        QTest::newRow("no host") << "https:///x" << false;
        // An address with no scheme or host is refused.
        QTest::newRow("relative") << "/RV_DLLs/RAVL/vidmaro.txt" << false;
    }
    // Checks the address rule on its own.
    void downloadAddresses()
    {
        // Fetches the address.
        QFETCH(QString, url);
        // Fetches the expectation.
        QFETCH(bool, allowed);
        // The same rule decides before any request is made.
        QCOMPARE(isAllowedDownloadUrl(QUrl(url)), allowed);
    }

    // A server on plain HTTP elsewhere is never asked: with the test's server as the proxy
    // every request that leaves the program arrives there. The HTTPS row shows the proxy does
    // get what is sent.
    void plainHttpRefused_data()
    {
        // The update server to configure.
        QTest::addColumn<QString>("server");
        // Whether a request for it should reach the proxy.
        QTest::addColumn<bool>("sent");
        // Plain HTTP to a named host.
        QTest::newRow("http elsewhere") << "http://update.vidmaro.example" << false;
        // Plain HTTP to a network address.
        QTest::newRow("http on a network address") << "http://192.0.2.7:8080" << false;
        // An HTTPS request through an HTTP proxy goes out as a CONNECT whose target names the
        // host; the helper answers it with an error, so this row also ends with an unusable
        // manifest.
        QTest::newRow("https elsewhere") << "https://update.vidmaro.example" << true;
    }
    // Routes all traffic to the test server as proxy and checks from its request log whether
    // anything for the configured host arrived.
    void plainHttpRefused()
    {
        // Fetches the server address.
        QFETCH(QString, server);
        // Fetches whether a request should be sent.
        QFETCH(bool, sent);
        // Every request the program makes now reaches FServer, so its request log shows whether
        // anything left at all.
        QNetworkProxy::setApplicationProxy(QNetworkProxy(
            QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), QUrl(FServer->base()).port()));
        // A recent library, so no library question.
        UpdateConfig c = config(recentLibrary());
        // Replaces the test server with the row's address.
        c.server = QUrl(server);
        // A new check on that config.
        auto check = makeCheck(c);
        // None of these servers yields a manifest.
        QCOMPARE(check->run(), CheckOutcome::VersionFileUnusable);
        // Matches the host text anywhere in the recorded targets, full proxy addresses and CONNECT
        // targets alike.
        QCOMPARE(FServer->requests.filter(QUrl(server).host()).isEmpty(), !sent);
        if (!sent)
            QVERIFY(!FLog.filter(QStringLiteral("keine HTTPS-Adresse")).isEmpty());
        // The old program is still in place and executable.
        QVERIFY(oldProgramKept());
    }

    // A redirect is followed only to an address that could have been asked for directly.
    void redirects_data()
    {
        // The redirect target; %1 becomes the test server's base address.
        QTest::addColumn<QString>("target"); // %1: the test server's address
        // Whether the redirect should be followed.
        QTest::addColumn<bool>("followed");
        // A redirect to plain HTTP on another host is not followed.
        QTest::newRow("to plain HTTP elsewhere")
            << "http://update.vidmaro.example/RV_DLLs/RAVL/m.txt" << false;
        // A redirect to the loopback server is followed.
        QTest::newRow("on this machine") << "%1/RV_DLLs/RAVL/m.txt" << true;
    }
    // Redirects the manifest request and checks whether the check follows it, with the proxy
    // catching any request to another host.
    void redirects()
    {
        // Fetches the target.
        QFETCH(QString, target);
        // Fetches whether it should be followed.
        QFETCH(bool, followed);
        // With the proxy set, a followed redirect to another host would show in the request log.
        QNetworkProxy::setApplicationProxy(QNetworkProxy(
            QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), QUrl(FServer->base()).port()));
        // The manifest is served from the other address; its signature still from the first.
        publish(QStringLiteral("1.06.05"));
        // m.txt holds the same signed bytes, so a followed redirect gives a manifest that verifies
        // against vidmaro.txt.sig.
        QVERIFY(writeFile(onServer(QStringLiteral("/RV_DLLs/RAVL/m.txt")), published()));
        // Only the manifest path is redirected; its .sig is served as before.
        FServer->redirects.insert(QStringLiteral("/RV_DLLs/RAVL/vidmaro.txt"), target.arg(FServer->base()));
        // A recent library, so no library question.
        auto check = makeCheck(config(recentLibrary()));
        // A followed redirect yields the 1.06.05 manifest and UpToDate; a refused one leaves the
        // manifest unusable.
        QCOMPARE(check->run(), followed ? CheckOutcome::UpToDate : CheckOutcome::VersionFileUnusable);
        // m.txt appears in the log only when the redirect was followed.
        QCOMPARE(FServer->requests.filter(QStringLiteral("m.txt")).isEmpty(), !followed);
    }

    // ---- What the manifest binds ------------------------------------------------------------

    // A file of the release (or one the maker once signed) served under another name is not
    // taken.
    void wrongNameRefused_data()
    {
        // The program path whose bytes get replaced.
        QTest::addColumn<QString>("path");
        // Whose bytes (and .sig, if any) are served at path.
        QTest::addColumn<QString>("servedFrom"); // whose bytes (and signature) are served at path
        // A library of the release, listed under its own name.
        QTest::newRow("library as the program") << "/RV_DLLs/RAVL/Vidmaro.upd"
                                                << "/RV_DLLs/VideoDlls/libavcodec.so.59";
        // The tool of the release, listed under its own name.
        QTest::newRow("tool as the program") << "/RV_DLLs/RAVL/Vidmaro.upd"
                                             << "/RV_DLLs/RAVL/ffprobe.upd";
        // Signed only with a detached .sig, as putSigned() does, and not listed in the manifest.
        QTest::newRow("signed old program as the program") << "/RV_DLLs/RAVL/Vidmaro.upd"
                                                           << "/RV_DLLs/old/Vidmaro.upd";
    }
    // Serves another file's bytes (and .sig, if any) at the program's path and expects the check
    // to refuse them after download.
    void wrongNameRefused()
    {
        // Fetches the program path.
        QFETCH(QString, path);
        // Fetches the source path.
        QFETCH(QString, servedFrom);
        // Listed in the manifest under libavcodec.so.59.
        put(QStringLiteral("/RV_DLLs/VideoDlls/libavcodec.so.59"), "#!/bin/sh\necho library\n");
        // Listed in the manifest under ffprobe.upd.
        put(QStringLiteral("/RV_DLLs/RAVL/ffprobe.upd"), "#!/bin/sh\necho probe\n");
        // Republished so the manifest lists both new files next to Vidmaro.upd.
        publish(QStringLiteral("1.06.10"));
        // After publish(), so this older program has a valid signature but no manifest entry.
        putSigned(QStringLiteral("/RV_DLLs/old/Vidmaro.upd"), "#!/bin/sh\necho older release\n");
        // The bytes to plant at the program's path.
        const QByteArray served = readFile(onServer(servedFrom));
        // A guard that the source really was written.
        QVERIFY(!served.isEmpty());
        // Overwrites the program update on the server.
        QVERIFY(writeFile(onServer(path), served));
        // Only the old program has a .sig; the manifest entries of the others carry no signature
        // file.
        if (QFileInfo::exists(onServer(servedFrom + QStringLiteral(".sig"))))
            QVERIFY(QFile::copy(onServer(servedFrom + QStringLiteral(".sig")),
                                onServer(path + QStringLiteral(".sig"))));

        // Yes to the program offer.
        FPrompt.answers = {true};
        // A recent library, so the offer is the only question.
        auto check = makeCheck(config(recentLibrary()));
        // Counts restart launches.
        int launched = 0;
        // Replaces the real launch with a counter.
        check->launch = [&](const QString &, const QString &, const QString &, const QString &) {
            // Counts each launch.
            ++launched;
            // Reports success.
            return true;
        };
        // The check fails instead of installing.
        QCOMPARE(check->run(), CheckOutcome::UpdateFailed);
        // Nothing was started.
        QCOMPARE(launched, 0);
        // The planted file was downloaded, so the refusal comes from checking it against the entry
        // for Vidmaro.upd.
        QVERIFY(FServer->requests.contains(path));
        // The old program is still in place and executable.
        QVERIFY(oldProgramKept());
        // The second prompt tells the user the update failed.
        QCOMPARE(FPrompt.texts().value(1), updateFailedMessage());
    }

    // The downloader takes an entry only for the file of that name.
    void entryOfAnotherFile()
    {
        // The bytes served and described by the entry.
        const QByteArray content = "the bytes";
        // Served under the program update's name.
        QVERIFY(writeFile(onServer(QStringLiteral("/f/Vidmaro.upd")), content));
        // Downloader used directly, without UpdateCheck.
        DownloadItem item;
        // The address of the served file.
        item.url = QUrl(FServer->base() + QStringLiteral("/f/Vidmaro.upd"));
        // The download lands in the program folder under the name from the address.
        item.targetFolder = programFolder();
        // The entry's size and hash both match the bytes, but its name is another file's.
        item.expected = ManifestEntry{QStringLiteral("libavcodec.so.59"), content.size(),
                                      QCryptographicHash::hash(content, QCryptographicHash::Sha256)};
        // Used for both downloads below.
        Downloader downloader;
        // Options with only the public key set.
        DownloadOptions options;
        options.publicKey = FPublicKey;
        // One result per item, in order; value(0) reads as not ok if the list came back empty.
        QList<DownloadResult> results = downloader.download({item}, options);
        // Refused because the entry names another file.
        QVERIFY(!results.value(0).ok);
        // Nothing of the refused download stays in the target folder.
        QVERIFY(!QFileInfo::exists(inProgram(QStringLiteral("Vidmaro.upd"))));

        // The same entry under its own name is taken.
        item.expected->name = QStringLiteral("Vidmaro.upd");
        // The same downloader once more.
        results = downloader.download({item}, options);
        // Taken this time.
        QVERIFY(results.value(0).ok);
        // Written under the address's file name.
        QCOMPARE(readFile(inProgram(QStringLiteral("Vidmaro.upd"))), content);
    }

    // ---- Downloads and replacement -------------------------------------------------------

    // Libraries: "../x" is refused and logged, the good ones arrive together, the list file and
    // the staging folder are gone; then the program update: renamed, started, old one kept as
    // "Vidmaro.old".
    void goodUpdateWithLibraries()
    {
        // Two names that leave the folder, an empty line, and two real libraries; only
        // libavcodec.so.59 and libavutil.so.57 may be fetched.
        put(QStringLiteral("/RV_DLLs/VideoDlls/VideoDlls.dat"),
            "libavcodec.so.59\n../x\n/tmp/y\n\nlibavutil.so.57\n");
        // The new codec library, listed in the manifest.
        put(QStringLiteral("/RV_DLLs/VideoDlls/libavcodec.so.59"), "new codec library");
        // The new util library, listed in the manifest.
        put(QStringLiteral("/RV_DLLs/VideoDlls/libavutil.so.57"), "new util library");
        // Where "../x" would lead from the VideoDlls folder; it is listed in the manifest, so only
        // the list name rule keeps it out.
        put(QStringLiteral("/RV_DLLs/x"), "outside");
        // The manifest now lists the program, the list, both libraries and x.
        publish(QStringLiteral("1.06.10"));
        // Yes to the library question, then yes to the program offer.
        FPrompt.answers = {true, true};
        // No library file given, so the library counts as missing and is asked about first.
        auto check = makeCheck(config());
        // Collects the texts the check hands to showText.
        QStringList memo;
        // Replaces the check's own display of text.
        check->showText = [&](const QString &text) { memo << text; };
        // Both updates succeed and the program restarts.
        QCOMPARE(check->run(), CheckOutcome::Restarting);

        // The library question comes first.
        QCOMPARE(FPrompt.texts().value(0), libraryQuestion());
        // The program offer comes second.
        QVERIFY(FPrompt.texts().value(1).startsWith(
            QStringLiteral("Version 1.06.10 vom 01.02.26 ist verfügbar !")));
        // No further prompt: the refused names go to the log only.
        QCOMPARE(FPrompt.shown.size(), 2);
        // The libraries arrive in the program folder.
        QCOMPARE(readFile(inProgram(QStringLiteral("libavcodec.so.59"))), QByteArray("new codec library"));
        // The util library too.
        QCOMPARE(readFile(inProgram(QStringLiteral("libavutil.so.57"))), QByteArray("new util library"));
        // The list file is not left in the program folder.
        QVERIFY(!QFileInfo::exists(inProgram(QStringLiteral("VideoDlls.dat"))));
        // The staging folder is gone after the swap.
        QVERIFY(!QFileInfo::exists(inProgram(QLatin1String(kStagingFolder))));
        // Nothing lands beside the program folder.
        QVERIFY(!QFileInfo::exists(FProgramDir->path() + QStringLiteral("/../x")));
        // The target of "../x" is never asked for.
        QVERIFY(!FServer->requests.contains(QStringLiteral("/RV_DLLs/x")));
        // Nor is the literal path with "..".
        QVERIFY(!FServer->requests.contains(QStringLiteral("/RV_DLLs/VideoDlls/../x")));
        // Each refused name is logged exactly once.
        QVERIFY(FLog.filter(QStringLiteral("***Library list: name refused: ../x")).size() == 1);
        // Absolute paths are refused the same way.
        QVERIFY(FLog.filter(QStringLiteral("***Library list: name refused: /tmp/y")).size() == 1);
        // The names taken are shown one per line in list order.
        QVERIFY(memo.contains(QStringLiteral("libavcodec.so.59\nlibavutil.so.57")));
        QVERIFY(check->showDialog());

        // The update is in place under the program's name.
        QCOMPARE(readFile(inProgram(QStringLiteral("Vidmaro"))), kNewProgram);
        // The old program is kept as "Vidmaro.old".
        QCOMPARE(readFile(inProgram(QStringLiteral("Vidmaro.old"))), kOldProgram);
        // The downloaded ".upd" is gone, renamed to the program.
        QVERIFY(!QFileInfo::exists(inProgram(QStringLiteral("Vidmaro.upd"))));
        // The check reports the download.
        QVERIFY(check->updateDownloaded());
        // The real launch runs the new program, which writes its marker; this waits up to 5
        // seconds.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(inProgram(QStringLiteral("marker"))), 5000);
        // The marker holds the new program's output.
        QCOMPARE(readFile(inProgram(QStringLiteral("marker"))), QByteArray("started\n"));
    }

    // One library of three that is not the one of the manifest (or cannot be had): no library
    // is replaced, the folder keeps its files byte for byte, and nothing of the download stays.
    void librariesAllOrNothing_data()
    {
        // The kind of failure for libavformat.so.59.
        QTest::addColumn<QString>("failure");
        // Same length, one byte different.
        QTest::newRow("hash") << "hash";
        // Longer than listed.
        QTest::newRow("longer") << "longer";
        // Shorter than listed.
        QTest::newRow("shorter") << "shorter";
        // Missing on the server.
        QTest::newRow("missing on the server") << "404";
        // The transfer ends half-way.
        QTest::newRow("cut half-way") << "cut";
        // The list names it, but the manifest does not.
        QTest::newRow("not in the manifest") << "unlisted";
        // Another library's bytes served under its name.
        QTest::newRow("served under another library's name") << "swapped";
        // The list changed after signing.
        QTest::newRow("list not the manifest's") << "list";
        // An older manifest than the running program.
        QTest::newRow("manifest older than the program") << "old manifest";
    }
    // Breaks one of three libraries in the row's way, answers yes, and expects the program folder
    // unchanged byte for byte apart from the manifest copy.
    void librariesAllOrNothing()
    {
        // Fetches the failure kind.
        QFETCH(QString, failure);
        // Three old libraries in the folder, three new on the server, and the list.
        threeLibraries();
        // The middle library is the one that fails.
        const QString failing = QStringLiteral("/RV_DLLs/VideoDlls/libavformat.so.59");
        // Removed from FRelease before publishing, so the list still names it but the manifest
        // does not.
        if (failure == QLatin1String("unlisted"))
            FRelease.removeIf(
                [](const auto &file) { return file.first == QLatin1String("libavformat.so.59"); });
        // 1.06.04 is older than the own version; every other row uses 1.06.05, not newer, so no
        // program offer follows.
        publish(failure == QLatin1String("old manifest") ? QStringLiteral("1.06.04")
                                                         : QStringLiteral("1.06.05"));
        // Every change below comes after publish(), so the manifest still holds the original size
        // and hash; "so.5X" keeps the length.
        if (failure == QLatin1String("hash"))
            QVERIFY(writeFile(onServer(failing), "new libavformat.so.5X"));
        else if (failure == QLatin1String("longer"))
            QVERIFY(writeFile(onServer(failing), "new libavformat.so.59 and more"));
        else if (failure == QLatin1String("shorter"))
            QVERIFY(writeFile(onServer(failing), "new libavformat"));
        else if (failure == QLatin1String("404"))
            FServer->faults.insert(failing, Fault::Status404);
        else if (failure == QLatin1String("cut"))
            FServer->faults.insert(failing, Fault::Cut);
        else if (failure == QLatin1String("swapped"))
            QVERIFY(writeFile(onServer(failing), "new libavutil.so.57"));
        else if (failure == QLatin1String("list"))
            QVERIFY(writeFile(onServer(QStringLiteral("/RV_DLLs/VideoDlls/VideoDlls.dat")),
                              "libavcodec.so.59\nlibavformat.so.59\n"));
        // Snapshot after all setup, with the three old libraries and the program.
        const QMap<QString, QByteArray> before = folderState(FProgramDir->path());

        // Yes to the library question only.
        FPrompt.answers = {true};
        // No library file, so the library question comes.
        auto check = makeCheck(config());
        // The library failure does not turn into a failed program update.
        QCOMPARE(check->run(), CheckOutcome::UpToDate);
        // The library question was shown.
        QCOMPARE(FPrompt.texts().value(0), libraryQuestion());
        // The folder state after the check.
        QMap<QString, QByteArray> after = folderState(FProgramDir->path());
        // Only the manifest copy may be new.
        after.remove(QStringLiteral("vidmaro.txt")); // the manifest stays, as the version file did
        // No library replaced and no staging leftovers.
        QCOMPARE(after, before);
        // The failure is logged with the "***Library" prefix.
        QVERIFY(!FLog.filter(QStringLiteral("***Library")).isEmpty());
    }

    // The same release without a fault: all three are replaced.
    void librariesReplacedTogether()
    {
        // The three libraries with their list.
        threeLibraries();
        // Not newer, so no program offer.
        publish(QStringLiteral("1.06.05"));
        // Yes to the library question.
        FPrompt.answers = {true};
        // No library file, so the question comes.
        auto check = makeCheck(config());
        // Ends UpToDate.
        QCOMPARE(check->run(), CheckOutcome::UpToDate);
        // Each of the three now holds its new bytes.
        for (const QString &name : FLibraries)
            QCOMPARE(readFile(inProgram(name)), "new " + name.toUtf8());
        // The staging folder is gone.
        QVERIFY(!QFileInfo::exists(inProgram(QLatin1String(kStagingFolder))));
    }

    // A list naming files that are no libraries: they are refused and never asked for, even
    // when the manifest lists them, and nothing of that name changes.
    void libraryListRefusesOtherFiles()
    {
        // Four names the list may not name; the first two would overwrite the program and its
        // settings.
        const QStringList bad = {QStringLiteral("Vidmaro"), QStringLiteral("Vidmaro.ini"),
                                 QStringLiteral("../x.so"), QStringLiteral("sub/libavcodec.so.59")};
        // A settings file to protect.
        QVERIFY(writeFile(inProgram(QStringLiteral("Vidmaro.ini")), "[Frm]\n"));
        // Listed in the manifest, so only the list name rule stops it.
        put(QStringLiteral("/RV_DLLs/VideoDlls/Vidmaro"), "#!/bin/sh\necho planted\n");
        // Listed in the manifest as well.
        put(QStringLiteral("/RV_DLLs/VideoDlls/Vidmaro.ini"), "[Frm]\nUpdcheckx=1\n");
        // One name per line.
        put(QStringLiteral("/RV_DLLs/VideoDlls/VideoDlls.dat"), bad.join(u'\n').toUtf8() + '\n');
        // Not newer, so Vidmaro.upd is not fetched either, which the request filter below relies
        // on.
        publish(QStringLiteral("1.06.05"));
        // Snapshot with the settings file in place.
        const QMap<QString, QByteArray> before = folderState(FProgramDir->path());
        // Yes to the library question.
        FPrompt.answers = {true};
        // No library file, so the question comes.
        auto check = makeCheck(config());
        // Ends UpToDate.
        QCOMPARE(check->run(), CheckOutcome::UpToDate);
        // Checks each bad name.
        for (const QString &name : bad) {
            // Each bad name is logged exactly once.
            QCOMPARE(FLog.count(QStringLiteral("***Library list: name refused: ") + name), 1);
            // Filtering by the base name also covers "sub/libavcodec.so.59", whose library file
            // name is never requested.
            QVERIFY(FServer->requests.filter(QFileInfo(name).fileName()).isEmpty());
        }
        // The folder state after the check.
        QMap<QString, QByteArray> after = folderState(FProgramDir->path());
        // Only the manifest copy may differ.
        after.remove(QStringLiteral("vidmaro.txt"));
        // Nothing of those names changed.
        QCOMPARE(after, before);
        // Nothing was written beside the program folder either.
        QVERIFY(!QFileInfo::exists(FProgramDir->path() + QStringLiteral("/../x.so")));
    }

    // The swap itself failing at any rename: everything is as before; a rollback that fails
    // too says so and leaves the old file in the backup folder.
    void swapRollsBack_data()
    {
        // Which rename calls, counted from 1, fail.
        QTest::addColumn<QList<int>>("failingCalls");
        // Whether swapInTogether() should succeed.
        QTest::addColumn<bool>("swapped");
        // Renames in order: a aside (1), a in (2), b aside (3), b in (4), c in (5; c is new).
        QTest::newRow("no failure") << QList<int>{} << true;
        // One row for each single failing rename.
        for (int call = 1; call <= 5; ++call)
            QTest::addRow("rename %d fails", call) << QList<int>{call} << false;
        // Rename 4 fails, restoring b uses rename 5, and a's restore is rename 6, which fails too.
        QTest::newRow("rollback fails too") << QList<int>{4, 6} << false;
    }
    // Drives swapInTogether() through a counting rename that fails the listed calls, and checks
    // the result folders.
    void swapRollsBack()
    {
        // Fetches the failing calls.
        QFETCH(QList<int>, failingCalls);
        // Fetches the expectation.
        QFETCH(bool, swapped);
        // A private root for the three folders.
        QTemporaryDir root;
        // New files, the target folder, and the backup folder.
        const QString from = root.filePath(QStringLiteral("new")),
                      to = root.filePath(QStringLiteral("program")),
                      backup = root.filePath(QStringLiteral("old"));
        // c exists only in the new folder.
        const QStringList names = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
        // All three new files are staged.
        for (const QString &name : names)
            QVERIFY(writeFile(from + u'/' + name, "new " + name.toUtf8()));
        // Old a in the target.
        QVERIFY(writeFile(to + QStringLiteral("/a"), "old a"));
        // Old b in the target.
        QVERIFY(writeFile(to + QStringLiteral("/b"), "old b"));
        // A file the swap must never touch.
        QVERIFY(writeFile(to + QStringLiteral("/other"), "untouched"));
        // Snapshot of the target before the swap.
        const QMap<QString, QByteArray> before = folderState(to);

        // Shared with the lambda below.
        int calls = 0;
        // Counts each call first; a listed call fails without renaming, any other goes through
        // renameReplacing().
        const RenameFunction rename = [&](const QString &a, const QString &b) {
            return !failingCalls.contains(++calls) && renameReplacing(a, b);
        };
        // Filled by a failed swap.
        QString error;
        // The swap with the counting rename.
        QCOMPARE(swapInTogether(from, to, backup, names, error, rename), swapped);
        // The successful row checks the end state and stops.
        if (swapped) {
            // Five renames: a and b aside, then a, b and c in.
            QCOMPARE(calls, 5);
            // The target holds the new files and the untouched one.
            QCOMPARE(folderState(to),
                     (QMap<QString, QByteArray>{
                         {"a", "new a"}, {"b", "new b"}, {"c", "new c"}, {"other", "untouched"}}));
            // The backup holds the old a and b; c had no old file.
            QCOMPARE(folderState(backup), (QMap<QString, QByteArray>{{"a", "old a"}, {"b", "old b"}}));
            // Nothing more for the good row.
            return;
        }
        // Every failure explains itself.
        QVERIFY(!error.isEmpty());
        // One failure leaves the rollback free to restore everything.
        if (failingCalls.size() == 1) {
            // The target is exactly as before.
            QCOMPARE(folderState(to), before);
            // No mention of an incomplete rollback.
            QVERIFY(!error.contains(QStringLiteral("unvollständig")));
        } else {
            // b is back; a's restore failed: a is the new one, the old one waits in the backup.
            QVERIFY(error.contains(QStringLiteral("Zurücksetzen unvollständig")));
            // b's restore succeeded.
            QCOMPARE(readFile(to + QStringLiteral("/b")), QByteArray("old b"));
            // The old a is kept in the backup folder.
            QCOMPARE(readFile(backup + QStringLiteral("/a")), QByteArray("old a"));
        }
    }

    // A new file missing from the staging folder: nothing is moved at all.
    void swapNeedsAllNewFiles()
    {
        // A private root for the three folders.
        QTemporaryDir root;
        // Only a is staged.
        QVERIFY(writeFile(root.filePath(QStringLiteral("new/a")), "new a"));
        // The old a in the target.
        QVERIFY(writeFile(root.filePath(QStringLiteral("program/a")), "old a"));
        // Counts rename calls.
        int calls = 0;
        // Filled by the refusal.
        QString error;
        // b is named but not staged.
        QVERIFY(
            !swapInTogether(root.filePath(QStringLiteral("new")), root.filePath(QStringLiteral("program")),
                            root.filePath(QStringLiteral("old")), {QStringLiteral("a"), QStringLiteral("b")},
                            error, [&](const QString &a, const QString &b) {
                                // Counts each call.
                                ++calls;
                                // Renames through renameReplacing().
                                return renameReplacing(a, b);
                            }));
        // The missing file is found before any rename.
        QCOMPARE(calls, 0);
        // The error names the missing file.
        QVERIFY(error.contains(u'b'));
        // The target is untouched.
        QCOMPARE(readFile(root.filePath(QStringLiteral("program/a"))), QByteArray("old a"));
    }

    // The tool comes only when no ffprobe can be found at all, and arrives runnable.
    void probeToolFetchedWhenMissing()
    {
        // The tool's update, listed in the manifest.
        put(QStringLiteral("/RV_DLLs/RAVL/ffprobe.upd"), "#!/bin/sh\necho probe\n");
        // Republished with the tool listed.
        publish(QStringLiteral("1.06.10"));
        // Yes to the program offer.
        FPrompt.answers = {true};
        // A recent library, so no library question.
        UpdateConfig c = config(recentLibrary());
        // No ffprobe found, so the tool is fetched with the program.
        c.probeToolFound = false;
        // A new check on that config.
        auto check = makeCheck(c);
        // Counts restart launches.
        int launched = 0;
        // Replaces the real launch with a counter.
        check->launch = [&](const QString &, const QString &, const QString &, const QString &) {
            // Counts each launch.
            ++launched;
            // Reports success.
            return true;
        };
        // The program is replaced and restarts.
        QCOMPARE(check->run(), CheckOutcome::Restarting);
        // One launch: the restart.
        QCOMPARE(launched, 1);
        // The tool arrives as "ffprobe" and is executable.
        QVERIFY(QFileInfo(inProgram(QStringLiteral("ffprobe"))).isExecutable());
        // The downloaded ".upd" is gone.
        QVERIFY(!QFileInfo::exists(inProgram(QStringLiteral("ffprobe.upd"))));

        // Clears the requests of the first run.
        FServer->requests.clear();
        // The tool is found this time.
        c.probeToolFound = true;
        // A newer manifest than the first, still listing ffprobe.upd, so the program is offered
        // again.
        publish(QStringLiteral("1.06.20"));
        // Yes to the new offer.
        FPrompt.answers = {true};
        // A second check on the changed config.
        auto second = makeCheck(c);
        // Reuses the counting launch.
        second->launch = check->launch;
        // The second update restarts too.
        QCOMPARE(second->run(), CheckOutcome::Restarting);
        // The tool is not fetched when one is found.
        QVERIFY(!FServer->requests.contains(QStringLiteral("/RV_DLLs/RAVL/ffprobe.upd")));
    }

    // Yes, but no program matching the manifest arrives: the old one is kept and the user is told so.
    void failedUpdate_data()
    {
        // A TestHttpServer::Fault as int.
        QTest::addColumn<int>("fault");
        // Replacement bytes for the program on the server.
        QTest::addColumn<QByteArray>("served"); // replaces the program on the server when not empty
        // Whether the manifest names the program.
        QTest::addColumn<bool>("listed");       // the manifest names the program
        // The program update is not found.
        QTest::newRow("missing executable") << int(Fault::Status404) << QByteArray() << true;
        // The server answers with an error.
        QTest::newRow("server error") << int(Fault::Status500) << QByteArray() << true;
        // Ends by the 600 ms time-out.
        QTest::newRow("stalled transfer") << int(Fault::Stall) << QByteArray() << true;
        // The transfer ends half-way.
        QTest::newRow("cut half-way") << int(Fault::Cut) << QByteArray() << true;
        // "started" and "STARTED" have the same length, so only the hash tells them apart.
        QTest::newRow("other bytes, same size")
            << int(Fault::None) << QByteArray(kNewProgram).replace("started", "STARTED") << true;
        // Longer than listed.
        QTest::newRow("longer") << int(Fault::None) << QByteArray(kNewProgram + "rm -rf ~\n") << true;
        // The first 10 bytes only.
        QTest::newRow("shorter") << int(Fault::None) << kNewProgram.left(10) << true;
        // The program file is served, but the manifest names no file.
        QTest::newRow("not in the manifest") << int(Fault::None) << QByteArray() << false;
    }
    // Answers yes to the offer and expects a failure notice, no launch, the old program kept, and
    // a bounded run time.
    void failedUpdate()
    {
        // Fetches the fault.
        QFETCH(int, fault);
        // Fetches the replacement bytes.
        QFETCH(QByteArray, served);
        // Fetches whether the program is listed.
        QFETCH(bool, listed);
        // Fault::None rows serve the file normally.
        FServer->faults.insert(QStringLiteral("/RV_DLLs/RAVL/Vidmaro.upd"), Fault(fault));
        // An empty release is published, so the manifest still offers 1.06.10 but lists nothing.
        if (!listed) {
            // Empties FRelease.
            FRelease.clear();
            // The empty release goes out under the same version.
            publish(QStringLiteral("1.06.10"));
        }
        // Writes the row's bytes after publish(), so the manifest keeps kNewProgram's size and
        // hash.
        if (!served.isEmpty())
            QVERIFY(writeFile(onServer(QStringLiteral("/RV_DLLs/RAVL/Vidmaro.upd")), served));
        // Yes to the program offer.
        FPrompt.answers = {true};
        // A recent library, so no library question.
        auto check = makeCheck(config(recentLibrary()));
        // Counts restart launches.
        int launched = 0;
        // Replaces the real launch with a counter.
        check->launch = [&](const QString &, const QString &, const QString &, const QString &) {
            // Counts each launch.
            ++launched;
            // Reports success.
            return true;
        };
        // Times the run.
        QElapsedTimer clock;
        // Starts the clock.
        clock.start();
        // Every row ends with a failed update.
        QCOMPARE(check->run(), CheckOutcome::UpdateFailed);
        // The bound relies on the 600 ms transfer time-out set in config().
        QVERIFY2(clock.elapsed() < 10000, "the check must end after the transfer time-out");
        // Nothing was started.
        QCOMPARE(launched, 0);
        // The offer and then the failure notice.
        QCOMPARE(FPrompt.shown.size(), 2);
        // The failure is shown as a notice.
        QCOMPARE(FPrompt.shown[1].kind, ScriptedPrompt::Notice);
        // With the fixed failure text.
        QCOMPARE(FPrompt.shown[1].text, updateFailedMessage());
        // The old program is still in place and executable.
        QVERIFY(oldProgramKept());
        // updateDownloaded() is asserted true here as after a good update, so it does not depend
        // on the program having been replaced.
        QVERIFY(check->updateDownloaded());
        // A listed program that fails logs one line naming its full address; an unlisted one is
        // never requested at all.
        if (listed)
            QVERIFY(FLog.filter(QStringLiteral("***Download error: ") + FServer->base() +
                                QStringLiteral("/RV_DLLs/RAVL/Vidmaro.upd"))
                        .size() == 1);
        else
            QVERIFY(!FServer->requests.contains(QStringLiteral("/RV_DLLs/RAVL/Vidmaro.upd")));
    }

    // "Cancel" in the progress dialog ends a transfer that would otherwise wait for its
    // time-out; the old program is kept.
    void cancelInDialog()
    {
        // The program transfer stalls and never ends by itself.
        FServer->faults.insert(QStringLiteral("/RV_DLLs/RAVL/Vidmaro.upd"), Fault::Stall);
        // Yes to the program offer.
        FPrompt.answers = {true};
        // A recent library, so no library question.
        UpdateConfig c = config(recentLibrary());
        // 60 seconds, far above the 20-second bound below, so only Cancel can end the run in time.
        c.transferTimeoutMs = 60000;
        // A new check on that config.
        auto check = makeCheck(c);
        // Set when the dialog has the expected title and label.
        bool sawDialog = false;
        // Polls the dialog while run() is busy.
        QTimer canceller;
        // Every 50 ms.
        canceller.setInterval(50);
        // Each tick looks at the check's progress dialog.
        connect(&canceller, &QTimer::timeout, this, [&] {
            // The dialog exists only while a download runs.
            if (QProgressDialog *dialog = check->downloader().dialog()) {
                // The dialog is visible with its title and label.
                sawDialog = dialog->isVisible() &&
                            dialog->windowTitle() == QStringLiteral("Vidmaro Update") &&
                            dialog->labelText().startsWith(QStringLiteral("Vidmaro downloading..."));
                // Cancel is clicked only once the program request has reached the server, so it
                // hits that transfer and not the manifest's.
                if (FServer->requests.contains(QStringLiteral("/RV_DLLs/RAVL/Vidmaro.upd")))
                    if (auto *button = dialog->findChild<QPushButton *>())
                        if (button->text() == QStringLiteral("Cancel"))
                            button->click();
            }
        });
        // Starts polling before run().
        canceller.start();
        // Times the run.
        QElapsedTimer clock;
        // Starts the clock.
        clock.start();
        // Cancelling ends the update as failed.
        QCOMPARE(check->run(), CheckOutcome::UpdateFailed);
        // Well under the 60-second time-out.
        QVERIFY(clock.elapsed() < 20000);
        // The dialog was seen as expected.
        QVERIFY(sawDialog);
        // The downloader records the cancel.
        QVERIFY(check->downloader().cancelled());
        // The failure notice follows.
        QCOMPARE(FPrompt.texts().value(1), updateFailedMessage());
        // The old program is still in place and executable.
        QVERIFY(oldProgramKept());
    }

    // Files larger than the check takes are not taken.
    void tooLargeFiles()
    {
        // A recent library, so no library question.
        UpdateConfig c = config(recentLibrary());
        // The header line alone is 19 bytes, so the whole manifest is over this limit.
        c.maxTextBytes = 20;
        // A check with the small text limit.
        auto check = makeCheck(c);
        // A manifest over the limit is unusable.
        QCOMPARE(check->run(), CheckOutcome::VersionFileUnusable);

        // Clears the warning of the first run.
        FPrompt = ScriptedPrompt();
        // Yes to the program offer.
        FPrompt.answers = {true};
        // 1 MiB, enough for the manifest.
        c.maxTextBytes = qint64(1) << 20;
        // kNewProgram is longer than 10 bytes.
        c.maxFileBytes = 10;
        // A second check with the file limit.
        auto second = makeCheck(c);
        // A program over the limit fails the update.
        QCOMPARE(second->run(), CheckOutcome::UpdateFailed);
        // The old program is still in place and executable.
        QVERIFY(oldProgramKept());
    }

    // The program cannot be moved aside (a folder stands in the way of "Vidmaro.old"): nothing
    // replaced, the old program runs on.
    void failedRenameKeepsProgram()
    {
        // Writing "Vidmaro.old/keep" makes a folder of that name, which blocks moving the program
        // aside.
        QVERIFY(writeFile(inProgram(QStringLiteral("Vidmaro.old/keep")), "x"));
        // Yes to the program offer.
        FPrompt.answers = {true};
        // A recent library, so no library question.
        auto check = makeCheck(config(recentLibrary()));
        // Counts restart launches.
        int launched = 0;
        // Replaces the real launch with a counter.
        check->launch = [&](const QString &, const QString &, const QString &, const QString &) {
            // Counts each launch.
            ++launched;
            // Reports success.
            return true;
        };
        // The update fails.
        QCOMPARE(check->run(), CheckOutcome::UpdateFailed);
        // Nothing was started.
        QCOMPARE(launched, 0);
        // The old bytes are still in place.
        QCOMPARE(readFile(inProgram(QStringLiteral("Vidmaro"))), kOldProgram);
        // The old program is still executable.
        QVERIFY(QFileInfo(inProgram(QStringLiteral("Vidmaro"))).isExecutable());
        // The downloaded update does not stay behind either.
        QVERIFY(!QFileInfo::exists(inProgram(QStringLiteral("Vidmaro.upd"))));
        // The failure notice follows.
        QCOMPARE(FPrompt.texts().value(1), updateFailedMessage());
    }

    // A library list of 10,000 lines ends quickly: a bounded number of names is fetched, the
    // rest refused with a count in the log; nothing lands outside the program folder.
    void hugeLibraryList()
    {
        // 10,000 names, one per line.
        QByteArray list;
        // Even lines are plain names and odd lines go up a folder.
        for (int i = 0; i < 10000; ++i) {
            // A name such as "libavcodec.so.42".
            const QByteArray name = "libavcodec.so." + QByteArray::number(i);
            // Odd lines get "../" and must be refused.
            list += (i % 2 ? "../" + name : name) + '\n';
            // Only the first kMaxLibraryNames plain names exist on the server: with a limit of k,
            // those with i = 0, 2, …, 2k−2.
            if (i % 2 == 0 && i / 2 < kMaxLibraryNames)
                put(QStringLiteral("/RV_DLLs/VideoDlls/") + QString::fromLatin1(name), name);
        }
        // The list is listed in the manifest too.
        put(QStringLiteral("/RV_DLLs/VideoDlls/VideoDlls.dat"), list);
        // Not newer, so no program offer.
        publish(QStringLiteral("1.06.05"));
        // Yes to the library question.
        FPrompt.answers = {true};
        // No library file, so the question comes.
        auto check = makeCheck(config());
        // Ends UpToDate.
        QCOMPARE(check->run(), CheckOutcome::UpToDate);
        // The pattern matches plain library requests only, not VideoDlls.dat or paths with "..".
        const QStringList fetched =
            FServer->requests.filter(QRegularExpression("^/RV_DLLs/VideoDlls/libavcodec\\.so\\.\\d+$"));
        // Exactly the limit is fetched.
        QCOMPARE(fetched.size(), kMaxLibraryNames);
        // The names beyond the limit are counted in one log message.
        QVERIFY(!FLog.filter(QStringLiteral("more names refused")).isEmpty());
        // The list file is not left in the program folder.
        QVERIFY(!QFileInfo::exists(inProgram(QStringLiteral("VideoDlls.dat"))));
        // Every fetched library arrives in the program folder.
        QCOMPARE(QDir(FProgramDir->path()).entryList(QDir::Files).filter(QStringLiteral(".so")).size(),
                 kMaxLibraryNames);
        // None lands in the parent folder.
        QVERIFY(QDir(FProgramDir->path() + QStringLiteral("/.."))
                    .entryList({QStringLiteral("libavcodec*")})
                    .isEmpty());
    }

    // No connection: no prompt, no request, nothing replaced.
    void noConnection()
    {
        // A check on the default config.
        auto check = makeCheck(config());
        // Overrides makeCheck()'s always-true connection test.
        check->connected = [] { return false; };
        // The check stops at the connection test.
        QCOMPARE(check->run(), CheckOutcome::NoConnection);
        // No prompt is shown.
        QVERIFY(FPrompt.shown.isEmpty());
        // The server is never asked.
        QVERIFY(FServer->requests.isEmpty());
        // The old program is still in place and executable.
        QVERIFY(oldProgramKept());
    }

    // A server that cannot be reached at all (nothing listens on the port): the manifest
    // cannot be loaded, the message names it; nothing hangs.
    void unreachableServer()
    {
        // Takes a port the system hands out as free.
        QTcpServer probe;
        // Listens on port 0 so the system picks one.
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        // A recent library, so no library question.
        UpdateConfig c = config(recentLibrary());
        // Points the check at that port.
        c.server = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort()));
        // Closed again, so nothing listens there and connections are refused.
        probe.close();
        // A new check on that config.
        auto check = makeCheck(c);
        // The manifest cannot be loaded.
        QCOMPARE(check->run(), CheckOutcome::VersionFileUnusable);
        // The warning naming the local manifest is the only prompt.
        QCOMPARE(FPrompt.texts(), QStringList{versionFileMessage(inProgram(QStringLiteral("vidmaro.txt")))});
    }

    // Checks signatureValid() and publicKeyFromText() directly.
    void signatures()
    {
        // The signed data.
        const QByteArray data = "data";
        // A correct signature passes.
        QVERIFY(signatureValid(data, sign(data), FPublicKey));
        // One byte changed in the data fails.
        QVERIFY(!signatureValid("date", sign(data), FPublicKey));
        // A signature one byte short fails.
        QVERIFY(!signatureValid(data, sign(data).left(63), FPublicKey));
        // An empty key fails.
        QVERIFY(!signatureValid(data, sign(data), QByteArray()));
        // The key reads from its hex text; a trailing line break is allowed.
        QCOMPARE(publicKeyFromText(QString::fromLatin1(FPublicKey.toHex()) + u'\n'), FPublicKey);
        // Text that is not a key gives an empty result.
        QVERIFY(publicKeyFromText(QStringLiteral("xyz")).isEmpty());
        // 64 non-hex characters give an empty result.
        QVERIFY(publicKeyFromText(QString(64, u'g')).isEmpty());
    }

    // ---- The signing tool ---------------------------------------------------------------

    // A release made with vidmaro-sign is the one the check takes; its "check" command finds a
    // file changed after signing.
    void signingToolRelease()
    {
        // A private folder for the key.
        QTemporaryDir keys;
        // Where keygen writes the secret key.
        const QString secret = keys.filePath(QStringLiteral("release.key"));
        // keygen writes the secret key and prints the public key as text on standard output.
        const auto [keyStatus, keyOut] = runSign({QStringLiteral("keygen"), secret});
        // keygen succeeds.
        QCOMPARE(keyStatus, 0);
        // The printed key is read as the check reads one.
        const QByteArray publicKey = publicKeyFromText(QString::fromLatin1(keyOut));
        // The key has the expected length.
        QCOMPARE(publicKey.size(), kPublicKeyBytes);

        // The folder already holds Vidmaro.upd from init().
        const QString folder = onServer(QStringLiteral("/RV_DLLs/RAVL"));
        // The tool file to sign as well.
        QVERIFY(writeFile(folder + QStringLiteral("/ffprobe.upd"), "#!/bin/sh\necho probe\n"));
        // Where the tool writes its manifest.
        const QString manifestPath = folder + QStringLiteral("/vidmaro.txt");
        // Removes init()'s manifest, so what is read below is the tool's.
        QFile::remove(manifestPath);
        // Options first, then the secret key, the version and the files to list.
        const auto [status, out] =
            runSign({QStringLiteral("manifest"), QStringLiteral("--date"), QStringLiteral("24.12.26"),
                     QStringLiteral("--note"), kNote, QStringLiteral("--out"), manifestPath, secret,
                     QStringLiteral("1.7.0"), folder + QStringLiteral("/Vidmaro.upd"),
                     folder + QStringLiteral("/ffprobe.upd")});
        // The manifest is written.
        QCOMPARE(status, 0);
        // The written bytes.
        const QByteArray text = readFile(manifestPath);
        // The tool's output parses as a manifest.
        const std::optional<Manifest> manifest = parseManifest(text);
        // It is accepted.
        QVERIFY(manifest);
        // The version as given.
        QCOMPARE(manifest->version, QStringLiteral("1.7.0"));
        // The date as given.
        QCOMPARE(manifest->date, QStringLiteral("24.12.26"));
        // The note as given.
        QCOMPARE(manifest->note, kNote);
        // Two files listed.
        QCOMPARE(manifest->files.size(), 2);
        // The program entry matches the file on disk.
        QVERIFY(fileMatchesEntry(folder + QStringLiteral("/Vidmaro.upd"), *manifest->entry("Vidmaro.upd")));
        // The tool entry matches the file on disk.
        QVERIFY(fileMatchesEntry(folder + QStringLiteral("/ffprobe.upd"), *manifest->entry("ffprobe.upd")));
        // The .sig written beside the manifest verifies with the printed key.
        QVERIFY(signatureValid(text, readFile(manifestPath + QStringLiteral(".sig")), publicKey));
        // The tool's own check agrees.
        QCOMPARE(
            runSign({QStringLiteral("check"), QString::fromLatin1(publicKey.toHex()), manifestPath}).first,
            0);

        // The check takes it with that key and installs the program.
        FPrompt.answers = {true};
        // A recent library, so no library question.
        UpdateConfig c = config(recentLibrary());
        // Uses the tool's key instead of FPublicKey.
        c.publicKey = publicKey;
        // A new check on that config.
        auto check = makeCheck(c);
        // Restarts without starting anything.
        check->launch = noLaunch;
        // The tool's release is taken.
        QCOMPARE(check->run(), CheckOutcome::Restarting);
        // The program is replaced.
        QCOMPARE(readFile(inProgram(QStringLiteral("Vidmaro"))), kNewProgram);

        // A file changed after signing, and a manifest changed after signing.
        QVERIFY(writeFile(folder + QStringLiteral("/ffprobe.upd"), "#!/bin/sh\necho other\n"));
        // Checked again after ffprobe.upd changed.
        const auto [changedStatus, changedOut] =
            runSign({QStringLiteral("check"), QString::fromLatin1(publicKey.toHex()), manifestPath});
        // A changed file gives exit status 1.
        QCOMPARE(changedStatus, 1);
        // Each file is reported, the changed one as BAD.
        QVERIFY(changedOut.contains("ffprobe.upd: BAD"));
        // The unchanged one as good.
        QVERIFY(changedOut.contains("Vidmaro.upd: good"));
        // Changing the version breaks the manifest's signature.
        QVERIFY(writeFile(manifestPath, QByteArray(text).replace("1.7.0", "1.7.1")));
        QCOMPARE(
            runSign({QStringLiteral("check"), QString::fromLatin1(publicKey.toHex()), manifestPath}).first,
            1);
    }

    // What the tool will not write.
    void signingToolRefuses_data()
    {
        QTest::addColumn<QStringList>("arguments"); // after "manifest"; %k the key, %f a file
        // The expected exit status.
        QTest::addColumn<int>("status");
        // A good call exits with 0.
        QTest::newRow("good") << QStringList{"%k", "1.06.10", "%f"} << 0;
        // Usage errors, such as a bad version, exit with 2.
        QTest::newRow("version with letters") << QStringList{"%k", "1.x", "%f"} << 2;
        // An empty version part is a usage error.
        QTest::newRow("version with empty part") << QStringList{"%k", "1..2", "%f"} << 2;
        // No files is a usage error.
        QTest::newRow("no files") << QStringList{"%k", "1.06.10"} << 2;
        // A missing file exits with 1.
        QTest::newRow("missing file") << QStringList{"%k", "1.06.10", "%f", "%f-missing"} << 1;
        // The same name twice exits with 1.
        QTest::newRow("same name twice") << QStringList{"%k", "1.06.10", "%f", "%f"} << 1;
        // The file exists, so only the blank in its name refuses it.
        QTest::newRow("name with a blank") << QStringList{"%k", "1.06.10", "%f two"} << 1;
        // A note of two lines is a usage error.
        QTest::newRow("note of two lines") << QStringList{"--note", "a\nb", "%k", "1.06.10", "%f"} << 2;
        // An unknown option is a usage error.
        QTest::newRow("unknown option") << QStringList{"--channel", "x", "%k", "1.06.10", "%f"} << 2;
        // A missing key file exits with 1.
        QTest::newRow("no key") << QStringList{"%k-missing", "1.06.10", "%f"} << 1;
    }
    // Runs the tool with the row's arguments; the manifest and its .sig exist afterwards only on
    // success.
    void signingToolRefuses()
    {
        // Fetches the arguments.
        QFETCH(QStringList, arguments);
        // Fetches the expected status.
        QFETCH(int, status);
        // A private folder for key, files and output.
        QTemporaryDir dir;
        // Where keygen writes the secret key.
        const QString secret = dir.filePath(QStringLiteral("release.key"));
        // A fresh key for each row.
        QCOMPARE(runSign({QStringLiteral("keygen"), secret}).first, 0);
        // The file to list.
        const QString file = dir.filePath(QStringLiteral("Vidmaro.upd"));
        // The file's content.
        QVERIFY(writeFile(file, kNewProgram));
        // Present so the blank row fails on the name, not on a missing file.
        QVERIFY(writeFile(file + QStringLiteral(" two"), kNewProgram));
        // Where the tool writes its manifest.
        const QString out = dir.filePath(QStringLiteral("vidmaro.txt"));
        // The fixed start of every call.
        QStringList args = {QStringLiteral("manifest"), QStringLiteral("--out"), out};
        // a is a copy, so the replacements do not change the row's data.
        for (QString a : arguments)
            args << a.replace(QStringLiteral("%k"), secret).replace(QStringLiteral("%f"), file);
        // The tool's exit status.
        QCOMPARE(runSign(args).first, status);
        // A refusal writes no manifest.
        QCOMPARE(QFileInfo::exists(out), status == 0);
        // A refusal writes no signature either.
        QCOMPARE(QFileInfo::exists(out + QStringLiteral(".sig")), status == 0);
    }

    // ---- The main window ---------------------------------------------------------------

    // With "Updcheckx" on, each activation asks again; after a downloaded update the guard
    // stops further checks and the close timer runs.
    void activationRunsTheCheck()
    {
        // Options for a startup that does not show the main window.
        StartupOptions options;
        // The main window works on the test's program folder.
        options.programFolder = programFolder();
        // The window is never shown.
        options.showMainWindow = false;
        // Prompts go through FPrompt.
        Startup startup(FPrompt, options);
        // The main window the test drives.
        TfrmConverter *w = startup.mainWindow();
        // Turns on the option that makes activation run the check.
        w->UpdateCheck1->setChecked(true);
        // The main window's own check object.
        UpdateCheck &check = w->Updater();
        // Points it at the test server, with no library file, so the library question comes each
        // time.
        check.config = config();
        // The connection test always passes.
        check.connected = [] { return true; };

        // Two activations, each asking the library question and then offering the program, all
        // answered No.
        FPrompt.answers = {false, false, false, false};
        // First activation.
        w->FormActivate();
        // Second activation.
        w->FormActivate();
        // The library question came twice.
        QCOMPARE(FPrompt.texts().count(libraryQuestion()), 2);
        // The program offer came twice.
        QCOMPARE(FPrompt.texts().filter(QStringLiteral("Möchten Sie jetzt updaten ?")).size(), 2);
        // Memo1 shows the manifest text.
        QCOMPARE(w->Memo1->toPlainText().toUtf8(), published());

        // Forgets the first two rounds.
        FPrompt.shown.clear();
        // No to the libraries, yes to the program.
        FPrompt.answers = {false, true};
        // Third activation runs the update.
        w->FormActivate();
        // The startup guard is off after the download.
        QVERIFY(!startup.values.startupGuard);
        // The close timer runs.
        QVERIFY(w->Close_Timer.isActive());
        // The real launch starts the new program, which writes its marker.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(inProgram(QStringLiteral("marker"))), 5000);
        // Stopped so the window does not close during the rest of the test.
        w->Close_Timer.stop();
        // Prompts so far.
        const qsizetype asked = FPrompt.shown.size();
        // Another activation.
        w->FormActivate();
        // No further check runs after the downloaded update.
        QCOMPARE(FPrompt.shown.size(), asked);

        // Turns the option off again.
        w->UpdateCheck1->setChecked(false);
    }

private:
    // Runs vidmaro-sign; exit status and standard output.
    static std::pair<int, QByteArray> runSign(const QStringList &arguments)
    {
        // Runs the tool at the path in VIDMARO_SIGN_TOOL.
        QProcess p;
        // Starts it with the given arguments.
        p.start(QStringLiteral(VIDMARO_SIGN_TOOL), arguments);
        // A crash or a run over 30 seconds gives -1 and empty output, which matches none of the
        // expected statuses.
        if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit)
            return {-1, QByteArray()};
        // The exit code with everything written to standard output.
        return {p.exitCode(), p.readAllStandardOutput()};
    }
};

// QTEST_MAIN creates the application object that the progress dialog and main window need, then
// runs every private slot in order; the moc include is needed because TestUpdate is declared in
// this .cpp.
QTEST_MAIN(TestUpdate)
#include "tst_update.moc"

/*
 * Runs the update check of the main window. run refuses a second concurrent call and hands over to
 * check. check first offers new media libraries when the loaded one is dated on or before the
 * threshold; downloadLibraries and installLibraries fetch them into a staging folder and swap them
 * in together. It then loads the signed manifest, compares versions and offers the update,
 * downloads the program (and ffprobe when it was not found), and lets replaceProgram swap and
 * start it. The manifest is fetched at most once per check and cached in FManifestLoaded,
 * FManifest and FManifestText, which check resets first. FShowDialog and FOnTop carry the
 * progress-dialog settings from one download to the next.
 */
#include "update/UpdateCheck.h"

#include "common/PromptService.h"
#include "controls/WaitCursor.h"
#include "join/ToolOutput.h"
#include "update/FileSwap.h"
#include "update/Signature.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkInformation>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <dlfcn.h>
extern "C" {
#include <libavcodec/avcodec.h>
}

namespace vidmaro::update {

namespace {
// Waits by running a local event loop, so window messages keep being handled meanwhile; zero or a
// negative value returns at once without starting a loop.
void waitMs(int ms)
{
    if (ms <= 0)
        return;
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// ok reports only whether the file opened, so a file longer than maxBytes gives its first maxBytes
// without any error; a missing file gives empty content and ok false.
QByteArray readLimited(const QString &path, qint64 maxBytes, bool &ok)
{
    QFile file(path);
    ok = file.open(QIODevice::ReadOnly);
    return ok ? file.read(maxBytes) : QByteArray();
}

// Lines refused from the library list go to the log; a list of thousands gets a count.
constexpr int kLoggedRefusals = 20;

// An empty expected means there is no manifest entry to match the file against; only the
// manifest's own download passes one.
DownloadItem item(const QUrl &url, const QString &folder, const std::optional<ManifestEntry> &expected,
                  bool executable = false)
{
    DownloadItem i;
    i.url = url;
    i.targetFolder = folder;
    i.executable = executable;
    i.expected = expected;
    return i;
}
} // namespace

// Server and public key come from the build settings VIDMARO_UPDATE_SERVER and
// VIDMARO_UPDATE_PUBLIC_KEY; ffprobe counts as found when join::findTool returns a non-empty path
// for it.
UpdateConfig buildConfig(const QString &programFolder, const QString &ownVersion)
{
    UpdateConfig config;
    config.server = QUrl(QStringLiteral(VIDMARO_UPDATE_SERVER));
    config.publicKey = publicKeyFromText(QStringLiteral(VIDMARO_UPDATE_PUBLIC_KEY));
    config.programFolder = programFolder;
    config.ownVersion = ownVersion;
    config.libraryFile = loadedMediaLibrary();
    config.probeToolFound = !join::findTool(QString::fromLatin1(kProbeTool), programFolder).isEmpty();
    return config;
}

QString loadedMediaLibrary()
{
    Dl_info info{};
    // dladdr finds the shared object that holds avcodec_version, so the result is the avcodec file
    // actually loaded into this process; a zero return or a null file name leaves the result
    // empty.
    if (dladdr(reinterpret_cast<void *>(&avcodec_version), &info) != 0 && info.dli_fname)
        return QFileInfo(QFile::decodeName(info.dli_fname)).absoluteFilePath();
    return {};
}

bool internetConnected()
{
    // A default backend is loaded only when no instance exists yet; if none can be loaded the
    // answer is "connected".
    if (!QNetworkInformation::instance() && !QNetworkInformation::loadDefaultBackend())
        return true;
    const QNetworkInformation *network = QNetworkInformation::instance();
    if (!network || !network->supports(QNetworkInformation::Feature::Reachability))
        return true;
    // Every reachability other than Disconnected, Unknown included, lets the check go on.
    return network->reachability() != QNetworkInformation::Reachability::Disconnected;
}

bool launchProgram(const QString &file, const QString &parameters, const QString &folder, const QString &mode)
{
    // Parameters are split at blanks with empty parts dropped, so "  -a  b" gives "-a" and "b",
    // and no single argument can hold a blank.
    const QStringList arguments = parameters.split(u' ', Qt::SkipEmptyParts);
    if (mode.toUpper() == QLatin1String("ADMIN"))
        return QProcess::startDetached(QStringLiteral("pkexec"), QStringList{file} + arguments, folder);
    return QProcess::startDetached(file, arguments, folder);
}

// The downloader's log lines go through writeLog, which reads the log callback on each call, so
// log may be set after construction.
UpdateCheck::UpdateCheck(PromptService &prompt, UpdateConfig config_)
    : config(std::move(config_)), FPrompt(prompt),
      FDownloader([this](const QString &line) { writeLog(line); })
{
}

void UpdateCheck::writeLog(const QString &line) const
{
    if (log)
        log(line);
}

void UpdateCheck::show(const QString &text) const
{
    if (showText)
        showText(text);
}

QUrl UpdateCheck::serverUrl(const QString &path) const
{
    QString base = config.server.toString(QUrl::StripTrailingSlash);
    return QUrl(base + path);
}

QString UpdateCheck::inFolder(const char *name) const
{
    return QDir(config.programFolder).absoluteFilePath(QString::fromLatin1(name));
}

CheckOutcome UpdateCheck::run(QWidget *parent)
{
    // The waits below process window messages, and the windows may ask for a check again.
    if (FRunning)
        return CheckOutcome::Busy;
    // isRunning reports this flag while check runs; check returns normally on every path, so it is
    // cleared again.
    FRunning = true;
    const CheckOutcome outcome = check(parent);
    FRunning = false;
    return outcome;
}

DownloadOptions UpdateCheck::downloadOptions(QWidget *parent, qint64 maxBytes) const
{
    // The dialog settings are copied from FShowDialog and FOnTop as they stand now, so options
    // made after a library-list download carry the dialog switched on and on top unless the caller
    // overrides them.
    DownloadOptions options;
    options.publicKey = config.publicKey;
    options.transferTimeoutMs = config.transferTimeoutMs;
    options.maxBytes = maxBytes;
    options.showDialog = FShowDialog;
    options.dialogOnTop = FOnTop;
    options.dialogParent = parent;
    return options;
}

std::optional<Manifest> UpdateCheck::manifest(QWidget *parent)
{
    // The cached answer is returned even when it is empty, so a failed manifest download is not
    // retried within the same check.
    if (FManifestLoaded)
        return FManifest;
    FManifestLoaded = true;
    // A manifest of an earlier check must not stand in for one that did not arrive.
    const QString path = inFolder(kVersionFile);
    QFile::remove(path);
    DownloadOptions options = downloadOptions(parent, config.maxTextBytes);
    options.dialogOnTop = false;
    // The manifest alone carries a signature.
    FDownloader.download({item(serverUrl(QLatin1String(kProgramFolderPath) + QLatin1String(kVersionFile)),
                               config.programFolder, std::nullopt)},
                         options);
    bool read = false;
    // The file is read back from disk rather than taken from the download result; since it was
    // removed first, a failed download leaves nothing to open, read stays false and FManifest
    // stays empty.
    FManifestText = readLimited(path, config.maxTextBytes, read);
    QString error;
    if (read)
        FManifest = parseManifest(FManifestText, &error);
    // Only a file that arrived but does not parse is logged here; a missing file is reported by
    // check's warning.
    if (read && !FManifest)
        writeLog(QStringLiteral("***Update: the manifest is unusable: ") + error);
    return FManifest;
}

void UpdateCheck::downloadLibraries(QWidget *parent, const Manifest &manifest)
{
    // A manifest from before this program's release names older libraries than it was built
    // for: a replayed one must not bring them back.
    if (compareVersions(manifest.version, config.ownVersion).value_or(-1) < 0) {
        writeLog(QStringLiteral("***Library download: the manifest is older than this program (%1)")
                     .arg(manifest.version));
        return;
    }
    const QString staging = inFolder(kStagingFolder);
    // Leftovers of an interrupted download are not taken.
    QDir(staging).removeRecursively();
    if (!installLibraries(parent, manifest, staging))
        writeLog(QStringLiteral("***Library download: no library replaced"));
    // The staging folder is removed again whatever the outcome, so nothing from this attempt is
    // left for the next.
    QDir(staging).removeRecursively();
}

// Returns true when the list names no library or when all named ones were downloaded and swapped
// in; on false the caller logs that no library was replaced.
bool UpdateCheck::installLibraries(QWidget *parent, const Manifest &manifest, const QString &staging)
{
    const QString newFolder = staging + QStringLiteral("/new");
    if (!QDir().mkpath(newFolder)) {
        writeLog(QStringLiteral("***Library download: cannot create ") + newFolder);
        return false;
    }
    // The list itself needs a manifest entry so that its download is matched against it like every
    // other file.
    const std::optional<ManifestEntry> listEntry = manifest.entry(QLatin1String(kLibraryListFile));
    if (!listEntry) {
        writeLog(QStringLiteral("***Library list: not in the manifest"));
        return false;
    }
    const DownloadResult listResult =
        FDownloader
            .download({item(serverUrl(QLatin1String(kLibraryFolderPath) + QLatin1String(kLibraryListFile)),
                            newFolder, listEntry)},
                      downloadOptions(parent, config.maxTextBytes))
            .value(0);

    // From here on every later download of this object shows the dialog on top; processEvents lets
    // pending window events run before the list is read.
    FOnTop = true;
    FShowDialog = true;
    QCoreApplication::processEvents();
    if (!listResult.ok)
        return false;

    bool read = false;
    // An unreadable file gives empty content, which parses to no names and no refused line.
    const QByteArray content = readLimited(listResult.path, config.maxTextBytes, read);
    const LibraryList list = parseLibraryList(content);
    show(list.names.join(u'\n'));
    // At most kLoggedRefusals lines are logged, each cut to 200 characters, and the rest only
    // counted: 25 refused lines give 20 log lines and "5 more names refused".
    for (int i = 0; i < list.refused.size() && i < kLoggedRefusals; ++i)
        writeLog(QStringLiteral("***Library list: name refused: ") + list.refused[i].left(200));
    if (list.refused.size() > kLoggedRefusals)
        writeLog(QStringLiteral("***Library list: %1 more names refused")
                     .arg(list.refused.size() - kLoggedRefusals));

    // Every library must be one the manifest describes, else none is fetched.
    QList<DownloadItem> items;
    for (const QString &name : list.names) {
        const std::optional<ManifestEntry> entry = manifest.entry(name);
        // One unknown name ends the install before any library has been downloaded.
        if (!entry) {
            writeLog(QStringLiteral("***Library list: not in the manifest: ") + name.left(200));
            return false;
        }
        items << item(
            serverUrl(QLatin1String(kLibraryFolderPath) + QString::fromUtf8(QUrl::toPercentEncoding(name))),
            newFolder, entry);
    }
    if (items.isEmpty())
        return true;
    // All libraries go into one download call with the large file limit.
    const QList<DownloadResult> results =
        FDownloader.download(items, downloadOptions(parent, config.maxFileBytes));
    // A single failed file stops the install before the swap, so no library is replaced from a
    // partial set.
    for (const DownloadResult &result : results)
        if (!result.ok)
            return false; // the downloader has logged why
    QString error;
    // Libraries being replaced are moved to "old" in the staging folder, which downloadLibraries
    // removes afterwards.
    if (!swapInTogether(newFolder, config.programFolder, staging + QStringLiteral("/old"), list.names,
                        error)) {
        writeLog(QStringLiteral("***Library download: ") + error);
        return false;
    }
    writeLog(QStringLiteral("Libraries replaced: ") + list.names.join(QStringLiteral(", ")));
    return true;
}

CheckOutcome UpdateCheck::check(QWidget *parent)
{
    WaitCursor cursor;
    QCoreApplication::processEvents();
    // Without a connected callback the check goes on as if connected.
    if (connected && !connected())
        return CheckOutcome::NoConnection;
    // Per-check state is reset so a second check downloads the manifest afresh.
    FOnTop = false;
    FManifestLoaded = false;
    FManifest.reset();
    FManifestText.clear();

    // With no loaded library the file day is the missing-library day, whose key "18991230" is
    // below "20190908", so the library question is always asked then.
    if (librariesTooOld(fileDay(config.libraryFile))) {
        // The manifest is downloaded here only when the user agrees; otherwise its first download
        // is the one below.
        if (cursor.normalCursorFor([&] { return FPrompt.question(libraryQuestion(), parent); })) {
            // The manifest says which libraries are the right ones.
            if (const std::optional<Manifest> m = manifest(parent))
                downloadLibraries(parent, *m);
        }
    }
    QFile::remove(inFolder(kLibraryListFile));

    // The program date is taken before any file is replaced; a missing program file shows as
    // "30.12.1899".
    const QString programDate = programDateText(fileDay(inFolder(kProgramFile)));
    // Reuses the manifest if the library step already loaded it.
    const std::optional<Manifest> release = manifest(parent);
    if (!release) {
        cursor.normalCursorFor([&] {
            FPrompt.warning(versionFileMessage(QDir::toNativeSeparators(inFolder(kVersionFile))), parent);
        });
        return CheckOutcome::VersionFileUnusable;
    }
    show(QString::fromUtf8(FManifestText));
    // Unreadable versions count as not newer, so they end in UpToDate, as does "1.6.0" offered to
    // "1.6".
    if (!isNewerVersion(config.ownVersion, release->version))
        return CheckOutcome::UpToDate;
    if (!cursor.normalCursorFor([&] {
            return FPrompt.question(offerQuestion(release->versionInfo(), config.ownVersion, programDate),
                                    parent);
        }))
        return CheckOutcome::Declined;

    FShowDialog = true;
    // Files of an earlier, interrupted update are not taken for this one.
    QFile::remove(inFolder(kProgramUpdateFile));
    QFile::remove(inFolder(kProbeUpdateFile));
    const std::optional<ManifestEntry> programEntry = release->entry(QLatin1String(kProgramUpdateFile));
    QList<DownloadResult> results;
    // Without an entry for the program, one failed result with an error text takes its place, so
    // replaceProgram goes down its failure path and logs that text.
    if (programEntry) {
        QList<DownloadItem> items;
        items << item(serverUrl(QLatin1String(kProgramFolderPath) + QLatin1String(kProgramUpdateFile)),
                      config.programFolder, programEntry, true);
        // ffprobe is fetched only when it was not found when the config was built; it is always
        // the second item, which replaceProgram reads as index 1.
        if (!config.probeToolFound) {
            const std::optional<ManifestEntry> toolEntry = release->entry(QLatin1String(kProbeUpdateFile));
            if (toolEntry)
                items << item(serverUrl(QLatin1String(kProgramFolderPath) + QLatin1String(kProbeUpdateFile)),
                              config.programFolder, toolEntry, true);
            else
                writeLog(QStringLiteral("***Update: ffprobe.upd is not in the manifest"));
        }
        // The program download always shows the dialog, but not on top, whatever the flags say.
        DownloadOptions options = downloadOptions(parent, config.maxFileBytes);
        options.showDialog = true;
        options.dialogOnTop = false;
        results = FDownloader.download(items, options);
    } else {
        results << DownloadResult{inFolder(kProgramUpdateFile), false,
                                  QStringLiteral("Vidmaro.upd is not in the manifest")};
    }

    FUpdateDownloaded = true;
    // Clears the memo that showed the manifest text.
    show(QString());
    const CheckOutcome outcome = replaceProgram(results, programEntry);
    if (outcome == CheckOutcome::UpdateFailed)
        cursor.normalCursorFor([&] { FPrompt.notice(updateFailedMessage(), parent); });
    return outcome;
}

CheckOutcome UpdateCheck::replaceProgram(const QList<DownloadResult> &results,
                                         const std::optional<ManifestEntry> &programEntry)
{
    const QString program = inFolder(kProgramFile);
    const QString update = inFolder(kProgramUpdateFile);
    const QString old = inFolder(kProgramOldFile);
    // value(0) gives a default result when the list is empty.
    const DownloadResult &programResult = results.value(0);

    // Only a checked download replaces the program.
    bool replaced = false;
    // The old program is moved aside before the new one takes its name; replaced is true only when
    // that last rename worked.
    if (programResult.ok && programEntry) {
        QFile::remove(old);
        QFile::rename(program, old);
        replaced = QFile::rename(update, program);
    }
    // The ffprobe update is renamed whenever it downloaded, whether or not the program was
    // replaced.
    if (results.size() > 1 && results[1].ok)
        QFile::rename(inFolder(kProbeUpdateFile), inFolder(kProbeTool));

    // The file now called "Vidmaro" must be the one that was checked.
    const bool verified = replaced && QFileInfo(program).isFile() && QFileInfo(program).isExecutable() &&
                          fileMatchesEntry(program, *programEntry);
    if (verified) {
        // A failed start is logged, but the outcome stays Restarting.
        waitMs(config.restartDelayMs);
        if (!launch || !launch(program, QString(), config.programFolder, QStringLiteral("Adn")))
            writeLog(QStringLiteral("***Update: the new program could not be started: ") + program);
        return CheckOutcome::Restarting;
    }

    // Whatever arrived goes; the old program is back under its name.
    if (replaced)
        QFile::remove(program);
    QFile::remove(update);
    if (!QFileInfo::exists(program))
        QFile::rename(old, program);
    // The downloader's error is preferred; without one the log says the program was not replaced.
    writeLog(QStringLiteral("***Update not installed: ") +
             (programResult.error.isEmpty() ? QStringLiteral("program not replaced") : programResult.error));
    return CheckOutcome::UpdateFailed;
}

} // namespace vidmaro::update

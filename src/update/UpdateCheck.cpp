#include "update/UpdateCheck.h"

#include "common/PromptService.h"
#include "controls/WaitCursor.h"
#include "join/ToolOutput.h"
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
void waitMs(int ms)
{
    if (ms <= 0)
        return;
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QByteArray readLimited(const QString &path, qint64 maxBytes, bool &ok)
{
    QFile file(path);
    ok = file.open(QIODevice::ReadOnly);
    return ok ? file.read(maxBytes) : QByteArray();
}

// Lines refused from the library list go to the log; a list of thousands gets a count.
constexpr int kLoggedRefusals = 20;
} // namespace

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
    if (dladdr(reinterpret_cast<void *>(&avcodec_version), &info) != 0 && info.dli_fname)
        return QFileInfo(QFile::decodeName(info.dli_fname)).absoluteFilePath();
    return {};
}

bool internetConnected()
{
    if (!QNetworkInformation::instance() && !QNetworkInformation::loadDefaultBackend())
        return true;
    const QNetworkInformation *network = QNetworkInformation::instance();
    if (!network || !network->supports(QNetworkInformation::Feature::Reachability))
        return true;
    return network->reachability() != QNetworkInformation::Reachability::Disconnected;
}

bool launchProgram(const QString &file, const QString &parameters, const QString &folder, const QString &mode)
{
    const QStringList arguments = parameters.split(u' ', Qt::SkipEmptyParts);
    if (mode.toUpper() == QLatin1String("ADMIN"))
        return QProcess::startDetached(QStringLiteral("pkexec"), QStringList{file} + arguments, folder);
    return QProcess::startDetached(file, arguments, folder);
}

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
    FRunning = true;
    const CheckOutcome outcome = check(parent);
    FRunning = false;
    return outcome;
}

void UpdateCheck::downloadLibraries(QWidget *parent)
{
    DownloadOptions options;
    options.publicKey = config.publicKey;
    options.transferTimeoutMs = config.transferTimeoutMs;
    options.maxBytes = config.maxTextBytes;
    options.showDialog = FShowDialog;
    options.dialogOnTop = FOnTop;
    options.dialogParent = parent;
    FDownloader.download({{serverUrl(QLatin1String(kLibraryFolderPath) + QLatin1String(kLibraryListFile)),
                           config.programFolder}},
                         options);

    FOnTop = true;
    FShowDialog = true;
    QCoreApplication::processEvents();

    bool read = false;
    const QByteArray content = readLimited(inFolder(kLibraryListFile), config.maxTextBytes, read);
    const LibraryList list = parseLibraryList(content);
    show(list.names.join(u'\n'));
    for (int i = 0; i < list.refused.size() && i < kLoggedRefusals; ++i)
        writeLog(QStringLiteral("***Library list: name refused: ") + list.refused[i].left(200));
    if (list.refused.size() > kLoggedRefusals)
        writeLog(QStringLiteral("***Library list: %1 more names refused")
                     .arg(list.refused.size() - kLoggedRefusals));

    QList<DownloadItem> items;
    for (const QString &name : list.names) {
        DownloadItem item;
        item.url =
            serverUrl(QLatin1String(kLibraryFolderPath) + QString::fromUtf8(QUrl::toPercentEncoding(name)));
        item.targetFolder = config.programFolder;
        items << item;
    }
    if (!items.isEmpty()) {
        options.showDialog = FShowDialog;
        options.dialogOnTop = FOnTop;
        options.maxBytes = config.maxFileBytes;
        FDownloader.download(items, options);
    }
}

CheckOutcome UpdateCheck::check(QWidget *parent)
{
    WaitCursor cursor;
    QCoreApplication::processEvents();
    if (connected && !connected())
        return CheckOutcome::NoConnection;
    FOnTop = false;

    if (librariesTooOld(fileDay(config.libraryFile))) {
        if (cursor.normalCursorFor([&] { return FPrompt.question(libraryQuestion(), parent); }))
            downloadLibraries(parent);
    }
    QFile::remove(inFolder(kLibraryListFile));

    // A version file of an earlier check must not stand in for one that did not arrive.
    QFile::remove(inFolder(kVersionFile));
    DownloadOptions options;
    options.publicKey = config.publicKey;
    options.transferTimeoutMs = config.transferTimeoutMs;
    options.maxBytes = config.maxTextBytes;
    options.showDialog = FShowDialog;
    options.dialogOnTop = false;
    options.dialogParent = parent;
    FDownloader.download(
        {{serverUrl(QLatin1String(kProgramFolderPath) + QLatin1String(kVersionFile)), config.programFolder}},
        options);

    const QString programDate = programDateText(fileDay(inFolder(kProgramFile)));
    const QString versionPath = inFolder(kVersionFile);
    bool read = false;
    const QByteArray content = readLimited(versionPath, config.maxTextBytes, read);
    const std::optional<VersionInfo> info = read ? parseVersionFile(content) : std::nullopt;
    if (!info) {
        cursor.normalCursorFor(
            [&] { FPrompt.warning(versionFileMessage(QDir::toNativeSeparators(versionPath)), parent); });
        return CheckOutcome::VersionFileUnusable;
    }
    show(QString::fromUtf8(content));
    if (!isNewerVersion(config.ownVersion, info->version))
        return CheckOutcome::UpToDate;
    if (!cursor.normalCursorFor(
            [&] { return FPrompt.question(offerQuestion(*info, config.ownVersion, programDate), parent); }))
        return CheckOutcome::Declined;

    FShowDialog = true;
    // Files of an earlier, interrupted update are not taken for this one.
    QFile::remove(inFolder(kProgramUpdateFile));
    QFile::remove(inFolder(kProbeUpdateFile));
    QList<DownloadItem> items;
    items << DownloadItem{serverUrl(QLatin1String(kProgramFolderPath) + QLatin1String(kProgramUpdateFile)),
                          config.programFolder, true};
    if (!config.probeToolFound)
        items << DownloadItem{serverUrl(QLatin1String(kProgramFolderPath) + QLatin1String(kProbeUpdateFile)),
                              config.programFolder, true};
    options.showDialog = true;
    options.maxBytes = config.maxFileBytes;
    const QList<DownloadResult> results = FDownloader.download(items, options);

    FUpdateDownloaded = true;
    show(QString());
    const CheckOutcome outcome = replaceProgram(results);
    if (outcome == CheckOutcome::UpdateFailed)
        cursor.normalCursorFor([&] { FPrompt.notice(updateFailedMessage(), parent); });
    return outcome;
}

CheckOutcome UpdateCheck::replaceProgram(const QList<DownloadResult> &results)
{
    const QString program = inFolder(kProgramFile);
    const QString update = inFolder(kProgramUpdateFile);
    const QString old = inFolder(kProgramOldFile);
    const DownloadResult &programResult = results.value(0);

    // Only a verified download replaces the program.
    bool replaced = false;
    if (programResult.ok) {
        QFile::remove(old);
        QFile::rename(program, old);
        replaced = QFile::rename(update, program);
    }
    if (results.size() > 1 && results[1].ok)
        QFile::rename(inFolder(kProbeUpdateFile), inFolder(kProbeTool));

    // The file now called "Vidmaro" must be the one whose signature was checked.
    const bool verified = replaced && QFileInfo(program).isFile() && QFileInfo(program).isExecutable() &&
                          fileSignatureValid(program, programResult.signature, config.publicKey);
    if (verified) {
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
    writeLog(QStringLiteral("***Update not installed: ") +
             (programResult.error.isEmpty() ? QStringLiteral("program not replaced") : programResult.error));
    return CheckOutcome::UpdateFailed;
}

} // namespace vidmaro::update

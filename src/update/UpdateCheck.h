#pragma once
// The update check of the main window: are the loaded media libraries recent enough, is there a
// newer program version; download what the user agrees to, replace the program and start the
// new one. What may be downloaded is decided by the signed release manifest "vidmaro.txt"
// (Manifest.h): its signature is checked first, every other file must match its entry. New
// libraries are taken all together or not at all. Everything it depends on (server, key,
// program folder, library file, the connection test, the program launcher) is given from
// outside, so tests run it against a server of their own in a folder of their own.
// Main thread only: all fields belong to it.

#include "update/Downloader.h"
#include "update/Manifest.h"
#include "update/UpdateRules.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

class QWidget;

namespace vidmaro {
class PromptService;
}

namespace vidmaro::update {

struct UpdateConfig {
    QUrl server;          // https (or http on this machine), host and port; the paths are appended
    QByteArray publicKey; // 32 bytes; the manifest must be signed with its secret key
    QString programFolder;
    QString ownVersion;
    QString libraryFile;        // the media library the program has loaded; empty: none
    bool probeToolFound = true; // ffprobe is in the program folder or on the search path
    int transferTimeoutMs = 30000;
    int restartDelayMs = 150;
    qint64 maxTextBytes = qint64(1) << 20; // version file and library list
    qint64 maxFileBytes = qint64(1) << 30; // libraries, program, tool
};

// The build's settings: its update server and public key, this program's folder and version,
// the loaded media library and whether ffprobe can be found.
UpdateConfig buildConfig(const QString &programFolder, const QString &ownVersion);

// The file of the avcodec library this process has loaded; empty when none can be found.
QString loadedMediaLibrary();

// Whether the system reports a connection; true when it cannot tell (the request then fails on
// its own and the check ends quietly).
bool internetConnected();

// Starts file with the parameters (split at blanks) in folder, detached. Mode "ADMIN" (any case)
// asks for elevation through pkexec.
bool launchProgram(const QString &file, const QString &parameters, const QString &folder,
                   const QString &mode);

enum class CheckOutcome {
    Busy,                // a check is already running
    NoConnection,        // silent end
    VersionFileUnusable, // message naming the file (missing, unsigned or not a manifest)
    UpToDate,            // no newer version
    Declined,            // the user said No to the update
    UpdateFailed,        // old program kept, message shown
    Restarting,          // the new program has been started; this instance is to close
};

class UpdateCheck {
public:
    UpdateCheck(PromptService &prompt, UpdateConfig config);

    UpdateConfig config;
    std::function<bool()> connected = internetConnected;
    std::function<bool(const QString &, const QString &, const QString &, const QString &)> launch =
        launchProgram;
    std::function<void(const QString &)> log;      // lines for the log window
    std::function<void(const QString &)> showText; // the main window's memo

    // The whole check; parent is the parent of the questions and of the progress dialog.
    CheckOutcome run(QWidget *parent = nullptr);

    bool isRunning() const { return FRunning; }
    // A program update has been downloaded (with or without success): later activations do
    // not check again.
    bool updateDownloaded() const { return FUpdateDownloaded; }
    // The progress dialog stays switched on once a check has switched it on.
    bool showDialog() const { return FShowDialog; }
    Downloader &downloader() { return FDownloader; }

private:
    CheckOutcome check(QWidget *parent);
    DownloadOptions downloadOptions(QWidget *parent, qint64 maxBytes) const;
    // The release manifest, downloaded once per check; empty when it is missing, unsigned or
    // no manifest. Its text stays in the program folder as "vidmaro.txt".
    std::optional<Manifest> manifest(QWidget *parent);
    void downloadLibraries(QWidget *parent, const Manifest &manifest);
    bool installLibraries(QWidget *parent, const Manifest &manifest, const QString &staging);
    CheckOutcome replaceProgram(const QList<DownloadResult> &results,
                                const std::optional<ManifestEntry> &program);
    QUrl serverUrl(const QString &path) const;
    QString inFolder(const char *name) const;
    void writeLog(const QString &line) const;
    void show(const QString &text) const;

    PromptService &FPrompt;
    Downloader FDownloader;
    bool FRunning = false;
    bool FUpdateDownloaded = false;
    bool FShowDialog = false;
    bool FOnTop = false;
    // The manifest of the running check: loaded or not yet, and what came.
    bool FManifestLoaded = false;
    std::optional<Manifest> FManifest;
    QByteArray FManifestText;
};

} // namespace vidmaro::update

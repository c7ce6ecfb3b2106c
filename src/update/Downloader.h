#pragma once
// Downloads update files into a folder. A file is checked either against its entry of the
// release manifest (its name, size and SHA-256) or, for the manifest itself, against its
// detached signature "NAME.sig"; it is written beside its target as "NAME.part" and takes its
// name only once checked. Only HTTPS addresses are fetched (plain HTTP from this machine only),
// also after redirects. The caller's thread waits in a local event loop, so the windows keep
// painting; a transfer that stalls ends after a time-out; the progress dialog's "Cancel"
// cancels the rest. Main thread only.

#include "update/Manifest.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <functional>

class QIODevice;
class QNetworkAccessManager;
class QProgressDialog;
class QWidget;

namespace vidmaro::update {

struct DownloadItem {
    QUrl url;
    QString targetFolder;    // with or without a trailing separator
    bool executable = false; // gets its run permission once checked
    // The file must be this entry (its name the file name of the address); without one it
    // must carry a valid signature.
    std::optional<ManifestEntry> expected;
    // The file keeps its name from the address.
    QString fileName() const;
    QString targetPath() const;
};

struct DownloadResult {
    QString path;    // the target file
    bool ok = false; // downloaded and checked
    QString error;   // why not, for the log
};

struct DownloadOptions {
    QByteArray publicKey;              // 32 bytes; without it no signature is accepted
    int transferTimeoutMs = 30000;     // no progress for this long: the transfer failed
    qint64 maxBytes = qint64(1) << 30; // larger files are not taken
    bool showDialog = false;
    bool dialogOnTop = false;
    QWidget *dialogParent = nullptr;
};

class Downloader {
public:
    using LogFunction = std::function<void(const QString &)>;
    explicit Downloader(LogFunction log = {});
    ~Downloader();
    Downloader(const Downloader &) = delete;
    Downloader &operator=(const Downloader &) = delete;

    // Downloads the items one after another; one result per item, in order.
    QList<DownloadResult> download(const QList<DownloadItem> &items, const DownloadOptions &options);

    // True when the user cancelled the last download().
    bool cancelled() const { return FCancelled; }

    // The dialog while a download() runs, else null (for tests and screenshots).
    QProgressDialog *dialog() const { return FDialog; }

private:
    bool fetch(const QUrl &url, QIODevice &sink, qint64 maxBytes, int timeoutMs, QString &error,
               const std::function<void(qint64, qint64)> &progress);
    bool checkSignature(const QUrl &url, const QString &path, const DownloadOptions &options, QString &error);
    DownloadResult downloadOne(const DownloadItem &item, const DownloadOptions &options, int index,
                               int count);
    void log(const QString &line) const;

    LogFunction FLog;
    QNetworkAccessManager *FManager;
    QProgressDialog *FDialog = nullptr;
    bool FCancelled = false;
    std::function<void()> FAbortCurrent;
};

} // namespace vidmaro::update

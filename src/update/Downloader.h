#pragma once
// Downloads update files into the program folder. Each file "NAME" comes with its detached
// signature "NAME.sig"; the file is written beside its target as "NAME.part" and takes its name
// only once the signature has been checked. The caller's thread waits in a local event loop, so
// the windows keep painting; a transfer that stalls ends after a time-out; the progress
// dialog's "Cancel" cancels the rest.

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
    // The file keeps its name from the address.
    QString fileName() const;
    QString targetPath() const;
};

struct DownloadResult {
    QString path;         // the target file
    bool ok = false;      // downloaded and its signature checked
    QString error;        // why not, for the log
    QByteArray signature; // the checked signature
};

struct DownloadOptions {
    QByteArray publicKey;              // 32 bytes; without it nothing is accepted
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

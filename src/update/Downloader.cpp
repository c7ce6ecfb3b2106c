/*
 * Fetches update files over HTTPS into a NAME.part file, checks each and only then renames it onto
 * its target. download() walks the items in order under an optional progress dialog. For each
 * item, downloadOne() checks the name and sets the size limit. It then calls fetch() and tests the
 * part file against its manifest entry or, without one, through checkSignature(), which fetches
 * NAME.sig with fetch() too. fetch() waits in a local event loop; FAbortCurrent lets the dialog's
 * cancel abort the running reply, and FCancelled, reset by each download(), makes the remaining
 * items fail without a transfer.
 */
#include "update/Downloader.h"

#include "update/FileSwap.h"
#include "update/Signature.h"
#include "update/UpdateRules.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QProgressDialog>

#include <memory>

namespace vidmaro::update {

namespace {
// A signature file is 64 bytes; anything much larger is not one.
constexpr qint64 kMaxSignatureBytes = 4096;

// Rounds down and changes unit at ten of the next, e.g. 5000 gives "5000 B" and 20480 gives "20
// KB"; a negative count, as for an unknown total, gives "?".
QString sizeText(qint64 bytes)
{
    if (bytes < 0)
        return QStringLiteral("?");
    if (bytes < 10 * 1024)
        return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < 10 * 1024 * 1024)
        return QString::number(bytes / 1024) + QStringLiteral(" KB");
    return QString::number(bytes / (1024 * 1024)) + QStringLiteral(" MB");
}

// Whole minutes, rounded down, from two minutes on: 150 gives "2 minutes".
QString secondsText(qint64 seconds)
{
    if (seconds < 120)
        return QString::number(seconds) + QStringLiteral(" sec");
    return QString::number(seconds / 60) + QStringLiteral(" minutes");
}
} // namespace

QString DownloadItem::fileName() const
{
    return url.fileName();
}

QString DownloadItem::targetPath() const
{
    return QDir(targetFolder).absoluteFilePath(fileName());
}

Downloader::Downloader(LogFunction log) : FLog(std::move(log)), FManager(new QNetworkAccessManager) {}

Downloader::~Downloader()
{
    delete FManager;
}

void Downloader::log(const QString &line) const
{
    if (FLog)
        FLog(line);
}

// Returns true only for a complete HTTP 200 answer of at most maxBytes written in full to sink;
// otherwise error says why.
bool Downloader::fetch(const QUrl &url, QIODevice &sink, qint64 maxBytes, int timeoutMs, QString &error,
                       const std::function<void(qint64, qint64)> &progress)
{
    if (!isAllowedDownloadUrl(url)) {
        error = QStringLiteral("keine HTTPS-Adresse: ") + url.toDisplayString();
        return false;
    }
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("WebCopy"));
    // The time-out aborts a stalled reply with OperationCanceledError, which is read below as a
    // time-out.
    request.setTransferTimeout(timeoutMs);
    // A redirect is followed only to an address that could have been asked for directly.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);

    QNetworkReply *reply = FManager->get(request);
    QEventLoop loop;
    bool redirectRefused = false;
    bool tooLarge = false;
    bool writeFailed = false;
    qint64 received = 0;
    // Counts before writing, so the chunk that passes maxBytes is dropped and the reply aborted.
    auto take = [&] {
        const QByteArray chunk = reply->readAll();
        received += chunk.size();
        if (received > maxBytes) {
            tooLarge = true;
            reply->abort();
            return;
        }
        if (sink.write(chunk) != chunk.size()) {
            writeFailed = true;
            reply->abort();
        }
    };
    // A declared length above the limit aborts the transfer before any body arrives.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > maxBytes) {
            tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::redirected, &loop, [&](const QUrl &target) {
        if (isAllowedDownloadUrl(target)) {
            emit reply->redirectAllowed();
        } else {
            redirectRefused = true;
            error = QStringLiteral("Umleitung auf eine Adresse ohne HTTPS: ") + target.toDisplayString();
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, take);
    QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, [&](qint64 done, qint64 total) {
        if (progress)
            progress(done, total);
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Lets the dialog's cancel abort this reply; it is cleared after the loop so a later cancel
    // touches no finished reply.
    FAbortCurrent = [reply] { reply->abort(); };
    // Enters the loop only while the reply is unfinished, since the finished signal that quits it
    // would not come again.
    if (!reply->isFinished())
        loop.exec();
    FAbortCurrent = nullptr;
    // Drains bytes left after the last readyRead; skipped after an abort so nothing more reaches
    // the sink.
    if (!redirectRefused && !tooLarge && !writeFailed && reply->error() == QNetworkReply::NoError)
        take();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    bool ok = false;
    // Cancellation is tested first because its abort also reports OperationCanceledError, which
    // would otherwise read as a time-out.
    if (FCancelled)
        error = QStringLiteral("abgebrochen");
    else if (redirectRefused)
        ; // said above
    else if (tooLarge)
        error = QStringLiteral("Datei zu groß");
    else if (writeFailed)
        error = QStringLiteral("Schreibfehler");
    else if (reply->error() == QNetworkReply::OperationCanceledError)
        error = QStringLiteral("Zeitüberschreitung");
    else if (reply->error() != QNetworkReply::NoError)
        error = reply->errorString();
    else if (status != 200)
        error = QStringLiteral("Antwort ") + QString::number(status);
    else
        ok = true;
    reply->deleteLater();
    return ok;
}

bool Downloader::checkSignature(const QUrl &url, const QString &path, const DownloadOptions &options,
                                QString &error)
{
    // The signature's address adds ".sig" to the path and keeps host and query, e.g.
    // .../vidmaro.txt becomes .../vidmaro.txt.sig.
    QUrl signatureUrl = url;
    signatureUrl.setPath(url.path() + QStringLiteral(".sig"));
    QBuffer signature;
    signature.open(QIODevice::WriteOnly);
    if (!fetch(signatureUrl, signature, kMaxSignatureBytes, options.transferTimeoutMs, error, {})) {
        error = QStringLiteral("keine Signatur (") + error + u')';
        return false;
    }
    // The 4096-byte cap only stops a large answer early; a signature must be exactly 64 bytes.
    if (signature.data().size() != kSignatureBytes) {
        error = QStringLiteral("Signatur hat die falsche Länge");
        return false;
    }
    if (!fileSignatureValid(path, signature.data(), options.publicKey)) {
        error = QStringLiteral("Signatur ungültig");
        return false;
    }
    return true;
}

DownloadResult Downloader::downloadOne(const DownloadItem &item, const DownloadOptions &options, int index,
                                       int count)
{
    DownloadResult result;
    result.path = item.targetPath();
    // An entry is for its own name only: a file served under another name is not taken.
    if (item.expected && item.expected->name != item.fileName()) {
        result.error = QStringLiteral("Manifest-Eintrag für eine andere Datei");
        return result;
    }
    const QString partPath = result.path + QStringLiteral(".part");
    QFile::remove(partPath);

    QElapsedTimer clock;
    clock.start();
    // Rate is bytes per second over the elapsed milliseconds: 2,000,000 bytes after 4000 ms give
    // 500,000, shown as "488 KB/sec", and with a total of 6,000,000 the estimate is 8 sec.
    auto showProgress = [&](qint64 done, qint64 total) {
        if (!FDialog)
            return;
        const qint64 seconds = clock.elapsed() / 1000;
        const qint64 rate = clock.elapsed() > 0 ? done * 1000 / clock.elapsed() : 0;
        QString text = QStringLiteral("Vidmaro downloading...\n\nFile : %1 (%2 of %3)\nfrom %4\nto %5\n")
                           .arg(item.fileName())
                           .arg(index + 1)
                           .arg(count)
                           .arg(item.url.toDisplayString(), QDir::toNativeSeparators(item.targetFolder));
        text += QStringLiteral("Progress : %1 of %2\n").arg(sizeText(done), sizeText(total));
        text += QStringLiteral("Transfer rate : %1/sec\n").arg(sizeText(rate));
        text += QStringLiteral("Elapsed time : %1").arg(secondsText(seconds));
        if (total > 0 && rate > 0)
            text += QStringLiteral("\nEstimated time left : %1").arg(secondsText((total - done) / rate));
        FDialog->setLabelText(text);
        // A known total counts per mille, e.g. 3,000,000 of 6,000,000 sets 500; an unknown one
        // sets maximum 0, which shows a busy bar.
        if (total > 0) {
            FDialog->setMaximum(1000);
            FDialog->setValue(int(done * 1000 / total));
        } else {
            FDialog->setMaximum(0);
        }
    };
    showProgress(0, -1);

    QFile part(partPath);
    if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        result.error = part.errorString();
        return result;
    }
    QString error;
    // An entry lowers the limit to its listed size, so a longer answer is aborted as too large.
    const qint64 maxBytes = item.expected ? qMin(options.maxBytes, item.expected->size) : options.maxBytes;
    const bool fetched = fetch(item.url, part, maxBytes, options.transferTimeoutMs, error, showProgress);
    part.close();
    if (!fetched) {
        QFile::remove(partPath);
        result.error = error;
        return result;
    }
    // A failed check deletes the part file, so it never takes the target's name.
    if (!(item.expected ? fileMatchesEntry(partPath, *item.expected, &error)
                        : checkSignature(item.url, partPath, options, error))) {
        QFile::remove(partPath);
        result.error = error;
        return result;
    }
    // Run and read bits go on the part file after the check and arrive with the rename.
    if (item.executable)
        QFile::setPermissions(partPath, QFile::permissions(partPath) | QFile::ExeOwner | QFile::ExeGroup |
                                            QFile::ExeOther | QFile::ReadOwner | QFile::ReadGroup |
                                            QFile::ReadOther);
    if (!renameReplacing(partPath, result.path)) {
        QFile::remove(partPath);
        result.error = QStringLiteral("nicht umbenennbar");
        return result;
    }
    result.ok = true;
    return result;
}

QList<DownloadResult> Downloader::download(const QList<DownloadItem> &items, const DownloadOptions &options)
{
    // Reset per call, so cancelled() reports only the last download().
    FCancelled = false;
    QList<DownloadResult> results;
    if (items.isEmpty())
        return results;

    std::unique_ptr<QProgressDialog> dialog;
    if (options.showDialog) {
        dialog = std::make_unique<QProgressDialog>(options.dialogParent);
        dialog->setWindowTitle(QStringLiteral("Vidmaro Update"));
        dialog->setCancelButtonText(QStringLiteral("Cancel"));
        // With auto reset and close off, the one dialog stays open from file to file even when a
        // file reaches the maximum.
        dialog->setAutoReset(false);
        dialog->setAutoClose(false);
        dialog->setMinimumDuration(0);
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->setMinimumWidth(420);
        auto *label = new QLabel;
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        dialog->setLabel(label);
        if (options.dialogOnTop)
            dialog->setWindowFlag(Qt::WindowStaysOnTopHint);
        // The Cancel button, the window's close button and Escape all end the download.
        auto cancel = [this] {
            FCancelled = true;
            if (FAbortCurrent)
                FAbortCurrent();
        };
        QObject::connect(dialog.get(), &QProgressDialog::canceled, cancel);
        QObject::connect(dialog.get(), &QDialog::rejected, cancel);
        FDialog = dialog.get();
        FDialog->show();
    }

    for (int i = 0; i < items.size(); ++i) {
        DownloadResult result;
        // Items after a cancel are not fetched but still get a result, keeping one result per item
        // in order.
        if (FCancelled) {
            result.path = items[i].targetPath();
            result.error = QStringLiteral("abgebrochen");
        } else {
            result = downloadOne(items[i], options, i, int(items.size()));
        }
        if (!result.ok)
            log(QStringLiteral("***Download error: ") + items[i].url.toDisplayString() +
                QStringLiteral(": ") + result.error);
        results << result;
    }
    // Cleared before the dialog is destroyed at return, so dialog() never hands out a deleted one.
    FDialog = nullptr;
    return results;
}

} // namespace vidmaro::update

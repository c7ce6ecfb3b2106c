#pragma once
// A small HTTP server on 127.0.0.1 for the update tests: serves the files of a folder, and on
// request answers a path with an error status, a redirect, stalls in the middle of it or cuts
// the connection half-way. Set as the HTTP proxy it also receives requests meant for other
// hosts ("GET http://host/path"), so a test sees whether a request left the program at all.

#include <QDir>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

class TestHttpServer : public QObject {
public:
    enum class Fault { None, Status404, Status500, Stall, Cut };

    explicit TestHttpServer(const QString &root) : FRoot(root)
    {
        connect(&FServer, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = FServer.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            }
        });
        FServer.listen(QHostAddress::LocalHost, 0);
    }

    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(FServer.serverPort()); }
    QHash<QString, Fault> faults;      // by request path
    QHash<QString, QString> redirects; // request path -> address of the "302 Found" answer
    QStringList requests;              // request targets in order: the path, or the whole
                                       // address when it came as a proxy request

private:
    void serve(QTcpSocket *socket)
    {
        QByteArray &buffer = FBuffers[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
        buffer.clear();
        const QString target = QString::fromUtf8(QByteArray::fromPercentEncoding(requestLine.value(1)));
        requests << target;
        const QString path = target.startsWith(u'/') ? target : QUrl(target).path();
        if (redirects.contains(path)) {
            socket->write("HTTP/1.1 302 Found\r\nLocation: " + redirects.value(path).toUtf8() +
                          "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
            return;
        }
        const Fault fault = faults.value(path, Fault::None);
        QFile file(QDir(FRoot).filePath(path.mid(1)));
        if (fault == Fault::Status404 || fault == Fault::Status500 || path.contains(QLatin1String("..")) ||
            !file.open(QIODevice::ReadOnly)) {
            const QByteArray status =
                fault == Fault::Status500 ? "500 Internal Server Error" : "404 Not Found";
            socket->write("HTTP/1.1 " + status + "\r\nContent-Length: 5\r\nConnection: close\r\n\r\nnone\n");
            socket->disconnectFromHost();
            return;
        }
        const QByteArray body = file.readAll();
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n");
        if (fault == Fault::Stall) {
            socket->write(body.left(body.size() / 2)); // and then nothing more
            return;
        }
        if (fault == Fault::Cut) {
            socket->write(body.left(body.size() / 2));
            socket->disconnectFromHost();
            return;
        }
        socket->write(body);
        socket->disconnectFromHost();
    }

    QString FRoot;
    QTcpServer FServer;
    QHash<QTcpSocket *, QByteArray> FBuffers;
};

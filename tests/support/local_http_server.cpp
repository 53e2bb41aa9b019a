/*
 * Serves canned replies over loopback. Each accepted socket gathers bytes in _pending until a
 * blank line ends the request head; onReadyRead then looks the path up in _replies and writes what
 * the entry asks for. Each set method replaces the whole entry of its path, so the last call wins,
 * and the lookup is made per request, so replies can change while the server runs. A path without
 * an entry gets the default Reply: 404 with an empty body.
 */
#include "local_http_server.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

LocalHttpServer::LocalHttpServer(QObject* parent) : QObject(parent), _server(new QTcpServer(this))
{
    connect(_server, &QTcpServer::newConnection, this, &LocalHttpServer::onNewConnection);
}

LocalHttpServer::~LocalHttpServer() = default;

bool LocalHttpServer::listen()
{
    // Port 0 lets the system pick a free port, so baseUrl() is of use only after this succeeded.
    return _server->listen(QHostAddress::LocalHost, 0);
}

QString LocalHttpServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(_server->serverPort());
}

void LocalHttpServer::setReply(const QString& path, int status, const QByteArray& body)
{
    Reply reply;
    reply.status = status;
    reply.body = body;
    _replies.insert(path, reply);
}

void LocalHttpServer::setHanging(const QString& path)
{
    Reply reply;
    reply.isHanging = true;
    _replies.insert(path, reply);
}

void LocalHttpServer::setRedirect(const QString& path, int status, const QString& location)
{
    Reply reply;
    reply.status = status;
    reply.body = "moved";
    reply.location = location.toUtf8();
    _replies.insert(path, reply);
}

void LocalHttpServer::setCutShort(const QString& path, const QByteArray& body, qsizetype sentBytes)
{
    Reply reply;
    reply.status = 200;
    reply.body = body;
    reply.sentBytes = sentBytes;
    _replies.insert(path, reply);
}

void LocalHttpServer::setEndless(const QString& path)
{
    Reply reply;
    reply.status = 200;
    reply.isEndless = true;
    _replies.insert(path, reply);
}

void LocalHttpServer::sendEndless(QTcpSocket* socket)
{
    // Keeps a few chunks queued: the client's pace sets the rate, and the server's memory stays small.
    static const QByteArray chunk(64 * 1024, '0');
    // With 64 KiB chunks the loop stops once 256 KiB are queued; bytesWritten calls it again as
    // the client drains them.
    while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 4 * chunk.size())
        socket->write(chunk);
}

void LocalHttpServer::onNewConnection()
{
    while (QTcpSocket* socket = _server->nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // The key is the socket's address, which a later socket may get again; a stale entry
            // would put old bytes before its request.
            _pending.remove(socket);
            socket->deleteLater();
        });
    }
}

void LocalHttpServer::onReadyRead(QTcpSocket* socket)
{
    QByteArray& request = _pending[socket];
    request.append(socket->readAll());
    // A request can arrive in several pieces; until the blank line is there, the bytes stay in
    // _pending for the next readyRead.
    const qsizetype end = request.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    const QList<QByteArray> words = request.left(request.indexOf("\r\n")).split(' ');
    request.remove(0, end + 4);
    const QString path = words.size() >= 2 ? QUrl::fromPercentEncoding(words[1]) : QString();
    _requested.append(path);

    Reply reply = _replies.value(path);
    // This drops even a hanging or endless entry, so a POST to such a path gets 404; its path is
    // recorded all the same.
    if (words.value(0) != "GET")
        reply = Reply();
    if (reply.isHanging)
        return;
    QByteArray reason = reply.status == 200 ? "OK" : reply.status == 404 ? "Not Found" : "Error";
    if (!reply.location.isEmpty())
        reason = "Moved";
    QByteArray response = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reason + "\r\n";
    response += "Content-Type: application/octet-stream\r\n";
    if (!reply.location.isEmpty())
        response += "Location: " + reply.location + "\r\n";
    // Without a length the body ends when the connection does: never, for an endless one.
    if (!reply.isEndless)
        response += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    response += "Connection: close\r\n\r\n";
    if (reply.isEndless) {
        socket->write(response);
        connect(socket, &QTcpSocket::bytesWritten, socket, [socket] { sendEndless(socket); });
        sendEndless(socket);
        return;
    }
    // A sentBytes of 0 sends the head alone, still announcing the full length.
    response += reply.sentBytes < 0 ? reply.body : reply.body.left(reply.sentBytes);
    socket->write(response);
    // The socket closes only after its queued bytes are written, so the reply is not lost.
    socket->disconnectFromHost();
}

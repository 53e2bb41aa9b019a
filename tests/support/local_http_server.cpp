/*
 * Serves canned HTTP replies on the loopback address, looked up by decoded request path. Bytes
 * from each socket collect in _pending until a blank line ends a request head; onReadyRead() cuts
 * the head out and answer() logs its path, writes the reply and reports whether the connection may
 * serve another request. baseUrl() gives a usable address only after listen() has succeeded.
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
    // Port 0 lets the system pick a free port, which baseUrl() reads back through serverPort().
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
    // Replaces an earlier entry for the path whole, so a hanging or endless setting does not carry
    // over.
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
    // The limit is checked before each write: an empty queue takes four chunks (256 KiB), one
    // holding 200 KiB takes one more.
    while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 4 * chunk.size())
        socket->write(chunk);
}

void LocalHttpServer::onNewConnection()
{
    while (QTcpSocket* socket = _server->nextPendingConnection()) {
        ++_connections;
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // The key is a raw pointer, so the entry goes before the socket is deleted; a later
            // socket could get the same address.
            _pending.remove(socket);
            socket->deleteLater();
        });
    }
}

void LocalHttpServer::onReadyRead(QTcpSocket* socket)
{
    QByteArray& pending = _pending[socket];
    pending.append(socket->readAll());
    // A keep-alive client may send its next request before this one is answered.
    for (qsizetype end = pending.indexOf("\r\n\r\n"); end >= 0; end = pending.indexOf("\r\n\r\n")) {
        const QByteArray head = pending.left(end);
        // The 4 covers the blank line's "\r\n\r\n". What follows stays for the next pass: a
        // partial "GET /b" waits here for its remaining bytes.
        pending.remove(0, end + 4);
        if (!answer(socket, head)) {
            pending.clear();
            return;
        }
    }
}

bool LocalHttpServer::answer(QTcpSocket* socket, const QByteArray& head)
{
    const QList<QByteArray> words = head.left(head.indexOf("\r\n")).split(' ');
    // Percent escapes are decoded, so "/a%20b" matches the table key "/a b"; a query string stays
    // part of the key.
    const QString path = words.size() >= 2 ? QUrl::fromPercentEncoding(words[1]) : QString();
    _requested.append(path);

    Reply reply = _replies.value(path);
    // The path is already logged here, so requestedPaths() also lists requests of other methods,
    // which get the default 404 even on a hanging path.
    if (words.value(0) != "GET")
        reply = Reply();
    if (reply.isHanging)
        return false;
    QByteArray reason = reply.status == 200 ? "OK" : reply.status == 404 ? "Not Found" : "Error";
    if (!reply.location.isEmpty())
        reason = "Moved";
    // Only a whole reply of known length leaves the connection fit for the next request.
    const bool keepsConnection = _isKeepAlive && !reply.isEndless && reply.sentBytes < 0;
    QByteArray response = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reason + "\r\n";
    response += "Content-Type: application/octet-stream\r\n";
    if (!reply.location.isEmpty())
        response += "Location: " + reply.location + "\r\n";
    // Without a length the body ends when the connection does: never, for an endless one.
    if (!reply.isEndless)
        response += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    response += keepsConnection ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    if (reply.isEndless) {
        socket->write(response);
        // Each drain of the queue tops it up again; the call below only starts the cycle.
        connect(socket, &QTcpSocket::bytesWritten, socket, [socket] { sendEndless(socket); });
        sendEndless(socket);
        return false;
    }
    // With a 10-byte body and sentBytes 4, the header announces 10 but four bytes follow.
    response += reply.sentBytes < 0 ? reply.body : reply.body.left(reply.sentBytes);
    socket->write(response);
    if (keepsConnection)
        return true;
    // Closes only after the queued response has been written, so the client still receives it.
    socket->disconnectFromHost();
    return false;
}

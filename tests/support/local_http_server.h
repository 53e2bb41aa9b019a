#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QTcpServer;
class QTcpSocket;

// A small HTTP/1.1 server on 127.0.0.1 with a port chosen at run time: GET requests are answered
// from a table of paths, anything else with 404. A path can also be set to behave as a broken or
// hostile server: never answer, redirect, cut its body short, or send without end. By default each
// reply closes its connection; a keep-alive server keeps it open for the client's next request.
// Runs on the caller's event loop.
class LocalHttpServer : public QObject
{
    Q_OBJECT

public:
    explicit LocalHttpServer(QObject* parent = nullptr);
    ~LocalHttpServer() override;

    bool listen();
    // "http://127.0.0.1:<port>", no trailing slash.
    QString baseUrl() const;

    void setReply(const QString& path, int status, const QByteArray& body);
    void setHanging(const QString& path);
    // Answers status (a 3xx) with a Location header holding location, and a short body.
    void setRedirect(const QString& path, int status, const QString& location);
    // Answers 200 with a Content-Length of the whole body, sends its first sentBytes and closes.
    void setCutShort(const QString& path, const QByteArray& body, qsizetype sentBytes);
    // Answers 200 without a Content-Length and sends '0' bytes for as long as the client takes them.
    void setEndless(const QString& path);
    // Whole replies (redirects included) keep their connection open and say so; bodies cut short and
    // endless ones still end theirs.
    void setKeepAlive(bool isKeepAlive) { _isKeepAlive = isKeepAlive; }
    // Request paths in the order they came, e.g. "/firmwares/1B01/latest_version.json".
    QStringList requestedPaths() const { return _requested; }
    // Connections the clients opened so far.
    int connectionCount() const { return _connections; }

private:
    struct Reply
    {
        int status = 404;
        QByteArray body;
        bool isHanging = false;
        QByteArray location;
        qsizetype sentBytes = -1;    // -1: the whole body
        bool isEndless = false;
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    // Answers one request of this head (request line and headers); false when the
    // connection is done with.
    bool answer(QTcpSocket* socket, const QByteArray& head);
    static void sendEndless(QTcpSocket* socket);

    QTcpServer* _server;
    QHash<QString, Reply> _replies;
    QStringList _requested;
    QHash<QTcpSocket*, QByteArray> _pending;
    bool _isKeepAlive = false;
    int _connections = 0;
};

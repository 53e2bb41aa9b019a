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
// from a table of paths, anything else with 404. A path can be set to never answer, as a server that
// hangs. Runs on the caller's event loop.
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
    // Request paths in the order they came, e.g. "/firmwares/1B01/latest_version.json".
    QStringList requestedPaths() const { return _requested; }

private:
    struct Reply
    {
        int status = 404;
        QByteArray body;
        bool isHanging = false;
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);

    QTcpServer* _server;
    QHash<QString, Reply> _replies;
    QStringList _requested;
    QHash<QTcpSocket*, QByteArray> _pending;
};

#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <functional>
#include <memory>

class QSslServer;
class QSslSocket;

namespace ombrel::test {

// A certificate authority made for one test run, and a server certificate it signed for
// "localhost" and 127.0.0.1. Made with the openssl command line into a private temporary
// folder, so no key is ever kept with the sources.
class TestAuthority {
public:
    TestAuthority();
    bool isValid() const { return !m_authority.isNull(); }
    // Why making it failed.
    QString error() const { return m_error; }
    const QSslCertificate& authority() const { return m_authority; }
    QString serverCertificateFile() const;
    QString serverKeyFile() const;

private:
    QTemporaryDir m_folder;
    QSslCertificate m_authority;
    QString m_error;
};

// A loopback HTTPS server for tests: it answers every request with a fixed status and body and
// records what it received. Clients trust it only through the test authority given to them
// (for the program: WebRequests::trustAlso), never by ignoring certificate errors.
class TestHttpsServer : public QObject {
    Q_OBJECT
public:
    struct Received {
        QByteArray method;
        QByteArray target; // path and query as sent
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };

    explicit TestHttpsServer(const TestAuthority& authority, QObject* parent = nullptr);
    ~TestHttpsServer() override;

    bool isListening() const;
    // "https://127.0.0.1:<port>", without a trailing slash.
    QString address() const;
    const QList<Received>& received() const { return m_received; }

    int status = 200;
    QByteArray replyBody = "{}";
    // When set, answers each request in place of `status` and `replyBody`: the test writes what
    // it wants, when it wants (a trickle, a length it does not keep, a stall).
    std::function<void(QSslSocket* socket, const Received& request)> answer;

private:
    void serve(QObject* socket);

    std::unique_ptr<QSslServer> m_server;
    QList<Received> m_received;
};

} // namespace ombrel::test

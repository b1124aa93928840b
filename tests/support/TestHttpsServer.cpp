/*
 * Gives tests a local HTTPS server with a certificate of its own making. TestAuthority runs the
 * openssl program to create a short-lived authority and a server certificate signed by it, and
 * keeps the files in a temporary folder, so it must exist while a server is constructed from it.
 * TestHttpsServer loads that certificate, listens on the local machine, records each complete
 * request and replies either with the fixed status and body or through the test's `answer`. A
 * client accepts the server once it trusts the authority's certificate.
 */
#include "support/TestHttpsServer.h"

#include <QFile>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>

namespace ombrel::test {

namespace testhttpsserver {

// Runs in `folder`, so the callers can use bare file names. On failure `error` names the
// subcommand, the first argument, and carries what openssl printed.
bool openssl(const QStringList& arguments, const QString& folder, QString& error)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral("openssl"), arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        error
            = QStringLiteral("openssl %1 failed: %2")
                  .arg(arguments.value(0), QString::fromLocal8Bit(process.readAllStandardError()));
        return false;
    }
    return true;
}

} // namespace testhttpsserver

TestAuthority::TestAuthority()
{
    using testhttpsserver::openssl;
    if (!m_folder.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    const QString dir = m_folder.path();
    // Shared by both key requests below. Without `-nodes` openssl would want a passphrase for the
    // key, and nobody is there to type one.
    const QStringList ecKey
        = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    {
        // The block closes the file, which writes it out before openssl reads it in the last step.
        QFile extensions(dir + QStringLiteral("/server.ext"));
        if (!extensions.open(QIODevice::WriteOnly)) {
            m_error = QStringLiteral("cannot write the extensions file");
            return;
        }
        extensions.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n"
                         "basicConstraints=CA:FALSE\n"
                         "extendedKeyUsage=serverAuth\n");
    }
    // First step: the authority's key and its self-signed certificate, allowed to sign others.
    if (!openssl(QStringList {QStringLiteral("req"), QStringLiteral("-x509")} + ecKey
                + QStringList {QStringLiteral("-keyout"), QStringLiteral("ca.key"),
                    QStringLiteral("-out"), QStringLiteral("ca.pem"), QStringLiteral("-days"),
                    QStringLiteral("2"), QStringLiteral("-subj"),
                    QStringLiteral("/CN=Ombrel Test Authority"), QStringLiteral("-addext"),
                    QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
                    QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")},
            dir, m_error))
        return;
    // Second step: the server's key and a signing request, which is not yet a certificate.
    if (!openssl(QStringList {QStringLiteral("req")} + ecKey
                + QStringList {QStringLiteral("-keyout"), QStringLiteral("server.key"),
                    QStringLiteral("-out"), QStringLiteral("server.csr"), QStringLiteral("-subj"),
                    QStringLiteral("/CN=localhost")},
            dir, m_error))
        return;
    // Third step: the authority signs the request and adds the names from server.ext. It needs
    // ca.pem and ca.key from the first step and server.csr from the second.
    if (!openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                     QStringLiteral("server.csr"), QStringLiteral("-CA"), QStringLiteral("ca.pem"),
                     QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                     QStringLiteral("-CAcreateserial"), QStringLiteral("-out"),
                     QStringLiteral("server.pem"), QStringLiteral("-days"), QStringLiteral("2"),
                     QStringLiteral("-extfile"), QStringLiteral("server.ext")},
            dir, m_error))
        return;
    // The authority's own key is of no further use: only the server's is needed.
    QFile::remove(dir + QStringLiteral("/ca.key"));
    const auto authorities = QSslCertificate::fromPath(dir + QStringLiteral("/ca.pem"));
    if (authorities.isEmpty()) {
        m_error = QStringLiteral("the authority's certificate does not read back");
        return;
    }
    m_authority = authorities.first();
}

QString TestAuthority::serverCertificateFile() const
{
    return m_folder.path() + QStringLiteral("/server.pem");
}

QString TestAuthority::serverKeyFile() const
{
    return m_folder.path() + QStringLiteral("/server.key");
}

TestHttpsServer::TestHttpsServer(const TestAuthority& authority, QObject* parent)
    : QObject(parent)
    , m_server(std::make_unique<QSslServer>())
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    const auto certificates = QSslCertificate::fromPath(authority.serverCertificateFile());
    QFile keyFile(authority.serverKeyFile());
    // Without a certificate or key the server never listens, which a test sees through
    // isListening().
    if (certificates.isEmpty() || !keyFile.open(QIODevice::ReadOnly))
        return;
    tls.setLocalCertificate(certificates.first());
    // The key type must match the elliptic curve key that TestAuthority asks for.
    tls.setPrivateKey(QSslKey(&keyFile, QSsl::Ec));
    tls.setPeerVerifyMode(QSslSocket::VerifyNone); // clients show no certificate
    m_server->setSslConfiguration(tls);
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
        // Takes every connection that is waiting, since one signal may stand for several.
        while (QTcpSocket* socket = m_server->nextPendingConnection())
            serve(socket);
    });
    // Port 0 lets the system pick a free one, so servers can run side by side; address() tells
    // which it became.
    m_server->listen(QHostAddress::LocalHost, 0);
}

TestHttpsServer::~TestHttpsServer() = default;

bool TestHttpsServer::isListening() const
{
    return m_server->isListening();
}

QString TestHttpsServer::address() const
{
    // Uses the number rather than localhost, as the server listens on that address and the
    // certificate names it.
    return QStringLiteral("https://127.0.0.1:%1").arg(m_server->serverPort());
}

void TestHttpsServer::serve(QObject* object)
{
    // The cast holds because a QSslServer hands out QSslSocket objects.
    auto* socket = static_cast<QSslSocket*>(object);
    socket->setParent(this);
    // Shared with the handler below, so the bytes collected so far last from one readyRead to the
    // next.
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QIODevice::readyRead, this, [this, socket, buffer] {
        *buffer += socket->readAll();
        // A request may arrive in pieces. Until the blank line after the headers is there, the
        // handler just waits for more, and each call parses again from the start of the buffer.
        const qsizetype headerEnd = buffer->indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        Received request;
        const QList<QByteArray> lines = buffer->left(headerEnd).split('\n');
        // "POST /items HTTP/1.1" gives the method "POST" and the target "/items"; trimming removes
        // the carriage return that splitting at the line feed leaves. Missing parts become empty.
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            // Skips lines with no colon or with nothing before it.
            if (colon <= 0)
                continue;
            // Header names ignore case in HTTP, so they are stored in lower case and tests must
            // look them up that way.
            const QByteArray name = lines[i].left(colon).trimmed().toLower();
            const QByteArray value = lines[i].mid(colon + 1).trimmed();
            request.headers.insert(name, value);
            if (name == "content-length")
                length = value.toLongLong();
        }
        // The body starts 4 bytes after `headerEnd`, past the blank line. With the headers ending
        // at 100 and a length of 20, it waits for 124 bytes; without a Content-Length the request
        // is complete at once.
        if (buffer->size() < headerEnd + 4 + length)
            return;
        request.body = buffer->mid(headerEnd + 4, length);
        // Recorded before any reply goes out, so a client that has its answer can rely on the
        // request being listed.
        m_received.append(request);
        if (answer) {
            // One request a connection: the test's answer owns the socket from here.
            disconnect(socket, &QIODevice::readyRead, this, nullptr);
            buffer->clear();
            answer(socket, request);
            return;
        }
        socket->write("HTTP/1.1 " + QByteArray::number(status)
            + " OK\r\nContent-Type: "
              "application/json\r\nConnection: close\r\nContent-Length: "
            + QByteArray::number(replyBody.size()) + "\r\n\r\n" + replyBody);
        // Closes only after the reply has been written out, as the Connection header announced.
        socket->disconnectFromHost();
    });
}

} // namespace ombrel::test

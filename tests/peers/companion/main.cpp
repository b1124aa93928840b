// A stand-in for the companion bar app ("Ombrel Bar") for tests and for a person trying the
// companion sign-on. It answers on the sign-on socket, writes the shared suite and posts the
// companion's notices on the session bus, and signs programs with a test key.
//
//   peer-companion serve SOCKET [options]   listens on SOCKET (its folder is made 0700), owns
//                                           the companion's bus name, prints "ready"; reads
//                                           commands from its input, one a line:
//                                             post NAME [OBJECT]   posts a notice
//                                             suite KEY JSON       writes the shared suite
//     --reply JSON     the line sent for every request (default: a grant for "token", a
//                      signed-in account for "status")
//     --log FILE       every byte received is appended to FILE, and a line to FILE.closed
//                      each time a connection has closed
//     --silent         reads but never answers
//     --partial        sends half of its answer, no line feed, and closes
//     --flood          answers with bytes without end and no line feed
//     --stop           stops itself (SIGSTOP) once a request has arrived
//   peer-companion keygen PUBLIC SECRET     writes a new Ed25519 key pair, in hex
//   peer-companion sign SECRET PROGRAM      writes PROGRAM.sig, the program's signature

#include "platform/Defaults.h"
#include "platform/Notifications.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QTextStream>

#include <csignal>
#include <sodium.h>
#include <unistd.h>

namespace {

struct Options {
    QByteArray reply;
    QString log;
    bool silent = false;
    bool partial = false;
    bool flood = false;
    bool stop = false;
};

QByteArray answerFor(const QByteArray& request, const Options& options)
{
    if (!options.reply.isEmpty())
        return options.reply;
    const QJsonObject asked = QJsonDocument::fromJson(request).object();
    QJsonObject answer;
    if (asked.value(QStringLiteral("op")).toString() == QLatin1String("status")) {
        answer = {{"ok", true}, {"signedIn", true}, {"email", "pat@example.com"},
            {"name", "Pat Example"}};
    } else {
        answer = {{"ok", true}, {"token", "companion-token-0123456789"},
            {"expires", double(QDateTime::currentSecsSinceEpoch() + 86400)},
            {"email", "pat@example.com"}};
    }
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

void logBytes(const Options& options, const QByteArray& bytes)
{
    if (options.log.isEmpty() || bytes.isEmpty())
        return;
    QFile log(options.log);
    if (log.open(QIODevice::Append))
        log.write(bytes);
}

void answer(QLocalSocket* socket, const QByteArray& request, const Options& options)
{
    if (options.stop)
        raise(SIGSTOP);
    if (options.silent)
        return;
    const QByteArray line = answerFor(request, options);
    if (options.partial) {
        socket->write(line.left(line.size() / 2));
        socket->flush();
        socket->disconnectFromServer();
        return;
    }
    if (options.flood) {
        const QByteArray chunk(64 * 1024, 'x');
        QObject::connect(socket, &QLocalSocket::bytesWritten, socket, [socket, chunk] {
            if (socket->bytesToWrite() < chunk.size())
                socket->write(chunk);
        });
        socket->write(chunk);
        return;
    }
    socket->write(line + '\n');
    socket->flush();
    socket->disconnectFromServer();
}

int serve(const QString& path, const Options& options)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::setPermissions(QFileInfo(path).absolutePath(),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QLocalServer::removeServer(path);
    QLocalServer server;
    if (!server.listen(path)) {
        QTextStream(stderr) << server.errorString() << Qt::endl;
        return 1;
    }
    QDBusConnection::sessionBus().registerService(QStringLiteral("com.ombrel.bar"));
    QObject::connect(&server, &QLocalServer::newConnection, &server, [&server, options] {
        while (QLocalSocket* socket = server.nextPendingConnection()) {
            auto* held = new QByteArray;
            QObject::connect(socket, &QLocalSocket::disconnected, socket, [socket, held, options] {
                // Whatever came before the close is logged first, then the close itself.
                logBytes(options, socket->readAll());
                if (!options.log.isEmpty()) {
                    QFile closes(options.log + QStringLiteral(".closed"));
                    if (closes.open(QIODevice::Append))
                        closes.write("closed\n");
                }
                delete held;
                socket->deleteLater();
            });
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, held, options] {
                const QByteArray bytes = socket->readAll();
                logBytes(options, bytes);
                const bool complete = held->contains('\n');
                held->append(bytes);
                if (!complete && held->contains('\n'))
                    answer(socket, held->left(held->indexOf('\n')), options);
            });
        }
    });

    // Commands on the input, so that a test can post notices as the companion.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &input, [&input] {
        QByteArray line;
        char c = 0;
        while (::read(STDIN_FILENO, &c, 1) == 1 && c != '\n')
            line.append(c);
        if (line.isEmpty() && c != '\n') {
            input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        const QStringList words = QString::fromUtf8(line).split(QLatin1Char(' '));
        if (words.value(0) == QLatin1String("post")) {
            ombrel::DistributedNotifications::post(words.value(1), words.value(2));
        } else if (words.value(0) == QLatin1String("suite") && words.size() >= 3) {
            const QByteArray json = words.mid(2).join(QLatin1Char(' ')).toUtf8();
            auto& suite
                = ombrel::Defaults::suite(QString::fromLatin1(ombrel::Defaults::sharedSuite));
            suite.set(
                words[1], QJsonDocument::fromJson("[" + json + "]").toVariant().toList().value(0));
            suite.synchronize();
        }
        QTextStream(stdout) << "done" << Qt::endl;
    });
    QTextStream(stdout) << "ready" << Qt::endl;
    return QCoreApplication::exec();
}

QByteArray readHex(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QByteArray::fromHex(file.readAll().trimmed())
                                          : QByteArray();
}

int keygen(const QString& publicPath, const QString& secretPath)
{
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(pk, sk);
    QFile pub(publicPath);
    QFile sec(secretPath);
    if (!pub.open(QIODevice::WriteOnly) || !sec.open(QIODevice::WriteOnly))
        return 1;
    sec.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    pub.write(QByteArray(reinterpret_cast<char*>(pk), sizeof pk).toHex() + '\n');
    sec.write(QByteArray(reinterpret_cast<char*>(sk), sizeof sk).toHex() + '\n');
    return 0;
}

int sign(const QString& secretPath, const QString& program)
{
    const QByteArray secret = readHex(secretPath);
    QFile file(program);
    if (secret.size() != crypto_sign_SECRETKEYBYTES || !file.open(QIODevice::ReadOnly))
        return 1;
    crypto_sign_state state;
    crypto_sign_init(&state);
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(1 << 20);
        crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(chunk.constData()),
            size_t(chunk.size()));
    }
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_final_create(
        &state, signature, nullptr, reinterpret_cast<const unsigned char*>(secret.constData()));
    QFile out(program + QStringLiteral(".sig"));
    if (!out.open(QIODevice::WriteOnly))
        return 1;
    out.write(reinterpret_cast<char*>(signature), sizeof signature);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (sodium_init() < 0)
        return 2;
    const QStringList arguments = QCoreApplication::arguments();
    const QString mode = arguments.value(1);
    if (mode == QLatin1String("keygen") && arguments.size() == 4)
        return keygen(arguments[2], arguments[3]);
    if (mode == QLatin1String("sign") && arguments.size() == 4)
        return sign(arguments[2], arguments[3]);
    if (mode != QLatin1String("serve") || arguments.size() < 3)
        return 2;
    Options options;
    for (int i = 3; i < arguments.size(); ++i) {
        const QString& option = arguments[i];
        if (option == QLatin1String("--reply") && i + 1 < arguments.size())
            options.reply = arguments[++i].toUtf8();
        else if (option == QLatin1String("--log") && i + 1 < arguments.size())
            options.log = arguments[++i];
        else if (option == QLatin1String("--silent"))
            options.silent = true;
        else if (option == QLatin1String("--partial"))
            options.partial = true;
        else if (option == QLatin1String("--flood"))
            options.flood = true;
        else if (option == QLatin1String("--stop"))
            options.stop = true;
        else
            return 2;
    }
    return serve(arguments[2], options);
}

/*
 * Drives the phone upload server over real loopback sockets, and its parsing helpers directly. The
 * fixture starts a server on a temporary inbox, sends raw requests or runs curl, and then compares
 * the reply, the files in the inbox and the paths handed to the receive callback. Time and size
 * limits are shortened through the options where a test has to reach them. A second group of
 * helpers opens many connections that trickle an unfinished head, to show that real uploads still
 * get a slot. Replies, callbacks and file removal arrive at different moments, so tests wait for
 * each of them separately.
 */
#include "library/PhoneUploadServer.h"
#include "support/TestSupport.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

#include <limits>

using namespace ombrel;
using namespace std::chrono_literals;

namespace {

// What came back on one connection. The bytes are kept as received, so tests can look for whole
// header lines, line ends included.
struct Response {
    QByteArray raw;
    // Stays false when the reading time ran out first, which is how a test sees that the server is
    // still waiting.
    bool closedByServer = false;

    QByteArray statusLine() const { return raw.left(raw.indexOf("\r\n")); }
    // Cuts at the first blank line, so blank lines inside the body do no harm. It needs a complete
    // head: without one the search gives -1 and the cut falls at byte 3.
    QByteArray body() const { return raw.mid(raw.indexOf("\r\n\r\n") + 4); }
};

class UploadServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Only a path: the folder is not made here, and the server creates it when an upload needs
        // it.
        inbox = dir.path() + QStringLiteral("/inbox");
    }

    // Takes the options by value, as the bind address is replaced by loopback whatever the caller
    // set. Failure is reported with EXPECT, since ASSERT can't be used in a function that returns
    // a value; the server is returned either way.
    std::unique_ptr<PhoneUploadServer> startServer(PhoneUploadServer::Options options = {})
    {
        options.bindAddress = QHostAddress::LocalHost;
        auto server = std::make_unique<PhoneUploadServer>(inbox, options);
        // Set before start(), so no file can come in without being recorded. The lambda refers to
        // the fixture, which outlives the server held by the test body.
        server->onReceive = [this](const QString& file) { received.append(file); };
        const auto result = QCoro::waitFor(server->start());
        EXPECT_TRUE(result.port.has_value()) << result.error.toStdString();
        return server;
    }

    // Sends raw bytes and reads until the server closes the connection (or `wait` passes).
    Response exchange(const PhoneUploadServer& server, const QByteArray& request,
        std::chrono::milliseconds wait = 5s)
    {
        // The socket is local, so returning drops the connection; a body still under way is cut
        // short by that.
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server.port());
        EXPECT_TRUE(socket.waitForConnected(5000));
        socket.write(request);
        socket.waitForBytesWritten(5000);
        Response response;
        QElapsedTimer timer;
        timer.start();
        // Waits in slices of 50 ms, so that both a close and the end of `wait` are noticed soon.
        // These blocking waits don't run this thread's event loop, so the reply has to come from a
        // server working on another thread.
        while (timer.elapsed() < wait.count()) {
            if (socket.waitForReadyRead(50))
                response.raw += socket.readAll();
            if (socket.state() == QAbstractSocket::UnconnectedState) {
                // Last bytes and the close can come together, so the buffer is read once more
                // before leaving.
                response.raw += socket.readAll();
                response.closedByServer = true;
                break;
            }
        }
        return response;
    }

    QStringList inboxEntries() const
    {
        // Hidden files count too, so a partly written file under a dot name would show. A folder
        // that doesn't exist gives an empty list, just like an empty one.
        return QDir(inbox).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // A file of `mib` MiB of one letter, for uploads too large to hold in memory.
    QString bigFile(int mib, char letter)
    {
        const QString path = dir.path() + "/big.bin";
        QFile big(path);
        EXPECT_TRUE(big.open(QIODevice::WriteOnly));
        // Written in blocks of 1 MiB (1 << 20 bytes), so that making the file doesn't raise this
        // process's own memory peak, which some tests measure.
        const QByteArray block(1 << 20, letter);
        for (int i = 0; i < mib; ++i)
            big.write(block);
        return path;
    }

    // Sends `source` with curl, as a phone's browser would, and returns what the server
    // answered ("" when curl did not finish within `wait`).
    QByteArray curlUpload(
        const PhoneUploadServer& server, const QString& source, std::chrono::milliseconds wait)
    {
        QProcess curl;
        // --data-binary sends the file's bytes unchanged. curl is a process of its own, so its
        // memory is not counted in this one's.
        curl.start("curl",
            {"-s", "-o", "-", "--data-binary", "@" + source,
                QString("http://127.0.0.1:%1/%2/upload?name=big.bin")
                    .arg(server.port())
                    .arg(server.token())});
        // On a timeout the function returns, and QProcess kills a child still running when it is
        // destroyed.
        if (!test::waitUntil([&] { return curl.state() == QProcess::NotRunning; }, wait))
            return {};
        return curl.readAllStandardOutput();
    }

    QTemporaryDir dir;
    QString inbox;
    // Paths in the order the callback delivered them. A reply can be read before its callback has
    // run, so tests wait for the size they expect.
    QStringList received;
};

// `path` brings its own leading slash. Lines in `extraHead` must each end in CR LF, because the
// blank line that closes the head follows directly.
QByteArray post(const QString& path, const QByteArray& body, const QByteArray& extraHead = {})
{
    return "POST " + path.toUtf8() + " HTTP/1.1\r\nHost: phone\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\n" + extraHead + "\r\n" + body;
}

// Connections that send a head without the token, a byte every 200 ms, as a neighbour on the
// phone's network could; from `addresses` loopback addresses, 127.0.0.1 onwards.
struct Tricklers {
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    // Declared after the sockets and so destroyed before them: no tick can reach a socket that is
    // gone.
    QTimer timer;

    bool open(quint16 port, int count, int addresses = 1)
    {
        for (int i = 0; i < count; ++i) {
            sockets.push_back(std::make_unique<QTcpSocket>());
            if (!sockets.back()->bind(QHostAddress(QString("127.0.0.%1").arg(1 + i % addresses))))
                return false;
            sockets.back()->connectToHost(QHostAddress::LocalHost, port);
            if (!sockets.back()->waitForConnected(5000))
                return false;
            // Opens a request line that the timer then lengthens letter by letter. No line end
            // follows, so the head is never complete.
            sockets.back()->write("GET /");
        }
        QObject::connect(&timer, &QTimer::timeout, [this] {
            for (auto& socket : sockets) {
                // The server may have closed some of them by now; those are left alone.
                if (socket->state() == QAbstractSocket::ConnectedState)
                    socket->write("a");
            }
        });
        timer.start(200);
        // Long enough for the first tick at 200 ms, so the server has seen more than the opening
        // bytes.
        test::spinEventLoop(300ms);
        return true;
    }

    // Those still connected and not answered.
    long holding() const
    {
        // A socket with unread bytes has been answered, so it doesn't count even if its close
        // hasn't been noticed yet.
        return std::count_if(sockets.begin(), sockets.end(), [](const auto& socket) {
            return socket->state() == QAbstractSocket::ConnectedState
                && socket->bytesAvailable() == 0;
        });
    }
};

} // namespace

TEST_F(UploadServerTest, RoutesEveryRequestToItsReply)
{
    auto server = startServer();
    const QString t = server->token();
    // The 32 digits cut as 8-4-4-4-12, the usual UUID spelling. The same digits with dashes are
    // still a wrong token.
    const QString dashed
        = t.left(8) + "-" + t.mid(8, 4) + "-" + t.mid(12, 4) + "-" + t.mid(16, 4) + "-" + t.mid(20);
    // Stops after the request line, so each case adds its own header fields and blank line.
    const QByteArray upload = "POST /" + t.toUtf8() + "/upload HTTP/1.1\r\n";
    struct Case {
        QByteArray request;
        QByteArray status;
    };
    // The token must match exactly, so lower case or dashes give 404. With the right path, a
    // malformed request, a wrong method or an unclear length gives 400. Too long is 413: 524288001
    // is one byte over 500 MiB (500 x 1048576 = 524288000), and a number too big for 64 bits is
    // also treated as too long and not as malformed.
    const Case cases[] = {
        {"GET /" + t.toUtf8() + " HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK"},
        {"GET /" + t.toUtf8() + "/upload HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK"},
        {"GET http://192.168.1.4:80/" + t.toUtf8() + " HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK"},
        {"GET /" + t.toUtf8() + "/upload/upload HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {"GET /" + t.toLower().toUtf8() + " HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {"GET /" + dashed.toUtf8() + " HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {"GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {"get /" + t.toUtf8() + " HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"GET\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {post("/" + t, "hello"), "HTTP/1.1 400 Bad Request"},
        {"POST /" + t.toUtf8() + "/upload HTTP/1.1\r\n\r\nhello", "HTTP/1.1 400 Bad Request"},
        {"POST /" + t.toUtf8() + "/upload HTTP/1.1\r\nContent-Length: 0\r\n\r\n",
            "HTTP/1.1 400 Bad Request"},
        {"POST /" + t.toUtf8() + "/upload HTTP/1.1\r\nContent-Length: -5\r\n\r\n",
            "HTTP/1.1 400 Bad Request"},
        {"POST /" + t.toUtf8() + "/upload HTTP/1.1\r\nContent-Length: 12abc\r\n\r\n",
            "HTTP/1.1 400 Bad Request"},
        {"PUT /" + t.toUtf8() + "/upload HTTP/1.1\r\nContent-Length: 2\r\n\r\nhi",
            "HTTP/1.1 400 Bad Request"},
        {"POST /" + t.toUtf8() + "/upload HTTP/1.1\r\nContent-Length: 524288001\r\n\r\n",
            "HTTP/1.1 413 Too Large"},
        {upload + "Content-Length: 99999999999999999999999\r\n\r\n", "HTTP/1.1 413 Too Large"},
        // The body's end must be beyond doubt.
        {upload + "Content-Length: 3\r\nContent-Length: 8\r\n\r\nabc", "HTTP/1.1 400 Bad Request"},
        {upload + "Content-Length: +3\r\n\r\nabc", "HTTP/1.1 400 Bad Request"},
        {upload + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
            "HTTP/1.1 400 Bad Request"},
        {upload + "transfer-encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
            "HTTP/1.1 400 Bad Request"},
        {"GET /" + t.toUtf8() + " HTTP/1.1\r\nContent-Length: 1, 1\r\n\r\nx",
            "HTTP/1.1 400 Bad Request"},
        // Bare LF line ends are read, not left waiting.
        {"GET /" + t.toUtf8() + " HTTP/1.1\nHost: phone\n\n", "HTTP/1.1 200 OK"},
        {"GET / HTTP/1.1\n\n", "HTTP/1.1 404 Not Found"},
        // A field some servers read and others skip could hide the body's framing.
        {upload + "Content-Length: 3\r\nTransfer-Encoding : chunked\r\n\r\nabc",
            "HTTP/1.1 400 Bad Request"},
        {upload + "Content-Length: 3\r\nX-Note: a\r\n Transfer-Encoding: chunked\r\n\r\nabc",
            "HTTP/1.1 400 Bad Request"},
        {upload + "Content-Length: 3\r\nX-Note: a\r\n\tmore\r\n\r\nabc",
            "HTTP/1.1 400 Bad Request"},
        {upload + "Content-Length: 3\r\nno colon here\r\n\r\nabc", "HTTP/1.1 400 Bad Request"},
        {"GET /" + t.toUtf8() + " HTTP/1.1\r\nHost : phone\r\n\r\n", "HTTP/1.1 400 Bad Request"},
    };
    for (const Case& c : cases) {
        // A new connection for each case, since the server closes after one reply.
        const Response r = exchange(*server, c.request);
        EXPECT_EQ(r.statusLine(), c.status) << c.request.toStdString();
        EXPECT_TRUE(r.closedByServer) << c.request.toStdString();
        EXPECT_TRUE(r.raw.contains("\r\nConnection: close\r\n")) << c.request.toStdString();
    }
    // None of the cases is a complete, valid upload, so no file may result, not even from those
    // that carry a few body bytes.
    EXPECT_TRUE(received.isEmpty());
    EXPECT_TRUE(inboxEntries().isEmpty());
}

TEST_F(UploadServerTest, GetServesTheUploadPage)
{
    auto server = startServer();
    const Response r = exchange(*server, "GET /" + server->token().toUtf8() + " HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(r.raw.contains("Content-Type: text/html; charset=utf-8\r\n"));
    EXPECT_EQ(r.body(), PhoneUploadServer::page().toUtf8());
    EXPECT_TRUE(r.body().contains("<title>Send to Ombrel Capture</title>"));
    // The length has to count UTF-8 bytes and not characters, or a browser would cut the page
    // short or wait for more.
    EXPECT_TRUE(r.raw.contains("Content-Length: " + QByteArray::number(r.body().size()) + "\r\n"));
}

TEST_F(UploadServerTest, WrongPathIsRefusedBeforeAnyBodyIsRead)
{
    auto server = startServer();
    // A wrong token declaring 2 GiB: answered as soon as the head is complete.
    const Response wrong = exchange(*server,
        "POST /0123456789ABCDEF0123456789ABCDEF/upload HTTP/1.1\r\nContent-Length: "
        "2147483648\r\n\r\nxx",
        3s);
    // 2 GiB is also over the size limit, so a 404 and not a 413 shows that the path is judged
    // before the length.
    EXPECT_EQ(wrong.statusLine(), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(wrong.body(), "Not found");

    // The largest accepted length is taken: the server waits for the body instead of replying.
    const Response waiting = exchange(*server,
        "POST /" + server->token().toUtf8()
            + "/upload HTTP/1.1\r\nContent-Length: 524288000\r\n\r\nabc",
        400ms);
    // 524288000 is exactly 500 MiB, one byte less than the length refused with 413 above. No reply
    // within 400 ms means it was accepted.
    EXPECT_TRUE(waiting.raw.isEmpty());
    EXPECT_FALSE(waiting.closedByServer);
    // The cut-short body left nothing behind.
    EXPECT_TRUE(test::waitUntil([&] { return inboxEntries().isEmpty(); }));
}

TEST_F(UploadServerTest, SavesTheBodyUnderASafePrefixedName)
{
    auto server = startServer();
    // Eight bytes of binary start plus 32 of text make 40. The CR LF inside must reach the disk
    // untouched and must not be taken for the end of a head.
    const QByteArray body("\x89PNG\r\n\x1a\n not really, but bytes are bytes", 40);
    const Response r
        = exchange(*server, post("/" + server->token() + "/upload?name=..%2F..%2Fx.png", body));
    EXPECT_EQ(r.statusLine(), "HTTP/1.1 200 OK");
    EXPECT_EQ(r.body(), "ok");

    ASSERT_TRUE(test::waitUntil([&] { return received.size() == 1; }));
    const QFileInfo saved(received.first());
    // "..%2F..%2Fx.png" decodes to "../../x.png"; only its last part may be used, so the file lies
    // directly in the inbox.
    EXPECT_EQ(saved.absolutePath(), QFileInfo(inbox).absoluteFilePath());
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-x\\.png$").match(saved.fileName()).hasMatch())
        << saved.fileName().toStdString();
    QFile file(saved.filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), body);
    // In Qt's permission flags the two lowest hex digits are the group's and everyone else's, so
    // 0x0077 covers read, write and execute for both.
    EXPECT_EQ(saved.permissions() & 0x0077, 0) << "only the owner may read a received file";
    EXPECT_EQ(QFileInfo(inbox).permissions() & 0x0077, 0) << "the inbox is private";
    // A single entry under the final name: the file used while receiving has not been left beside
    // it.
    EXPECT_EQ(inboxEntries(), QStringList {saved.fileName()});
}

TEST_F(UploadServerTest, SameNameTwiceGivesTwoFilesAndNoNameGivesUpload)
{
    auto server = startServer();
    const QString upload = "/" + server->token() + "/upload";
    // Each exchange ends before the next begins, so the positions in `received` below follow the
    // order of these calls.
    EXPECT_EQ(exchange(*server, post(upload + "?name=a.jpg", "one")).body(), "ok");
    EXPECT_EQ(exchange(*server, post(upload + "?name=a.jpg", "two")).body(), "ok");
    EXPECT_EQ(exchange(*server, post(upload + "?name=", "three")).body(), "ok");
    EXPECT_EQ(exchange(*server, post(upload, "four")).body(), "ok");
    // Names the file system could not take, or that would lose their extension, still save.
    const QByteArray longName = QUrl::toPercentEncoding(QString(300, QChar(0x00E9)) + ".jpg");
    EXPECT_EQ(exchange(*server, post(upload + "?name=" + longName, "five")).body(), "ok");
    EXPECT_EQ(exchange(*server, post(upload + "?name=%F0%9F%98%80.png", "six")).body(), "ok");
    ASSERT_TRUE(test::waitUntil([&] { return received.size() == 6; }));
    // The names sent were equal, so only the prefix keeps the second file from replacing the
    // first.
    EXPECT_NE(received[0], received[1]);
    EXPECT_TRUE(received[0].endsWith("-a.jpg") && received[1].endsWith("-a.jpg"));
    EXPECT_TRUE(received[2].endsWith("-upload"));
    EXPECT_TRUE(received[3].endsWith("-upload"));
    EXPECT_TRUE(received[4].endsWith(".jpg"));
    // 255 bytes is the usual limit for one file name. The name sent has 300 letters of two UTF-8
    // bytes each, over 600 bytes, and still has to keep its .jpg.
    EXPECT_LE(QFileInfo(received[4]).fileName().toUtf8().size(), 255);
    EXPECT_TRUE(received[5].endsWith("-upload.png"));
}

TEST_F(UploadServerTest, BodySplitOverManyPacketsAndBytesAfterItAreIgnored)
{
    auto server = startServer();
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server->port());
    ASSERT_TRUE(socket.waitForConnected(5000));
    const QByteArray request = post("/" + server->token() + "/upload?name=n.txt", "0123456789");
    // Each byte is written and flushed by itself, so that head, blank line and body can arrive
    // broken at many points.
    for (const char byte : request) {
        socket.write(&byte, 1);
        socket.waitForBytesWritten(1000);
    }
    socket.write("trailing garbage");
    QByteArray reply;
    // Ends when the server closes or when nothing comes for three seconds.
    while (socket.waitForReadyRead(3000))
        reply += socket.readAll();
    EXPECT_TRUE(reply.startsWith("HTTP/1.1 200 OK"));
    ASSERT_TRUE(test::waitUntil([&] { return received.size() == 1; }));
    QFile file(received.first());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Content-Length said 10, so the bytes sent after the tenth must not be in the file.
    EXPECT_EQ(file.readAll(), "0123456789");
}

TEST_F(UploadServerTest, CutShortBodyLeavesNoFile)
{
    auto server = startServer();
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server->port());
        ASSERT_TRUE(socket.waitForConnected(5000));
        // 1000 bytes are promised and 400 sent, so the server is left waiting for 600 more.
        socket.write("POST /" + server->token().toUtf8()
            + "/upload?name=half.png HTTP/1.1\r\nContent-Length: 1000\r\n\r\n"
            + QByteArray(400, 'x'));
        socket.waitForBytesWritten(1000);
        // The server has started writing the body aside.
        ASSERT_TRUE(test::waitUntil([&] { return !inboxEntries().isEmpty(); }));
        // abort() drops the connection at once, without the orderly close that a finished client
        // would make.
        socket.abort();
    }
    EXPECT_TRUE(test::waitUntil([&] { return inboxEntries().isEmpty(); }));
    // Gives a mistaken callback time to arrive before its absence is checked.
    test::spinEventLoop(100ms);
    EXPECT_TRUE(received.isEmpty());
    // The inbox the upload made goes with the server, as it holds nothing.
    server.reset();
    EXPECT_FALSE(QFileInfo::exists(inbox));
}

TEST_F(UploadServerTest, HeadOverItsLimitIsRefusedInAnyReadPattern)
{
    auto server = startServer();
    const QByteArray start = "GET /" + server->token().toUtf8() + " HTTP/1.1\r\nX-Pad: ";
    // Makes a head of exactly `length` bytes, not counting the blank line that the cases add.
    // `length` must not be below the size of `start`.
    auto head = [&](qsizetype length) { return start + QByteArray(length - start.size(), 'a'); };
    struct Case {
        QByteArray request;
        qsizetype chunk; // bytes per write; 0: all at once
        QByteArray status;
    };
    // A head of exactly the limit is read; one byte more is refused, however it arrives.
    const qsizetype limit = PhoneUploadServer::maxHeadLength;
    const QByteArray tooLarge = "HTTP/1.1 431 Request Header Fields Too Large";
    // The same heads come in one write and in pieces. With one byte over and writes of `limit`,
    // the first write alone is still within bounds and the excess shows up only in the second. The
    // heads of 70,000 bytes never end at all, and must be refused without waiting for a blank
    // line.
    const Case cases[] = {
        {head(limit) + "\r\n\r\n", 0, "HTTP/1.1 200 OK"},
        {head(limit) + "\r\n\r\n", 4096, "HTTP/1.1 200 OK"},
        {head(limit + 1) + "\r\n\r\n", 0, tooLarge},
        {head(limit + 1) + "\r\n\r\n", 4096, tooLarge},
        {head(limit + 1) + "\r\n\r\n", limit, tooLarge},
        {head(limit + 1) + "\n\n", 0, tooLarge},
        {head(70'000), 0, tooLarge},
        {head(70'000), 1000, tooLarge},
    };
    for (const Case& c : cases) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server->port());
        ASSERT_TRUE(socket.waitForConnected(5000));
        const qsizetype step = c.chunk > 0 ? c.chunk : c.request.size();
        // The server may answer and close before the last writes: the answer is then already
        // in the socket, which no longer waits for more.
        for (qsizetype at = 0;
             at < c.request.size() && socket.state() == QAbstractSocket::ConnectedState;
             at += step) {
            socket.write(c.request.mid(at, step));
            socket.waitForBytesWritten(1000);
        }
        QByteArray reply = socket.readAll();
        // Only the status line is compared, so reading stops once its line end is in.
        while (!reply.contains("\r\n") && socket.waitForReadyRead(5000))
            reply += socket.readAll();
        EXPECT_EQ(reply.left(reply.indexOf("\r\n")), c.status)
            << c.request.size() << " bytes in writes of " << c.chunk;
    }
}

TEST_F(UploadServerTest, SilentConnectionsCloseAndTricklingHeadsMeetADeadline)
{
    PhoneUploadServer::Options options;
    // The two limits are apart on purpose: 300 ms of silence ends a connection, while 800 ms is
    // all a head may take, however steadily it comes in.
    options.idleTimeout = 300ms;
    options.headDeadline = 800ms;
    auto server = startServer(options);

    const Response idle = exchange(*server, QByteArray(), 3s);
    EXPECT_TRUE(idle.closedByServer);
    // A client that sent nothing gets no reply either, just the close.
    EXPECT_TRUE(idle.raw.isEmpty());

    // One byte every 100 ms would keep an idle timer alive for ever.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server->port());
    ASSERT_TRUE(socket.waitForConnected(5000));
    // No blank line follows, and 156 bytes at 100 ms each would take over 15 seconds. The gaps
    // stay under the 300 ms of silence, so only the 800 ms deadline can end it, after about eight
    // bytes.
    const QByteArray request
        = "GET /" + server->token().toUtf8() + " HTTP/1.1\r\nX-Slow: " + QByteArray(100, 'a');
    QByteArray reply;
    for (const char byte : request) {
        socket.write(&byte, 1);
        socket.waitForBytesWritten(1000);
        // The answer may come in while writing, together with the server's close: what the
        // socket holds is read whether or not it still waits for more.
        socket.waitForReadyRead(100);
        reply += socket.readAll();
        if (!reply.isEmpty() || socket.state() != QAbstractSocket::ConnectedState)
            break;
    }
    EXPECT_TRUE(reply.startsWith("HTTP/1.1 408 Request Timeout")) << reply.toStdString();
}

TEST_F(UploadServerTest, SlowBodyIsCutOffAndLeavesNoFile)
{
    PhoneUploadServer::Options options;
    // At 1000 bytes a second, a window of 300 ms has to bring 300 bytes. The loop below sends ten
    // every 100 ms, about 30 in that time.
    options.leastBodyRate = 1000;
    options.bodyRateWindow = 300ms;
    auto server = startServer(options);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server->port());
    ASSERT_TRUE(socket.waitForConnected(5000));
    socket.write("POST /" + server->token().toUtf8()
        + "/upload?name=slow.bin HTTP/1.1\r\nContent-Length: 100000\r\n\r\n");
    QByteArray reply;
    QElapsedTimer timer;
    timer.start();
    while (reply.isEmpty() && socket.state() == QAbstractSocket::ConnectedState
        && timer.elapsed() < 5000) {
        socket.write("0123456789"); // 100 bytes a second
        socket.waitForBytesWritten(1000);
        socket.waitForReadyRead(100);
        reply += socket.readAll();
    }
    // The loop also ends when the connection closes, and the answer may have come in with that
    // close.
    reply += socket.readAll();
    EXPECT_TRUE(reply.startsWith("HTTP/1.1 408 Request Timeout")) << reply.toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return inboxEntries().isEmpty(); }));
    EXPECT_TRUE(received.isEmpty());
}

// Clients that open connections and trickle a head without the token, as a neighbour on the
// phone's network could: a real upload of 50 MB gets through all the same, without waiting for
// them, and the server's memory stays flat.
TEST_F(UploadServerTest, RealUploadGetsThroughTricklingClients)
{
    const QString source = bigFile(50, 'u');
    PhoneUploadServer::Options options;
    // Long enough that the upload ends well before, even on a busy machine: only then does an
    // upload that got through while the tricklers were still waiting tell anything.
    options.headDeadline = 12s;
    // Here they all hold on, to show the upload does not wait for any of them.
    options.maxUnprovenPerAddress = options.maxConnections;
    auto server = startServer(options);
    for (const int tricklers : {4, 40}) {
        // The server is kept for both rounds, so the list starts over and the slots of the first
        // round must be free again.
        received.clear();
        Tricklers trickling;
        ASSERT_TRUE(trickling.open(server->port(), tricklers));
        auto& slow = trickling.sockets;

        // The baseline is taken with the tricklers already connected, so what follows measures the
        // upload.
        const qint64 before = test::residentPeakKiB(true);
        EXPECT_EQ(curlUpload(*server, source, 30s), "ok") << tricklers << " trickling";
        ASSERT_TRUE(test::waitUntil([&] { return received.size() == 1; }));
        // Counted right after the upload, while the head deadline is still far off.
        const auto waiting = trickling.holding();
        EXPECT_EQ(QFileInfo(received.first()).size(), 50LL << 20);
        if (!test::sanitized) {
            EXPECT_EQ(waiting, tricklers) << "the upload got through while they were still there";
            // The peaks are in KiB, so dividing by 1024 gives MiB. The body is 50 MiB, so holding
            // it whole in memory would go past 40.
            EXPECT_LT((test::residentPeakKiB() - before) / 1024, 40) << tricklers << " trickling";
        }

        // However slowly they go on, each trickler is answered by its deadline.
        EXPECT_TRUE(
            test::waitUntil([&] { return trickling.holding() == 0; }, options.headDeadline + 2s));
        for (auto& socket : slow)
            EXPECT_TRUE(socket->readAll().startsWith("HTTP/1.1 408 Request Timeout"));
    }
}

TEST_F(UploadServerTest, ConnectionsBeyondTheLimitAreToldToComeBack)
{
    PhoneUploadServer::Options options;
    // Two slots, so that two held connections already fill the server.
    options.maxConnections = 2;
    auto server = startServer(options);
    // Slots held by connections without the token are given to the newcomer.
    std::vector<std::unique_ptr<QTcpSocket>> held;
    for (int i = 0; i < 2; ++i) {
        held.push_back(std::make_unique<QTcpSocket>());
        held.back()->connectToHost(QHostAddress::LocalHost, server->port());
        ASSERT_TRUE(held.back()->waitForConnected(5000));
    }
    // Lets the server take both connections in, so that the next one really finds the slots
    // filled.
    test::spinEventLoop(100ms);
    EXPECT_EQ(exchange(*server, "GET /" + server->token().toUtf8() + " HTTP/1.1\r\n\r\n", 3s)
                  .statusLine(),
        "HTTP/1.1 200 OK");
    held.clear();
    // Time for the server to notice the closes; otherwise the uploads below might meet slots that
    // still look taken.
    test::spinEventLoop(200ms);

    // Slots held by uploads under way are not.
    for (int i = 0; i < 2; ++i) {
        held.push_back(std::make_unique<QTcpSocket>());
        held.back()->connectToHost(QHostAddress::LocalHost, server->port());
        ASSERT_TRUE(held.back()->waitForConnected(5000));
        // The right token and five of 100000 bytes: an upload that has begun and stays unfinished.
        held.back()->write("POST /" + server->token().toUtf8()
            + "/upload?name=held.bin HTTP/1.1\r\nContent-Length: 100000\r\n\r\nstart");
        ASSERT_TRUE(held.back()->waitForBytesWritten(5000));
    }
    test::spinEventLoop(100ms);
    const Response refused
        = exchange(*server, "GET /" + server->token().toUtf8() + " HTTP/1.1\r\n\r\n", 3s);
    // The newcomer has the right token too, but that doesn't let it push out an upload.
    EXPECT_EQ(refused.statusLine(), "HTTP/1.1 503 Service Unavailable");
    EXPECT_TRUE(refused.raw.contains("\r\nRetry-After: 2\r\n"));
    EXPECT_TRUE(refused.closedByServer);

    held.clear(); // the first two go away: there is room again
    test::spinEventLoop(200ms);
    const Response served
        = exchange(*server, "GET /" + server->token().toUtf8() + " HTTP/1.1\r\n\r\n");
    EXPECT_EQ(served.statusLine(), "HTTP/1.1 200 OK");
}

TEST_F(UploadServerTest, StartEndsWithAnErrorWhenStoppedFirst)
{
    PhoneUploadServer::Options options;
    options.bindAddress = QHostAddress::LocalHost;
    // Built directly, because startServer() waits for the start to finish, and this test has to
    // stop the server before that.
    PhoneUploadServer server(inbox, options);
    auto task = server.start();
    server.stop();
    // A stopped start must still end its task; if it didn't, this wait would never return.
    const auto result = QCoro::waitFor(std::move(task));
    EXPECT_FALSE(result.port.has_value());
    EXPECT_FALSE(result.error.isEmpty());
    EXPECT_EQ(server.port(), 0);
}

TEST_F(UploadServerTest, StopRefusesNewConnections)
{
    auto server = startServer();
    // Read while the server runs, since the test needs the number after stop().
    const quint16 port = server->port();
    server->stop();
    test::spinEventLoop(100ms);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // Fails only if the connection is made and something is also answered. A connection that is
    // made and then closed without a byte counts as refused.
    EXPECT_FALSE(socket.waitForConnected(1000) && socket.waitForReadyRead(500));
}

TEST(UploadServerToken, IsFreshSecureHex)
{
    const QString a = PhoneUploadServer::makeToken();
    const QString b = PhoneUploadServer::makeToken();
    // 32 hex digits are 128 bits. The routes compare the token exactly, so its case is part of it.
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{32}$").match(a).hasMatch());
    EXPECT_NE(a, b);
}

TEST(UploadServerParsing, ContentLength)
{
    // Three results must be kept apart: no value for a field that can't be trusted, 0 for a head
    // without the field, and the number itself.
    constexpr auto broken = std::nullopt;
    struct Case {
        QByteArray head;
        std::optional<qint64> length;
    };
    // Blanks and tabs around the value are dropped, and a repeated field is accepted only if the
    // values agree: 3 and 3 give 3, 3 and 8 give nothing. A number that doesn't fit becomes the
    // largest qint64, which is over any size limit and so ends as "too large". With a space before
    // the colon the name doesn't match and the result is 0; refusing such a head is left to the
    // request check.
    const Case cases[] = {
        {"POST / HTTP/1.1\r\nContent-Length: 5", 5},
        {"POST / HTTP/1.1\r\nCONTENT-LENGTH:    42 \r\nHost: x", 42},
        {"POST / HTTP/1.1\r\ncontent-length:\t7\t", 7},
        {"POST / HTTP/1.1\ncontent-length: 8\nHost: x", 8},
        {"POST / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 3", 3},
        {"POST / HTTP/1.1\r\nContent-Length: 12abc", broken},
        {"POST / HTTP/1.1\r\nContent-Length: +9", broken},
        {"POST / HTTP/1.1\r\nContent-Length: -3", broken},
        {"POST / HTTP/1.1\r\nContent-Length: ", broken},
        {"POST / HTTP/1.1\r\nContent-Length: 1 2", broken},
        {"POST / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 8", broken},
        {"POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999",
            std::numeric_limits<qint64>::max()},
        {"POST / HTTP/1.1\r\nContent-Length : 5", 0},
        {"POST / HTTP/1.1\r\nX-Content-Length: 5", 0},
        {"POST / HTTP/1.1", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PhoneUploadServer::contentLength(c.head), c.length) << c.head.toStdString();
}

// The name is the sender's choice and becomes part of a path, so only its last part counts and a
// fallback takes over when nothing usable is left.
TEST(UploadServerParsing, SafeName)
{
    struct Case {
        QString name;
        QString safe;
    };
    // The result is held to 200 bytes by shortening the stem and keeping the extension: 195
    // letters and ".jpeg" make 200, and so do 98 letters of two bytes each and ".png" (196 + 4).
    // With the nine characters of the prefix that is 209, under the usual 255. Leading dots go, so
    // no hidden file results. A backslash is not a separator here but is dropped like the colon,
    // which turns "C:\Users\x.png" into "CUsersx.png".
    const Case cases[] = {
        {"../../x.png", "x.png"},
        {"photo.jpg", "photo.jpg"},
        {"folder/sub/", "sub"},
        {"...", "upload"},
        {"~", "upload"},
        {"", "upload"},
        {QString::fromUtf8("\xF0\x9F\x98\x80.png"), "upload.png"},
        {QString::fromUtf8("\xF0\x9F\x98\x80\xF0\x9F\x98\x80"), "upload"},
        {QString(250, 'n') + ".jpeg", QString(195, 'n') + ".jpeg"},
        {QString(120, QChar(0x00E9)) + ".png", QString(98, QChar(0x00E9)) + ".png"},
        {QString(300, 'x'), QString(200, 'x')},
        {".bashrc", "bashrc"},
        {"  spaced name .txt  ", "spaced name .txt"},
        {QString::fromUtf8("r\xC3\xA9sum\xC3\xA9 \xE5\x86\x99\xE7\x9C\x9F.pdf"),
            QString::fromUtf8("r\xC3\xA9sum\xC3\xA9 \xE5\x86\x99\xE7\x9C\x9F.pdf")},
        {"evil\x01\n\tname;rm -rf.png", "evilnamerm -rf.png"},
        {"C:\\Users\\x.png", "CUsersx.png"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PhoneUploadServer::safeName(c.name), c.safe) << c.name.toStdString();
}

TEST(UploadServerParsing, LocalAddressPrefersNetworkCardsByName)
{
    using E = PhoneUploadServer::InterfaceAddress;
    const QHostAddress a("192.168.1.10"), b("10.0.0.5"), c("172.16.0.9");
    struct Case {
        std::vector<E> entries;
        std::optional<QHostAddress> expected;
    };
    // The number in a name is compared as a number: en2 comes before en10, though as text it would
    // come after. Names starting with "en" win over eth0 and wlp2s0, whatever the order of the
    // list. Loopback and docker0 are not offered even when nothing else is there, and en0 is
    // passed over when its address is IPv6.
    const Case cases[] = {
        {{{"en1", a}, {"en0", b}}, b},
        {{{"en2", a}, {"en10", b}}, b},
        {{{"lo", QHostAddress("127.0.0.1")}, {"docker0", c}}, std::nullopt},
        {{{"en0", QHostAddress("fe80::1")}, {"wlp2s0", a}}, a},
        {{{"wlp2s0", a}, {"eth0", b}, {"enp3s0", c}}, c},
        {{}, std::nullopt},
    };
    for (const Case& k : cases)
        EXPECT_EQ(PhoneUploadServer::localAddress(k.entries), k.expected);
}

TEST_F(UploadServerTest, LargeUploadStreamsToDiskWithFlatMemory)
{
    auto server = startServer();
    const QString source = bigFile(200, 'z');
    // Measured after the file is written, so that making it doesn't count towards the growth.
    const qint64 before = test::residentPeakKiB(true);
    EXPECT_EQ(curlUpload(*server, source, 60s), "ok");
    ASSERT_TRUE(test::waitUntil([&] { return received.size() == 1; }));
    EXPECT_EQ(QFileInfo(received.first()).size(), 200LL << 20);

    const qint64 grownMiB = (test::residentPeakKiB() - before) / 1024;
    if (!test::sanitized) {
        // A fifth of the 200 MiB sent: buffers fit in that, the body doesn't.
        EXPECT_LT(grownMiB, 40) << "the body must stream to disk, not into memory";
    }
}

// Connections that never present the token, from one address or from several, however many:
// they cannot keep a real upload out. One address holds only a few slots, and when every slot
// is taken the oldest tokenless connection gives way to a newcomer.
TEST_F(UploadServerTest, UploadGetsThroughManyTokenlessConnections)
{
    // Small, because this test is about getting a slot and not about size; each of the four rounds
    // sends it again.
    const QString source = bigFile(4, 'u');
    struct Case {
        int tricklers;
        int addresses;
    };
    for (const Case c : {Case {50, 1}, Case {200, 1}, Case {50, 8}, Case {200, 8}}) {
        SCOPED_TRACE(testing::Message() << c.tricklers << " from " << c.addresses);
        // A new server each round, so no slots or counts carry over. It is declared before the
        // tricklers, so they disconnect first when the round ends.
        auto server = startServer();
        received.clear();
        Tricklers slow;
        ASSERT_TRUE(slow.open(server->port(), c.tricklers, c.addresses));
        const auto holding = [&] { return slow.holding(); };
        // The most tokenless connections that may stay: the share of each address times the number
        // of addresses, but no more than the server takes in total. The defaults apply here, as
        // startServer() was given no options.
        const int most = std::min(PhoneUploadOptions().maxConnections,
            c.addresses * PhoneUploadOptions().maxUnprovenPerAddress);
        // The surplus is turned away while the event loop runs, so the count needs time to fall.
        EXPECT_TRUE(test::waitUntil([&] { return holding() <= most; })) << holding();

        EXPECT_EQ(curlUpload(*server, source, 20s), "ok");
        ASSERT_TRUE(test::waitUntil([&] { return received.size() == 1; }));
        EXPECT_EQ(QFileInfo(received.first()).size(), 4LL << 20);
    }
}

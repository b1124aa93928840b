/*
 * Exercises the phone upload window over real sockets, from the start of its server to the moment
 * it closes. A typical case builds a window with makeWindow, calls begin(), waits for a status
 * text or a non-zero port, and then posts bytes with postFile or inspects the QR image. Starting
 * is asynchronous, so a test that needs the server must wait before it reads the port. Uploads
 * come back through the receiver callback, which appends them to a list owned by the test. The
 * last test checks the QR image alone, against modules computed with libqrencode.
 */
#include "library/PhoneUploadWindow.h"
#include "support/TestSupport.h"

#include <QTcpSocket>
#include <gtest/gtest.h>

#include <qrencode.h>

using namespace ombrel;
using namespace std::chrono_literals;

namespace {

// The callback keeps the raw pointer, so the list must outlive the window; the tests declare it
// first, which destroys it last. The window is returned before begin(), leaving room to replace
// addressSource or set onClose.
std::unique_ptr<PhoneUploadWindow> makeWindow(QStringList* received)
{
    auto window = std::make_unique<PhoneUploadWindow>(
        [received](const QString& file) { received->append(file); });
    window->addressSource = [] { return QHostAddress(QHostAddress::LocalHost); };
    return window;
}

// Returns an empty array if no connection is made within five seconds, which makes the callers'
// startsWith checks fail. The name goes into the request line unescaped, so pass only URL-safe
// characters.
QByteArray postFile(const PhoneUploadWindow& window, const QByteArray& name, const QByteArray& body)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, window.server().port());
    if (!socket.waitForConnected(5000))
        return {};
    socket.write("POST /" + window.server().token().toUtf8() + "/upload?name=" + name
        + " HTTP/1.1\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    QByteArray reply;
    // These waits block without running this thread's event loop, so the server has to answer
    // independently of it. The loop ends once the peer closes the connection or three seconds pass
    // without data.
    while (socket.waitForReadyRead(3000))
        reply += socket.readAll();
    return reply;
}

} // namespace

TEST(PhoneUploadWindow, BecomesReadyWithALinkOnlyInsideTheQrCode)
{
    QStringList received;
    auto window = makeWindow(&received);
    EXPECT_EQ(window->statusText(), PhoneUploadWindow::startingText);
    EXPECT_EQ(window->size(), QSize(620, 360));
    EXPECT_EQ(window->windowTitle(), "Add from Phone");
    window->begin();
    ASSERT_TRUE(
        test::waitUntil([&] { return window->statusText() == PhoneUploadWindow::readyText; }));

    const QString expected = QString("http://127.0.0.1:%1/%2")
                                 .arg(window->server().port())
                                 .arg(window->server().token());
    EXPECT_EQ(window->link(), expected);
    EXPECT_FALSE(window->qrImage().isNull());
    EXPECT_EQ(window->qrImage(), PhoneUploadWindow::qrCode(expected));
    window->grab().save(test::outputDir("library") + "/phone-upload-window.png");
}

TEST(PhoneUploadWindow, CountsFilesAndHandsEachToTheReceiver)
{
    QStringList received;
    auto window = makeWindow(&received);
    window->begin();
    ASSERT_TRUE(test::waitUntil([&] { return window->server().port() != 0; }));

    const char* expected[] = {"1 file received.", "2 files received.", "3 files received."};
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(postFile(*window, "photo.jpg", "bytes").startsWith("HTTP/1.1 200 OK"));
        // The HTTP reply can be here before the receiver has run, so wait for the list to grow
        // before reading the text.
        ASSERT_TRUE(test::waitUntil([&] { return received.size() == i + 1; }));
        EXPECT_EQ(window->statusText(), expected[i]);
    }
    EXPECT_EQ(window->receivedCount(), 3);
    // A refused upload changes nothing.
    EXPECT_TRUE(postFile(*window, "empty.jpg", "").startsWith("HTTP/1.1 400"));
    // Gives a wrongly counted upload time to reach the window before the text is compared.
    test::spinEventLoop(100ms);
    EXPECT_EQ(window->statusText(), "3 files received.");
}

TEST(PhoneUploadWindow, NoAddressMeansNothingListens)
{
    QStringList received;
    auto window = makeWindow(&received);
    window->addressSource = [] { return std::optional<QHostAddress>(); };
    window->begin();
    // Read without waiting, so begin() must set this text before it returns.
    EXPECT_EQ(window->statusText(), PhoneUploadWindow::noAddressText);
    test::spinEventLoop(100ms);
    EXPECT_EQ(window->server().port(), 0);
    EXPECT_TRUE(window->qrImage().isNull());
}

TEST(PhoneUploadWindow, AnAddressThatIsNotOursFailsToStart)
{
    QStringList received;
    auto window = makeWindow(&received);
    // This address comes from a block reserved for documentation, so no local interface should own
    // it and listening on it fails.
    window->addressSource = [] { return QHostAddress("192.0.2.77"); };
    window->begin();
    ASSERT_TRUE(
        test::waitUntil([&] { return window->statusText() != PhoneUploadWindow::startingText; }));
    EXPECT_TRUE(window->statusText().startsWith("Couldn't start: "))
        << window->statusText().toStdString();
    EXPECT_TRUE(window->qrImage().isNull());
}

TEST(PhoneUploadWindow, ClosingStopsTheServerAndTellsTheOwner)
{
    QStringList received;
    auto window = makeWindow(&received);
    int closed = 0;
    window->onClose = [&] { ++closed; };
    window->begin();
    ASSERT_TRUE(test::waitUntil([&] { return window->server().port() != 0; }));
    const quint16 port = window->server().port();
    window->close();
    // Checked before the event loop runs again, so onClose has to be called from within close(),
    // and just once.
    EXPECT_EQ(closed, 1);
    test::spinEventLoop(100ms);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_FALSE(socket.waitForConnected(1000) && socket.waitForReadyRead(500));
}

TEST(PhoneUploadWindow, ClosingBeforeReadyEndsTheStartQuietly)
{
    QStringList received;
    auto window = makeWindow(&received);
    // The window closes while it is still finding its address, before the server is ready.
    window->addressSource = [&window] {
        window->close();
        return std::optional<QHostAddress>(QHostAddress::LocalHost);
    };
    window->begin();
    test::spinEventLoop(200ms);
    EXPECT_EQ(window->server().port(), 0);
    EXPECT_EQ(window->statusText(), PhoneUploadWindow::startingText);
    EXPECT_TRUE(window->link().isEmpty());
}

TEST(PhoneUploadWindow, PresentKeepsOneWindowUntilItCloses)
{
    PhoneUploadWindow* first = PhoneUploadWindow::present([](const QString&) {});
    ASSERT_NE(first, nullptr);
    // No address source is set here, so the outcome depends on the machine's network. Waiting for
    // any text but the starting one accepts either result.
    ASSERT_TRUE(
        test::waitUntil([&] { return first->statusText() != PhoneUploadWindow::startingText; }));
    // Copied because the first window no longer exists when the second one's token is compared.
    const QString token = first->server().token();
    EXPECT_EQ(PhoneUploadWindow::present([](const QString&) {}), first);
    EXPECT_EQ(first->server().token(), token);

    first->close(); // released on close
    ASSERT_TRUE(test::waitUntil([] { return PhoneUploadWindow::current() == nullptr; }));
    PhoneUploadWindow* second = PhoneUploadWindow::present([](const QString&) {});
    EXPECT_NE(second->server().token(), token);
    second->close();
}

TEST(PhoneUploadWindow, QrCodeIsLevelMWithTwelvePixelModules)
{
    const QString text = "http://192.168.1.20:50123/0123456789ABCDEF0123456789ABCDEF";
    const QImage image = PhoneUploadWindow::qrCode(text);
    QRcode* code = QRcode_encodeString8bit(text.toUtf8().constData(), 0, QR_ECLEVEL_M);
    ASSERT_NE(code, nullptr);
    // The border is one module on each side. This 58-byte text needs 33 modules at level M, so the
    // image is 35 modules or 420 pixels across.
    const int modules = code->width + 2;
    ASSERT_EQ(image.size(), QSize(modules * 12, modules * 12));
    int mismatches = 0;
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            const bool dark = code->data[y * code->width + x] & 1;
            // Every pixel of the module's square carries the module's colour.
            for (const QPoint corner :
                {QPoint(0, 0), QPoint(11, 0), QPoint(0, 11), QPoint(11, 11)}) {
                // Adding 1 skips the border: module (0, 0) covers pixels 12 to 23 on both axes,
                // and offsets 0 and 11 are its outermost pixels.
                const QPoint p((x + 1) * 12 + corner.x(), (y + 1) * 12 + corner.y());
                if ((qGray(image.pixel(p)) < 128) != dark)
                    ++mismatches;
            }
        }
    }
    QRcode_free(code);
    EXPECT_EQ(mismatches, 0);
    // A level L code of the same text is a different picture.
    QRcode* low = QRcode_encodeString8bit(text.toUtf8().constData(), 0, QR_ECLEVEL_L);
    // The width is compared first so that the pixel lookups stay inside the image. This text takes
    // 33 modules at either level, so the pixels decide.
    const bool sameAsLow = low->width + 2 == modules && [&] {
        for (int i = 0; i < low->width * low->width; ++i) {
            const QPoint p((i % low->width + 1) * 12, (i / low->width + 1) * 12);
            if ((qGray(image.pixel(p)) < 128) != bool(low->data[i] & 1))
                return false;
        }
        return true;
    }();
    QRcode_free(low);
    EXPECT_FALSE(sameAsLow);
}

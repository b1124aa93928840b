/*
 * Puts an upload link on screen as a QR code and reports the files that come back through it.
 * present() reuses the window already open or makes one and calls begin(), which shows it, asks
 * addressSource for an address and launches the coroutine startServer(). Once the server has a
 * port, the link is built, qrCode() turns it into m_qrImage, and the view, which refers to that
 * same image, is repainted. Each upload returns through the server's callback to fileArrived(),
 * which updates the status and passes the file on. Closing and destruction both stop the server,
 * and m_closed keeps a late start from touching a closed window.
 */
#include "library/PhoneUploadWindow.h"

#include "kit/AppLogo.h"
#include "kit/OM.h"
#include "kit/OMAppHeader.h"
#include "kit/OMMetrics.h"
#include "kit/OMType.h"
#include "kit/OMWindow.h"
#include "platform/LazyLibrary.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <qrencode.h>

namespace ombrel {

namespace {

// Whole pixels per module keep the edges exact: a code 29 modules wide gets one quiet module on
// each side, so its image is 31 * 12 = 372 pixels square.
constexpr int qrModulePixels = 12;
constexpr int qrQuietModules = 1;

// Only this window draws QR codes: the library opens when the first one is drawn.
LazyLibrary qrencode(OMBREL_QRENCODE_SONAME);

// Returned by reference so that present() can assign it. The QPointer turns null by itself when
// the window is deleted, so no close handler has to reset it.
QPointer<PhoneUploadWindow>& openWindow()
{
    static QPointer<PhoneUploadWindow> window;
    return window;
}

// The QR code on a white card, fitted into its square.
class QrView : public QWidget {
public:
    explicit QrView(const QImage& image, QWidget* parent)
        : QWidget(parent)
        , m_image(image)
    {
        setFixedSize(260, 260);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half a pixel inwards, so the one-pixel outline falls inside the widget instead of being
        // clipped at its edge.
        const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(OM::line().resolve(this), 1));
        painter.setBrush(Qt::white); // white in light and dark, so phones can read it
        painter.drawRoundedRect(card, OMRadius::card, OMRadius::card);
        // The image stays null until the server is ready; until then only the empty card shows.
        if (m_image.isNull())
            return;
        QSize fitted = m_image.size();
        // Leaves at least 8 pixels of card on each side: a 372-pixel code is scaled to 260 - 16 =
        // 244 and drawn at (8, 8).
        fitted.scale(size() - QSize(16, 16), Qt::KeepAspectRatio);
        const QRect target(
            QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
        // Without smoothing the modules keep hard black and white edges when scaled.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(target, m_image);
    }

private:
    // A reference to the window's m_qrImage, not a copy: assigning a new image there and calling
    // update() here is enough. A temporary must never be passed in.
    const QImage& m_image;
};

// A one-pixel rule across the window.
class Rule : public QWidget {
public:
    using QWidget::QWidget;
    QSize sizeHint() const override { return {1, 1}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), OM::line().resolve(this));
    }
};

QLabel* makeLabel(const QString& text, const QFont& font, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

} // namespace

// Builds the widgets and wires the callbacks only; nothing listens on the network until begin().
PhoneUploadWindow::PhoneUploadWindow(
    Receiver onReceive, PhoneUploadServer::Options options, QWidget* parent)
    : QWidget(parent,
        Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowCloseButtonHint | Qt::WindowTitleHint)
    , m_server(PhoneUploadServer::defaultInbox(), options)
    , m_onReceive(std::move(onReceive))
{
    setWindowTitle(QStringLiteral("Add from Phone"));
    setFixedSize(620, 360);
    OMWindow::style(this);

    m_heading = makeLabel(QStringLiteral("Scan with your phone's camera"), OMType::title(), this);
    m_explanation = makeLabel(
        QStringLiteral("Your phone must be on the same Wi-Fi as this computer. Pick photos or "
                       "files on the page that opens, and they'll appear here."),
        OMType::body(), this);
    m_status = makeLabel(startingText, OMType::label(), this);
    m_qrView = new QrView(m_qrImage, this);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(84, 0, 16, 0);
    header->addWidget(AppLogo::header(20, this));
    header->addStretch();
    auto* headerBar = new QWidget(this);
    headerBar->setLayout(header);
    headerBar->setFixedHeight(int(OMWindow::toolbarHeight));

    auto* column = new QVBoxLayout;
    column->setSpacing(10);
    column->addStretch();
    column->addWidget(m_heading);
    column->addWidget(m_explanation);
    column->addWidget(m_status);
    column->addStretch();

    auto* body = new QHBoxLayout;
    body->setSpacing(24);
    body->setContentsMargins(24, 20, 24, 24);
    body->addWidget(m_qrView, 0, Qt::AlignVCenter);
    body->addLayout(column, 1);

    auto* content = new QVBoxLayout(this);
    content->setSpacing(0);
    content->setContentsMargins(0, 0, 0, 0);
    content->addWidget(headerBar);
    auto* rule = new Rule(this);
    rule->setFixedHeight(1);
    content->addWidget(rule);
    content->addLayout(body, 1);

    repaintColours();
    connect(OMAppearanceNotifier::shared(), &OMAppearanceNotifier::changed, this,
        [this] { repaintColours(); });

    // The server holds this callback, so it checks a QPointer instead of relying on a bare pointer
    // to the window.
    QPointer<PhoneUploadWindow> self(this);
    m_server.onReceive = [self](const QString& file) {
        if (self)
            self->fileArrived(file);
    };
}

// Covers a window deleted without being closed. After a normal close, stop() runs here a second
// time.
PhoneUploadWindow::~PhoneUploadWindow()
{
    m_server.stop();
}

void PhoneUploadWindow::repaintColours()
{
    OM::setTextInk(m_heading, OM::text());
    OM::setTextInk(m_explanation, OM::text2());
    OM::setTextInk(m_status, OM::text2());
    update();
}

void PhoneUploadWindow::begin()
{
    if (m_begun)
        return;
    // Set before anything can fail, so a further begin() does nothing, even when no address was
    // found.
    m_begun = true;
    show();
    raise();
    activateWindow();

    // An empty addressSource counts as having no address, since calling an empty std::function
    // would throw.
    const std::optional<QHostAddress> address = addressSource ? addressSource() : std::nullopt;
    if (!address) {
        m_status->setText(noAddressText);
        return;
    }
    // The returned task is dropped: the coroutine runs on by itself and reports its outcome
    // through the status label.
    startServer(*address);
}

// The address is taken by value because the coroutine outlives the caller's variable once it
// suspends.
QCoro::Task<> PhoneUploadWindow::startServer(QHostAddress address)
{
    QPointer<PhoneUploadWindow> self(this);
    const PhoneUploadServer::StartResult result = co_await m_server.start(address);
    // The window may have been closed or deleted during the wait. self must be tested first,
    // because reading m_closed needs a living window.
    if (!self || m_closed)
        co_return;
    if (!result.port) {
        m_status->setText(QStringLiteral("Couldn't start: ") + result.error);
        co_return;
    }
    m_link = QStringLiteral("http://%1:%2/%3")
                 .arg(address.toString())
                 .arg(*result.port)
                 .arg(m_server.token());
    m_qrImage = qrCode(m_link);
    m_qrView->update();
    m_status->setText(readyText);
}

void PhoneUploadWindow::fileArrived(const QString& file)
{
    // Counted before the receiver is called, so a receiver that reads receivedCount() or
    // statusText() sees this file included.
    ++m_received;
    m_status->setText(m_received == 1 ? QStringLiteral("1 file received.")
                                      : QStringLiteral("%1 files received.").arg(m_received));
    if (m_onReceive)
        m_onReceive(file);
}

QString PhoneUploadWindow::statusText() const
{
    return m_status->text();
}

void PhoneUploadWindow::closeEvent(QCloseEvent* event)
{
    if (!m_closed) {
        // Set before stop() and onClose, so a start still waiting gives up when it resumes; a
        // repeated close event does not call onClose again.
        m_closed = true;
        m_server.stop();
        if (onClose)
            onClose();
    }
    QWidget::closeEvent(event);
}

PhoneUploadWindow* PhoneUploadWindow::present(Receiver onReceive)
{
    // A window that is already open keeps its first receiver; the onReceive given here is then
    // dropped.
    if (PhoneUploadWindow* open = openWindow()) {
        open->show();
        open->raise();
        open->activateWindow();
        return open;
    }
    auto* window = new PhoneUploadWindow(std::move(onReceive));
    // Closing deletes the window, which in turn clears openWindow() and lets the next call make a
    // new one.
    window->setAttribute(Qt::WA_DeleteOnClose);
    openWindow() = window;
    window->begin();
    return window;
}

PhoneUploadWindow* PhoneUploadWindow::current()
{
    return openWindow();
}

QImage PhoneUploadWindow::qrCode(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    auto* encode = qrencode.entry<decltype(::QRcode_encodeString8bit)>("QRcode_encodeString8bit");
    auto* release = qrencode.entry<decltype(::QRcode_free)>("QRcode_free");
    // Both functions are needed before encoding starts, so no code is allocated that could not be
    // released.
    if (!encode || !release)
        return {};
    // Version 0 lets the library pick the smallest size that holds the text.
    QRcode* code = encode(bytes.constData(), 0, QR_ECLEVEL_M);
    if (!code)
        return {};
    const int modules = code->width + 2 * qrQuietModules;
    QImage image(modules * qrModulePixels, modules * qrModulePixels, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            // Modules are stored row by row, one byte each; only the lowest bit says dark or
            // light, so the other bits are masked off.
            if (code->data[y * code->width + x] & 1) {
                painter.fillRect((x + qrQuietModules) * qrModulePixels,
                    (y + qrQuietModules) * qrModulePixels, qrModulePixels, qrModulePixels,
                    Qt::black);
            }
        }
    }
    release(code);
    return image;
}

} // namespace ombrel

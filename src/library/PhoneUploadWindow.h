#pragma once

#include "library/PhoneUploadServer.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace ombrel {

// The "Add from Phone" window: shows a QR code that takes a phone's browser to the upload page,
// runs one upload server for exactly as long as it is open, counts the files that arrive and
// hands each to its receiver.
class PhoneUploadWindow : public QWidget {
    Q_OBJECT
public:
    using Receiver = std::function<void(const QString& file)>;

    explicit PhoneUploadWindow(
        Receiver onReceive, PhoneUploadServer::Options options = {}, QWidget* parent = nullptr);
    ~PhoneUploadWindow() override;

    // Shows the window and starts the server. Called once, right after creation.
    void begin();

    // The one open window, brought to the front; or a new one with `onReceive`, begun. The
    // window is released when it closes.
    static PhoneUploadWindow* present(Receiver onReceive);
    static PhoneUploadWindow* current();

    // The QR code of `text` at error correction level M, every module 12 x 12 pixels with a
    // one-module quiet zone; null when the text cannot be encoded.
    static QImage qrCode(const QString& text);

    // Called when the window closes.
    std::function<void()> onClose;
    // Where the upload link's address comes from; tests replace it.
    std::function<std::optional<QHostAddress>()> addressSource
        = [] { return PhoneUploadServer::localAddress(); };

    QString statusText() const;
    const QImage& qrImage() const { return m_qrImage; }
    int receivedCount() const { return m_received; }
    const PhoneUploadServer& server() const { return m_server; }
    // The upload link shown in the QR code; empty until the server is ready.
    const QString& link() const { return m_link; }

    static inline const QString startingText = QStringLiteral("Starting…");
    static inline const QString noAddressText
        = QStringLiteral("This computer isn't on a network. Join Wi-Fi, then try again.");
    static inline const QString readyText
        = QStringLiteral("Ready. It stops when you close this window.");

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QCoro::Task<> startServer(QHostAddress address);
    void fileArrived(const QString& file);
    void repaintColours();

    PhoneUploadServer m_server;
    Receiver m_onReceive;
    QWidget* m_qrView = nullptr;
    QLabel* m_heading = nullptr;
    QLabel* m_explanation = nullptr;
    QLabel* m_status = nullptr;
    QImage m_qrImage;
    QString m_link;
    int m_received = 0;
    bool m_begun = false;
    bool m_closed = false;
};

} // namespace ombrel

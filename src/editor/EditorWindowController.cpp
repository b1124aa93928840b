#include "editor/EditorWindowController.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

namespace ombrel {

namespace {

class PictureWindow final : public QWidget {
public:
    std::function<void()> onClosed;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        QWidget::closeEvent(event);
        if (onClosed)
            QMetaObject::invokeMethod(this, onClosed, Qt::QueuedConnection);
    }
};

} // namespace

EditorWindowController::EditorWindowController(const QImage& image, QScreen* screen, CaptureStyle,
    const QRect&, const std::optional<AccessibilityReader::Source>&)
    : m_screen(screen)
{
    auto* window = new PictureWindow;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QStringLiteral("Ombrel Capture"));
    window->onClosed = [this] {
        if (onClose)
            onClose();
    };
    m_window = window;
    auto* layout = new QVBoxLayout(window);
    m_label = new QLabel(window);
    m_label->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_label);
    showPicture(image);
}

EditorWindowController::~EditorWindowController()
{
    if (m_window) {
        static_cast<PictureWindow*>(m_window.data())->onClosed = nullptr;
        m_window->close();
    }
}

QWidget* EditorWindowController::window() const
{
    return m_window;
}

void EditorWindowController::showPicture(const QImage& image)
{
    QScreen* screen = m_screen ? m_screen.data() : QGuiApplication::primaryScreen();
    QSize room = screen ? screen->availableSize() * 0.6 : QSize(960, 600);
    QPixmap pixmap = QPixmap::fromImage(image);
    if (pixmap.width() > room.width() || pixmap.height() > room.height())
        pixmap = pixmap.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    m_label->setPixmap(pixmap);
    m_window->setWindowTitle(m_pages > 1 ? QStringLiteral("Ombrel Capture: %1 pages").arg(m_pages)
                                         : QStringLiteral("Ombrel Capture"));
}

void EditorWindowController::present()
{
    if (!m_window)
        return;
    if (m_screen)
        m_window->setScreen(m_screen);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void EditorWindowController::receiveCapture(
    const QImage& image, const std::optional<AccessibilityReader::Source>&)
{
    ++m_pages;
    if (!m_window)
        return;
    showPicture(image);
    present();
}

} // namespace ombrel

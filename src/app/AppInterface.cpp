#include "app/AppDelegate.h"

#include "app/CaptureHotKey.h"
#include "kit/OMSymbol.h"
#include "platform/WindowPolicy.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QToolButton>

// The status item, its menu and the floating camera button, in their plainest form: enough to
// reach every capture command. Their full look and behaviour are built with the menus and the
// floating panel.

namespace ombrel {

namespace {

// The kit's symbol, tinted; a camera drawn in code when the icon theme lacks it.
QIcon cameraIcon(const QString& symbol, const QColor& colour)
{
    QIcon icon;
    for (int side : {16, 22, 24, 32, 48, 64}) {
        if (const auto image = OMSymbol::image(symbol, side)) {
            const QImage tinted = image->image(colour);
            if (!tinted.isNull()) {
                icon.addPixmap(QPixmap::fromImage(tinted));
                continue;
            }
        }
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal u = side / 16.0;
        painter.setPen(QPen(colour, 1.4 * u));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(1.5 * u, 4.5 * u, 13 * u, 9 * u), 2 * u, 2 * u);
        painter.drawEllipse(QPointF(8 * u, 9 * u), 2.6 * u, 2.6 * u);
        painter.drawLine(QPointF(5.5 * u, 4.5 * u), QPointF(6.5 * u, 2.5 * u));
        painter.drawLine(QPointF(6.5 * u, 2.5 * u), QPointF(9.5 * u, 2.5 * u));
        painter.drawLine(QPointF(9.5 * u, 2.5 * u), QPointF(10.5 * u, 4.5 * u));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// A small frameless panel that stays on top, never takes focus, and can be dragged.
class ButtonPanel final : public QWidget {
public:
    ButtonPanel()
        : QWidget(nullptr,
            Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                | Qt::WindowDoesNotAcceptFocus)
    {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setObjectName(QStringLiteral("FloatingButtonPanel"));
        WindowPolicy::apply(this, {WindowPolicy::floating, true, true, false});
        setWindowTitle(QStringLiteral("Ombrel Capture"));
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        m_grip = event->globalPosition().toPoint() - frameGeometry().topLeft();
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (event->buttons() & Qt::LeftButton)
            move(event->globalPosition().toPoint() - m_grip);
    }

private:
    QPoint m_grip;
};

} // namespace

void AppDelegate::buildMenu()
{
    // Text fields get their standard editing keys from Qt itself; there is no global menu bar
    // to fill on this desktop.
}

void AppDelegate::buildButtons()
{
    if (!m_buttonPanel) {
        auto* panel = new ButtonPanel;
        auto* layout = new QBoxLayout(QBoxLayout::TopToBottom, panel);
        layout->setContentsMargins(4, 4, 4, 4);
        auto* camera = new QToolButton(panel);
        camera->setIcon(cameraIcon(
            QStringLiteral("camera.fill"), panel->palette().color(QPalette::ButtonText)));
        camera->setIconSize(QSize(28, 28));
        camera->setAutoRaise(true);
        camera->setAccessibleName(QStringLiteral("Capture"));
        connect(camera, &QToolButton::clicked, this, [this] { capture(nullptr); });
        layout->addWidget(camera);
        m_buttonPanel = panel;
        m_cameraButton = camera;
        panel->adjustSize();
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect free = screen->availableGeometry();
            panel->move(free.right() - panel->width() - 24, free.bottom() - panel->height() - 96);
        }
    }
    refreshCameraTip();
    refreshButtonsShown();
}

void AppDelegate::refreshButtonsShown()
{
    if (!m_buttonPanel)
        return;
    m_buttonPanel->setVisible(!m_dockedInBar);
}

void AppDelegate::refreshCameraTip()
{
    if (!m_cameraButton)
        return;
    const QString name = CaptureHotKey::currentName();
    QString tip = QStringLiteral("Capture the screen");
    if (name != QLatin1String("Off"))
        tip += QStringLiteral(" (%1)").arg(CaptureHotKey::displayName(name));
    m_cameraButton->setToolTip(tip);
}

void AppDelegate::createStatusItem()
{
    if (m_statusItem)
        return;
    m_statusItem = new QSystemTrayIcon(
        cameraIcon(QStringLiteral("camera.viewfinder"), QColor(0x5f, 0x63, 0x68)));
    m_statusItem->setToolTip(QStringLiteral("Ombrel Capture"));
    m_statusItem->setContextMenu(m_appMenu.get());
    connect(m_statusItem, &QSystemTrayIcon::activated, this,
        [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger)
                capture(nullptr);
        });
    m_statusItem->show();
}

void AppDelegate::refreshAppMenu()
{
    QMenu* menu = m_appMenu.get();
    menu->clear();
    QAction* captureItem
        = menu->addAction(QStringLiteral("Capture Screen"), this, [this] { capture(nullptr); });
    const QString name = CaptureHotKey::currentName();
    if (name != QLatin1String("Off"))
        captureItem->setText(
            QStringLiteral("Capture Screen\t%1").arg(CaptureHotKey::displayName(name)));
    menu->addAction(QStringLiteral("Record Screen"), this, [this] { toggleRecording(); });
    menu->addSeparator();
    menu->addAction(QStringLiteral("Settings…"), this, [this] { showSettings(); });
    menu->addAction(QStringLiteral("Help"), this, [this] { showHelp(); });
    menu->addSeparator();
    menu->addAction(QStringLiteral("Quit Ombrel Capture"), this, [this] { quit(); });
}

} // namespace ombrel

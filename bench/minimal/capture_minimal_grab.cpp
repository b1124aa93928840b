// The yardstick of the capture benchmark, and the screen it captures.
//
//   capture_minimal_grab          the least Qt program that captures: Ctrl+Shift+3 grabs the
//                                 screen and shows the picture full-screen in a new window; the
//                                 same keys again (or Escape) close it.
//   capture_minimal_grab --text   a full-screen window of small text, as a busy screen has.
//   ... --text --ticking          the same with a ticking clock in its corner, for a video of
//                                 the display to tell pictures of the screen from the screen.
#include "../support/TextLines.h"
#include "../support/TickingStrip.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>
#include <cstring>

namespace {

class TextScreen final : public QWidget {
public:
    explicit TextScreen(bool ticking)
    {
        if (!ticking)
            return;
        m_clock.start();
        auto* timer = new QTimer(this);
        timer->setTimerType(Qt::PreciseTimer);
        connect(timer, &QTimer::timeout, this, [this] { update(strip()); });
        timer->start(ombrel::bench::ticking::tickMs);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        if (m_clock.isValid() && strip().contains(event->rect())) {
            paintClock(painter);
            return;
        }
        painter.fillRect(rect(), QColor(250, 250, 247));
        const QString words = QStringLiteral(
            "capture %1 the quick brown fox jumps over the lazy dog, release notes line %1, "
            "build 4.2.%1 passed 1,284 tests in 3 min 12 s; see the log for warnings and the next "
            "steps of the checklist, column %1");
        ombrel::bench::writeLines(painter,
            ombrel::bench::pixelFont(QStringLiteral("DejaVu Sans Mono"), 13), QColor(30, 30, 36),
            QPoint(8, 16), 17, height(), [&](int n, int) { return words.arg(n + 1); });
        if (m_clock.isValid())
            paintClock(painter);
    }

private:
    QRect strip() const
    {
        using namespace ombrel::bench::ticking;
        return QRect(left(width()) - 4, top - 4, bits * step + 8, square + 8);
    }

    void paintClock(QPainter& painter)
    {
        using namespace ombrel::bench::ticking;
        painter.fillRect(strip(), QColor(250, 250, 247));
        const auto now = uint16_t(m_clock.elapsed() / tickMs);
        for (int i = 0; i < bits; ++i) {
            const int level = (now >> (bits - 1 - i)) & 1 ? dark : light;
            painter.fillRect(
                left(width()) + i * step, top, square, square, QColor(level, level, level));
        }
    }

    QElapsedTimer m_clock;
};

class Shown final : public QWidget {
public:
    explicit Shown(QPixmap picture)
        : m_picture(std::move(picture))
    {
        setAttribute(Qt::WA_DeleteOnClose);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setWindowTitle(QStringLiteral("Minimal Grab"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.drawPixmap(0, 0, m_picture);
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape)
            close();
    }

private:
    QPixmap m_picture;
};

// Ctrl+Shift+3 on the root window, caught from Qt's own connection.
class HotKey final : public QAbstractNativeEventFilter {
public:
    HotKey()
    {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        m_connection = x11->connection();
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(m_connection);
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, '3');
        m_code = codes ? codes[0] : 0;
        std::free(codes);
        xcb_key_symbols_free(symbols);
        const uint16_t modifiers = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT;
        for (const uint16_t extra : {0, int(XCB_MOD_MASK_2), int(XCB_MOD_MASK_LOCK)}) {
            xcb_grab_key(m_connection, 1, root, modifiers | extra, m_code, XCB_GRAB_MODE_ASYNC,
                XCB_GRAB_MODE_ASYNC);
        }
        xcb_flush(m_connection);
    }

    bool nativeEventFilter(const QByteArray&, void* message, qintptr*) override
    {
        auto* event = static_cast<xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_KEY_PRESS)
            return false;
        if (reinterpret_cast<xcb_key_press_event_t*>(event)->detail != m_code)
            return false;
        if (m_shown) {
            m_shown->close();
            return true;
        }
        QScreen* screen = QGuiApplication::primaryScreen();
        auto* shown = new Shown(screen->grabWindow(0));
        m_shown = shown;
        // Placed over the whole screen from the start: no second paint at the full-screen size.
        shown->setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        shown->setGeometry(screen->geometry());
        shown->show();
        shown->activateWindow();
        return true;
    }

private:
    xcb_connection_t* m_connection = nullptr;
    xcb_keycode_t m_code = 0;
    QPointer<QWidget> m_shown;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--text") == 0) {
        TextScreen screen(argc > 2 && std::strcmp(argv[2], "--ticking") == 0);
        screen.setWindowTitle(QStringLiteral("Text Screen"));
        screen.setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint);
        screen.setGeometry(QGuiApplication::primaryScreen()->geometry());
        screen.showFullScreen();
        return app.exec();
    }
    HotKey hotKey;
    app.installNativeEventFilter(&hotKey);
    // A window of its own, as the program under test has its floating buttons.
    QWidget window;
    window.setWindowTitle(QStringLiteral("Minimal"));
    window.resize(240, 120);
    window.show();
    return app.exec();
}

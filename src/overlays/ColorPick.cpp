/*
 * Lets the user pick a colour off the screen and puts its code on the clipboard. A pick first
 * grabs a still picture of each screen it can match to a display, one after another, and then
 * covers those screens with windows showing the pictures, so colours are read from the pictures
 * and not from the live screen. Every way out of a window runs through one callback that closes
 * all the windows before it copies anything. A single shared session holds the open windows and a
 * starting flag, and together they turn away a second pick while one is under way.
 */
#include "overlays/ColorPick.h"

#include "kit/OM.h"
#include "kit/OMType.h"
#include "kit/Toast.h"
#include "platform/ScreenSource.h"
#include "platform/WindowPolicy.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cmath>
#include <functional>
#include <memory>

namespace ombrel {

namespace colorpick_detail {

class Session;

// One screen frozen as it was when the pick began, with a loupe at the pointer.
class SamplerWindow : public QWidget {
public:
    SamplerWindow(QScreen* screen, QImage picture, std::function<void(std::optional<QColor>)> end)
        : QWidget(nullptr,
            Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                | Qt::X11BypassWindowManagerHint)
        , m_picture(std::move(picture))
        , m_end(std::move(end))
    {
        setObjectName(QStringLiteral("om.colorSampler"));
        setAccessibleName(QStringLiteral("Pick a Colour"));
        // Closing deletes the window, which is why the session keeps guarded pointers to it.
        setAttribute(Qt::WA_DeleteOnClose);
        setAttribute(Qt::WA_OpaquePaintEvent);
        // Without tracking, moves would arrive only while a button is held and the loupe would
        // stand still.
        setMouseTracking(true);
        setCursor(Qt::CrossCursor);
        setGeometry(screen->geometry());
        // Must follow setGeometry, since the mapping depends on the window's place. The loupe can
        // then show before the first move, and a window on another screen gets a point outside its
        // rect and draws none.
        m_pointer = mapFromGlobal(QCursor::pos());
    }

    // The picture's colour under a point of the window.
    std::optional<QColor> colourAt(QPoint local) const
    {
        if (m_picture.isNull() || width() <= 0 || height() <= 0)
            return std::nullopt;
        // Scales from window points to picture pixels: in a window 1920 wide with a picture 3840
        // wide, x 100 reads pixel 200. Rounding down keeps a point just outside from landing on
        // pixel 0: -0.5 becomes -1 and is turned away below.
        const int x = int(std::floor(local.x() * double(m_picture.width()) / width()));
        const int y = int(std::floor(local.y() * double(m_picture.height()) / height()));
        if (!m_picture.rect().contains(x, y))
            return std::nullopt;
        return QColor::fromRgb(m_picture.pixel(x, y));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.drawImage(rect(), m_picture);
        if (!rect().contains(m_pointer))
            return;
        p.setRenderHint(QPainter::Antialiasing);
        // The loupe: 11 by 11 pixels around the pointer, each 10 points wide.
        const int cells = 11;
        const int cell = 10;
        const int diameter = cells * cell;
        QPointF centre = QPointF(m_pointer) + QPointF(0, 0);
        QRectF loupe(centre.x() - diameter / 2.0, centre.y() - diameter / 2.0, diameter, diameter);
        QPainterPath round;
        round.addEllipse(loupe);
        p.save();
        p.setClipPath(round);
        // The same scaling as in colourAt, so the middle cell shows the very pixel a click would
        // pick.
        const int sx = int(std::floor(m_pointer.x() * double(m_picture.width()) / width()));
        const int sy = int(std::floor(m_pointer.y() * double(m_picture.height()) / height()));
        for (int row = 0; row < cells; ++row) {
            for (int col = 0; col < cells; ++col) {
                // cells / 2 is 5, so columns 0 to 10 show the pixels from sx - 5 to sx + 5. Cells
                // past the picture's edge are black.
                const int px = sx + col - cells / 2;
                const int py = sy + row - cells / 2;
                const QColor c = m_picture.rect().contains(px, py) ? QColor(m_picture.pixel(px, py))
                                                                   : QColor(Qt::black);
                p.fillRect(QRectF(loupe.x() + col * cell, loupe.y() + row * cell, cell, cell), c);
            }
        }
        // Drops the round clip; the label below lies wholly outside the circle and would not show.
        p.restore();
        const QRectF middle(
            loupe.x() + (cells / 2) * cell, loupe.y() + (cells / 2) * cell, cell, cell);
        p.setPen(QPen(Qt::white, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRect(middle);
        // A dark line beside the white one keeps the mark visible on light and dark pixels alike.
        p.setPen(QPen(QColor(0, 0, 0, 160), 1));
        p.drawRect(middle.adjusted(-1.5, -1.5, 1.5, 1.5));
        p.setPen(QPen(Qt::white, 3));
        p.drawEllipse(loupe);
        p.setPen(QPen(QColor(0, 0, 0, 120), 1));
        p.drawEllipse(loupe.adjusted(-2, -2, 2, 2));

        // The colour's code under the loupe.
        if (const auto colour = colourAt(m_pointer)) {
            const QString text = ColorPick::hex(*colour).value_or(QString());
            QFont font = OMType::mono(12);
            p.setFont(font);
            const QFontMetrics metrics(font);
            const QRectF chip(centre.x() - (metrics.horizontalAdvance(text) + 20) / 2.0,
                loupe.bottom() + 8, metrics.horizontalAdvance(text) + 20, 24);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(20, 20, 24, 220));
            p.drawRoundedRect(chip, 8, 8);
            p.setPen(Qt::white);
            p.drawText(chip, Qt::AlignCenter, text);
        }
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        m_pointer = event->position().toPoint();
        update();
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        // Any button but the left one cancels the pick.
        if (event->button() == Qt::LeftButton)
            finish(colourAt(event->position().toPoint()));
        else
            finish(std::nullopt);
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape)
            finish(std::nullopt);
        else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
            finish(colourAt(m_pointer));
    }

    void showEvent(QShowEvent* event) override
    {
        QWidget::showEvent(event);
        // Override-redirect windows get no focus from the window manager: take the keys.
        QPointer<SamplerWindow> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self && self->isVisible()) {
                self->activateWindow();
                self->grabKeyboard();
            }
        });
    }

private:
    void finish(std::optional<QColor> colour)
    {
        // The callback closes this window, so a local copy is run that does not depend on the
        // member.
        auto end = m_end;
        if (end)
            end(colour);
    }

    QImage m_picture;
    std::function<void(std::optional<QColor>)> m_end;
    QPoint m_pointer;
};

struct SessionState {
    QList<QPointer<QWidget>> windows;
    // True while the screens are being grabbed, when there are no windows yet to show that a pick
    // is running.
    bool starting = false;
};

SessionState& session()
{
    static SessionState state;
    return state;
}

void closeAll()
{
    // The list is copied and emptied first, so the session is already without windows when the
    // closing starts.
    auto windows = session().windows;
    session().windows.clear();
    for (const auto& window : windows) {
        if (window) {
            window->releaseKeyboard();
            window->close();
        }
    }
}

void report(std::optional<QColor> colour)
{
    // Runs for a cancelled pick too, which then leaves the clipboard as it was.
    closeAll();
    if (!colour)
        return;
    const auto text = ColorPick::hex(*colour);
    if (!text)
        return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(*text);
    Toast::show(QStringLiteral("Copied ") + *text + QStringLiteral(". Paste it anywhere."),
        QStringLiteral("eyedropper"));
}

QCoro::Task<void> start()
{
    // Set before the first co_await, because the event loop runs during the grabs and pick() could
    // be called again.
    session().starting = true;
    ScreenSource& source = ScreenSource::current();
    const auto content = source.shareableContent();
    std::vector<std::pair<QPointer<QScreen>, QImage>> frozen;
    if (content) {
        const std::vector<qint64> ours {QCoreApplication::applicationPid()};
        for (QScreen* screen : QGuiApplication::screens()) {
            const ScreenSource::Display* display = nullptr;
            if (const auto number = source.screenNumber(screen)) {
                for (const auto& candidate : content->displays)
                    if (candidate.displayID == *number)
                        display = &candidate;
            }
            // With a single display there is nothing to confuse, so it serves a screen whose
            // number found no match.
            if (!display && content->displays.size() == 1)
                display = &content->displays.front();
            if (!display)
                continue;
            // The screen can be unplugged while the grab is awaited; the guard then turns null and
            // the picture is dropped.
            QPointer<QScreen> guarded(screen);
            const ScreenSource::Display chosen = *display;
            const ScreenSource::Grab grabbed
                = co_await source.grabDisplay(chosen, chosen.frame.size(), ours);
            if (guarded && grabbed.ok())
                frozen.emplace_back(guarded, grabbed.image);
        }
    }
    session().starting = false;
    // One frozen screen is enough to go on; the warning is for when none could be read.
    if (frozen.empty()) {
        Toast::warn(QStringLiteral("Couldn't read the colours on the screen."));
        co_return;
    }
    // Windows open only after the last grab, so none of them ends up in another screen's picture.
    // A screen grabbed early may have gone during a later grab, hence the second check.
    for (auto& [screen, picture] : frozen) {
        if (!screen)
            continue;
        auto* window = new SamplerWindow(screen, picture, report);
        session().windows << window;
        window->show();
        window->raise();
    }
}

} // namespace colorpick_detail

std::optional<QString> ColorPick::hex(const QColor& color)
{
    return OM::hexText(color);
}

QList<QWidget*> ColorPick::samplers()
{
    QList<QWidget*> open;
    for (const auto& window : colorpick_detail::session().windows)
        if (window && window->isVisible())
            open << window;
    return open;
}

void ColorPick::pick()
{
    auto& state = colorpick_detail::session();
    if (state.starting || !samplers().isEmpty())
        return;
    // The returned task is dropped; the coroutine carries on by itself and reports failure through
    // a toast.
    colorpick_detail::start();
}

} // namespace ombrel

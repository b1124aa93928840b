/*
 * Asks whether one picture or all of them should go out, and reports the answer to a callback.
 * ask() builds the window with two cards and a Cancel button, shows it and installs it as an
 * application-wide event filter, so clicks and keys both end in close(). close() removes the
 * filter, empties s_current, schedules the deletion and only then runs the callback. The cards
 * show their pictures through PictureFan, which scales and shifts them at paint time.
 */
#include "sending/SendChoiceWindow.h"

#include "kit/AppLogo.h"
#include "kit/GlassButton.h"
#include "kit/GlassView.h"
#include "kit/KitAccessibility.h"
#include "kit/KitSurface.h"
#include "kit/OM.h"
#include "kit/OMMetrics.h"
#include "kit/OMMotion.h"
#include "kit/OMType.h"
#include "platform/WindowPolicy.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace ombrel {

namespace sendchoice_detail {

QLabel* textLabel(const QString& text, const QFont& font, const OMColor& colour)
{
    auto* label = new QLabel(text);
    label->setFont(font);
    label->setAlignment(Qt::AlignHCenter);
    kit::setTextColor(label, colour);
    return label;
}

// A small key-cap showing the key that answers a card.
class KeyBadge : public QLabel {
public:
    explicit KeyBadge(const QString& key)
        : QLabel(key)
    {
        setFont(OMType::mono(11));
        setAlignment(Qt::AlignCenter);
        setMinimumSize(18, 18);
        setContentsMargins(5, 0, 5, 0);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        kit::setTextColor(this, OM::text2());
        kit::repaintOnAppearanceChange(this);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        const qreal radius = OMRadius::tiny - 2;
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
        p.fillPath(shape, OM::fill().resolve(this));
        p.strokePath(shape, QPen(OM::line2().resolve(this), 1));
        // QLabel's own painting opens another painter on this widget, and only one may be active
        // at a time, so this one ends first.
        p.end();
        QLabel::paintEvent(event);
    }
};

// One of the two answers: a picture (or a fan of them), a title and its key.
class ChoiceCard : public QAbstractButton {
public:
    ChoiceCard(std::vector<QImage> pictures, const QString& title, const QString& key, bool isMain)
        : m_isMain(isMain)
    {
        setText(title);
        setAccessibleName(title);
        setToolTip(title + QStringLiteral(". Key: ") + key + QStringLiteral("."));
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_Hover);
        if (pictures.size() > 3)
            pictures.resize(3);
        auto* fan = new PictureFan(std::move(pictures));
        fan->setFixedHeight(150);
        fan->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addStretch();
        QLabel* name = textLabel(title, OMType::heading(), OM::text());
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(name);
        row->addWidget(new KeyBadge(key));
        row->addStretch();
        auto* stack = new QVBoxLayout(this);
        stack->setContentsMargins(14, 14, 14, 14);
        stack->setSpacing(10);
        stack->addWidget(fan);
        stack->addLayout(row);
        kit::repaintOnAppearanceChange(this);
        connect(this, &QAbstractButton::clicked, this, [this] { OMMotion::press(this); });
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The path is inset by half the border, 0.75 px for the main card and 0.5 px for the
        // other, so the whole stroke fits in the widget.
        const qreal border = m_isMain ? 1.5 : 1;
        QPainterPath shape;
        shape.addRoundedRect(
            QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2),
            OMRadius::small, OMRadius::small);
        p.fillPath(shape, (m_isMain ? OM::accentSoft() : OM::panel()).resolve(this));
        // The main card keeps its accent rim even under the pointer; hovering changes the rim only
        // of the other card.
        const OMColor& rim = m_isMain ? OM::accent() : m_hovering ? OM::line2() : OM::line();
        p.strokePath(shape, QPen(rim.resolve(this), border));
    }
    void enterEvent(QEnterEvent* event) override
    {
        QAbstractButton::enterEvent(event);
        m_hovering = true;
        OMMotion::lift(this, true);
        update();
    }
    void leaveEvent(QEvent* event) override
    {
        QAbstractButton::leaveEvent(event);
        m_hovering = false;
        OMMotion::lift(this, false);
        update();
    }

private:
    bool m_isMain;
    bool m_hovering = false;
};

} // namespace sendchoice_detail

// ---------------------------------------------------------------------------------------------

PictureFan::PictureFan(std::vector<QImage> pictures, QWidget* parent)
    : QWidget(parent)
    , m_pictures(std::move(pictures))
{
    if (m_pictures.size() > 3)
        m_pictures.resize(3);
    kit::repaintOnAppearanceChange(this);
}

// The box leaves 12 px left and right and 6 px above and below for each picture after the first,
// so the shifted ones still fit. Three 1920 by 1080 pictures in 272 by 150 bounds get a 224 by 126
// box and a scale of 0.1167, which fills it. Picture 0 sits at (24, 12); picture 2 moves by 24 and
// -12 to (48, 0) and just touches the top and right edges.
QRectF PictureFan::pictureRect(const QRectF& bounds, const QSizeF& picture, int index, int count)
{
    const QRectF box = bounds.adjusted(
        12.0 * (count - 1), 6.0 * (count - 1), -12.0 * (count - 1), -6.0 * (count - 1));
    // A null picture has size 0 by 0; a divisor of at least 1 avoids dividing by zero, and the
    // resulting rectangle is empty.
    const qreal scale = std::min(box.width() / std::max<qreal>(1, picture.width()),
        box.height() / std::max<qreal>(1, picture.height()));
    QRectF rect(QPointF(), picture * scale);
    rect.moveCenter(box.center());
    // Each next picture sits 12 px right and 6 px up, behind the one before it.
    return rect.translated(12.0 * index, -6.0 * index);
}

void PictureFan::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const int count = int(m_pictures.size());
    // Painted from the last to the first, so that picture 0 ends up on top.
    for (int i = count - 1; i >= 0; --i) {
        const QImage& picture = m_pictures[size_t(i)];
        const QRectF rect = pictureRect(QRectF(this->rect()), picture.size(), i, count);
        QPainterPath shape;
        shape.addRoundedRect(rect, OMRadius::control, OMRadius::control);
        // A soft shadow below, then the picture clipped to its rounded frame.
        QColor shadow = OM::shadow().resolve(this);
        // Four nested rounded rectangles, 8 down to 2 px wider on each side, each at 18% of the
        // shadow's opacity; they overlap near the picture, so the shadow is darkest there and
        // fades outwards.
        for (int step = 4; step >= 1; --step) {
            QColor layer = shadow;
            layer.setAlphaF(shadow.alphaF() * 0.18);
            QPainterPath spread;
            spread.addRoundedRect(
                rect.translated(0, 2).adjusted(-step * 2, -step * 2, step * 2, step * 2),
                OMRadius::control + step * 2, OMRadius::control + step * 2);
            p.fillPath(spread, layer);
        }
        p.fillPath(shape, OM::sunken().resolve(this));
        // The clip must be gone before the outline is stroked, or the outer half of the line would
        // be cut off.
        p.save();
        p.setClipPath(shape);
        p.drawImage(rect, picture);
        p.restore();
        p.strokePath(shape, QPen(OM::line2().resolve(this), 1));
    }
}

// ---------------------------------------------------------------------------------------------

QPointer<SendChoiceWindow> SendChoiceWindow::s_current;

SendChoiceWindow* SendChoiceWindow::current()
{
    return s_current.data();
}

SendChoiceWindow::SendChoiceWindow(std::function<void(bool)> onChoose)
    : GlassPopover(OMRadius::dialog, false)
    , m_onChoose(std::move(onChoose))
{
    setMovableByBackground(true);
    // X11 gives keys only to the active window; our own process is never a chat target, so
    // taking the keyboard here costs the user nothing.
    setWindowFlag(Qt::WindowDoesNotAcceptFocus, false);
    WindowPolicy::apply(this, {promptLevel, true, false, false});
    setLevel(promptLevel);
    setFocusPolicy(Qt::StrongFocus);
    setWindowTitle(QStringLiteral("Send"));
}

SendChoiceWindow::~SendChoiceWindow()
{
    if (m_monitoring)
        qApp->removeEventFilter(this);
}

void SendChoiceWindow::ask(const QString& verb, const QImage& current,
    const std::vector<QImage>& all, int count, std::function<void(bool)> onChoose)
{
    using namespace sendchoice_detail;
    // The open question counts as cancelled: its callback is dropped, and s_current is empty again
    // before the new window is made.
    if (s_current)
        s_current->close(std::nullopt);

    auto* window = new SendChoiceWindow(std::move(onChoose));
    QPointer<SendChoiceWindow> weak(window);
    auto* stack = new QVBoxLayout;
    stack->setSpacing(8);
    QLabel* icon = appIconView(40);
    stack->addWidget(icon, 0, Qt::AlignHCenter);
    // The layout already puts 8 px between its items, so the 4 px added here make 12; the same
    // subtraction gives 20 and 16 further down.
    stack->addSpacing(12 - 8);
    stack->addWidget(
        textLabel(verb + QStringLiteral(": which pictures?"), OMType::page(), OM::text()));
    stack->addWidget(
        textLabel(QStringLiteral("Press 1 for this picture, or Return for all of them."),
            OMType::body(), OM::text2()));
    stack->addSpacing(20 - 8);

    auto* cards = new QHBoxLayout;
    cards->setSpacing(14);
    auto* first
        = new ChoiceCard({current}, QStringLiteral("This picture"), QStringLiteral("1"), false);
    auto* second = new ChoiceCard(all,
        QStringLiteral("All ") + QString::number(count) + QStringLiteral(" pictures"),
        QStringLiteral("Return"), true);
    connect(first, &QAbstractButton::clicked, window, [weak] {
        if (weak)
            weak->close(false);
    });
    connect(second, &QAbstractButton::clicked, window, [weak] {
        if (weak)
            weak->close(true);
    });
    cards->addWidget(first, 1);
    cards->addWidget(second, 1);
    stack->addLayout(cards);
    stack->addSpacing(16 - 8);

    auto* cancel = new GlassButton(QStringLiteral("Cancel"), false);
    cancel->setFixedWidth(160);
    cancel->setToolTip(QStringLiteral("Go back to the picture. Esc does the same."));
    connect(cancel, &QAbstractButton::clicked, window, [weak] {
        if (weak)
            weak->cancelPressed();
    });
    stack->addWidget(cancel, 0, Qt::AlignHCenter);
    window->m_thisCard = first;
    window->m_allCard = second;
    window->m_cancel = cancel;

    // The layouts and labels built so far gain their owner only here, when they are placed under
    // the glass.
    auto* outer = new QVBoxLayout(window->glass());
    outer->setContentsMargins(24, 26, 24, 22);
    outer->addLayout(stack);
    window->glass()->setFixedWidth(choiceWidth);
    s_current = window;

    // The width is already fixed, so adjustSize() settles the height the content needs at 600 px,
    // and the frame can be centred with it.
    window->glass()->adjustSize();
    const int height = window->glass()->height();
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen && !QGuiApplication::screens().isEmpty())
        screen = QGuiApplication::screens().first();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    QRect frame(0, 0, choiceWidth, height);
    frame.moveCenter(area.center());
    window->present(frame);
    window->activateWindow();
    window->setFocus();
    // Installed on the application, the filter sees a key before the widget that has the focus;
    // the flag records that it must be removed.
    qApp->installEventFilter(window);
    window->m_monitoring = true;
}

bool SendChoiceWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_monitoring || event->type() != QEvent::KeyPress)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != this)
        return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Return, the keypad's Enter and 2 mean all pictures. Returning true stops the key here, so a
    // focused button does not react to it as well.
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_2) {
        close(true);
        return true;
    }
    if (key == Qt::Key_Escape) {
        close(std::nullopt);
        return true;
    }
    if (key == Qt::Key_1) {
        close(false);
        return true;
    }
    return false;
}

void SendChoiceWindow::cancelPressed()
{
    close(std::nullopt);
}

void SendChoiceWindow::close(std::optional<bool> choosing)
{
    // A second call finds no filter and an empty callback, so it cannot answer twice.
    if (m_monitoring) {
        qApp->removeEventFilter(this);
        m_monitoring = false;
    }
    hide();
    // Cleared before the callback runs, so the callback can ask a new question without closing
    // this one again. A newer window's entry is left alone.
    if (s_current == this)
        s_current = nullptr;
    std::function<void(bool)> onChoose = std::move(m_onChoose);
    m_onChoose = nullptr;
    // Deletion waits for the event loop, because the call may come from this window's own event
    // filter or from the click of one of its buttons.
    deleteLater();
    // Only a real answer is passed on; cancelling gives no value. The callback is a local by now
    // and does not depend on the window's members.
    if (choosing && onChoose)
        onChoose(*choosing);
}

} // namespace ombrel

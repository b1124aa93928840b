/*
 * Builds a message card as a child widget of a window, shows it, and takes it away by timer. The
 * show() that takes a symbol does the work; the one with a tone passes through showOver(), which
 * picks the given window or makes a panel to hold the card. Two timers run for a panel, the card's
 * own and a later one that closes the panel. No list of cards is kept: showing(), card() and
 * cardShape() find them by object name among the window's direct children.
 */
#include "kit/OMToastCard.h"

#include "kit/KitSurface.h"
#include "kit/OMGlassView.h"
#include "kit/OMLabel.h"
#include "kit/OMLanguage.h"
#include "kit/OMMotion.h"
#include "kit/OMSymbol.h"
#include "kit/OMType.h"
#include "platform/ScreenSpace.h"
#include "platform/WindowPolicy.h"
#include "room/OMRoom.h"

#include <QAccessible>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRegion>
#include <QScreen>

#include <cmath>

namespace ombrel {

namespace {

// Resolves its symbol once, when built, and the tone at every paint, so a change of appearance
// recolours the symbol while the card is up.
class ToastSymbol : public QWidget {
public:
    ToastSymbol(const QString& symbol, const OMColor& tone, QWidget* parent)
        : QWidget(parent)
        , m_symbol(symbol)
        , m_tone(tone)
    {
        // An unknown symbol takes no room beside the text.
        m_image = OMSymbol::image(symbol, 14, OMType::Weight::semibold);
        setFixedSize(m_image ? QSize(14, 14) : QSize(0, 14));
        kit::repaintOnAppearanceChange(this);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        OM::DrawingScope scope(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (m_image)
            m_image->paint(p, QRectF(rect()), m_tone.resolve(this));
    }

private:
    QString m_symbol;
    OMColor m_tone;
    std::optional<OMSymbolImage> m_image;
};

// The card keeps itself centred 20 px above the bottom of its window's content.
class ToastCard : public OMGlassView {
public:
    explicit ToastCard(QWidget* window)
        : OMGlassView(10, false, window)
    {
        setObjectName(QLatin1String(OMToast::cardID));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // The card belongs to no layout of the window, so it watches the window's resizes itself.
        window->installEventFilter(this);
    }

    void place()
    {
        QWidget* host = parentWidget();
        if (!host)
            return;
        const QSize size = sizeHint();
        // In a 400 x 300 window a 200 x 36 card goes to x = 100, y = 300 - 20 - 36 = 244.
        setGeometry((host->width() - size.width()) / 2, host->height() - 20 - size.height(),
            size.width(), size.height());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize)
            place();
        return OMGlassView::eventFilter(watched, event);
    }
};

void removeCards(QWidget* window)
{
    for (QObject* child : window->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget && widget->objectName() == QLatin1String(OMToast::cardID)) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
    }
}

} // namespace

void OMToast::show(const QString& text, OMTone tone, QWidget* window, double seconds)
{
    // By way of showOver(), so a null or hidden window still gets the message, on a panel.
    showOver(text, tone.symbol(), tone.color(), window, seconds);
}

void OMToast::show(const QString& text, const QString& symbol, const OMColor& tone, QWidget* window,
    double seconds)
{
    if (!window)
        return;
    removeCards(window);

    auto* card = new ToastCard(window);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(12, 9, 14, 9);
    row->setSpacing(8);
    row->addWidget(new ToastSymbol(symbol, tone, card), 0, Qt::AlignVCenter);
    auto* label
        = new OMLabel(OMLanguage::digits(text), OMType::label(), OM::text(), 1, std::nullopt, card);
    label->setWordWrap(false);
    row->addWidget(label, 0, Qt::AlignVCenter);
    // Assistive technology hears the text as given, with its Western digits.
    card->setAccessibleName(text);
    card->setProperty("announcement", text);

    // Only now, with symbol and label in the row, does sizeHint() cover the contents.
    card->place();
    card->show();
    card->raise();

    OMMotion::makeLayerBacked(card);
    OMMotion::stagger({card}, 14, 0);
    QAccessibleEvent announce(card, QAccessible::Alert);
    QAccessible::updateAccessibility(&announce);

    // Guards against the card being gone when the timer or the end of the fade comes, for instance
    // replaced by a newer one.
    QPointer<QWidget> held(card);
    OMMotion::clock().after(seconds, card, [held] {
        if (!held)
            return;
        OMMotion::fade(held, 0, OMMotion::fadeOut, [held] {
            // Out of its window at once; deleted on the next turn, after the fade is done.
            if (held) {
                held->hide();
                held->setParent(nullptr);
                held->deleteLater();
            }
        });
    });
}

void OMToast::showOver(const QString& text, const QString& symbol, const OMColor& tone,
    QWidget* window, double seconds)
{
    if (window && window->isVisible()) {
        show(text, symbol, tone, window, seconds);
        return;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect free
        = screen ? ScreenSpace::current().toQt(OMRoom::free(std::nullopt)).toRect() : QRect();
    // An estimate of 7.5 px a character plus 80: 40 characters give 380, while 20 give 230, raised
    // to 260, and 60 give 530, cut to 520.
    const int width = std::clamp(int(std::lround(text.size() * 7.5 + 80)), 260, 520);
    // place() leaves 20 px under the card, so 44 of these 64 remain for the card itself.
    const int height = 64;
    // Near the bottom of the free area (Qt's y grows downward).
    const QRect frame(
        free.center().x() - width / 2, free.bottom() + 1 - 40 - height, width, height);
    auto* panel = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    WindowPolicy::apply(panel, {WindowPolicy::floating, true, true, true});
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setGeometry(frame);
    // show() and not showOver(): the panel is still hidden, and showOver() would make a second
    // panel for it.
    show(text, symbol, tone, panel, seconds);
    // Without a compositor the panel is cut to the card, so nothing but the card is painted.
    kit::makeGlassWindow(panel, [panel] { return cardShape(panel); });
    panel->show();
    WindowPolicy::raise(panel);
    QPointer<QWidget> held(panel);
    // Later than the card's time plus its fade, so the panel closes after the card has faded;
    // WA_DeleteOnClose then deletes it.
    OMMotion::clock().after(seconds + OMMotion::fadeOut + 0.1, panel, [held] {
        if (held)
            held->close();
    });
}

int OMToast::showing(const QWidget* window)
{
    if (!window)
        return 0;
    int count = 0;
    for (QObject* child : window->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget && widget->objectName() == QLatin1String(cardID))
            ++count;
    }
    return count;
}

QRegion OMToast::cardShape(const QWidget* window)
{
    const QWidget* shown = card(window);
    if (!shown)
        return QRegion(window->rect());
    QPainterPath path;
    path.addRoundedRect(QRectF(shown->geometry()), 10, 10);
    // QRegion takes whole pixels, so the curved outline is flattened to a polygon and its points
    // rounded.
    return QRegion(path.toFillPolygon().toPolygon());
}

QWidget* OMToast::card(const QWidget* window)
{
    if (!window)
        return nullptr;
    for (QObject* child : window->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget && widget->objectName() == QLatin1String(cardID))
            return widget;
    }
    return nullptr;
}

} // namespace ombrel

#include "editor/views/SendSplit.h"

#include "editor/views/ChevronButton.h"
#include "editor/views/GlowButton.h"
#include "editor/views/KeyCap.h"
#include "kit/KitSurface.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace ombrel {

namespace sendsplit_detail {

// The key cap sits this far inside the send button's right end, and as far before the divider.
constexpr int keyCapInset = 10;

} // namespace sendsplit_detail

SendSplit::SendSplit(GlowButton* send, ChevronButton* more, QWidget* parent)
    : QWidget(parent)
    // Made inside the split: a key cap without a parent is a window of its own, which its text
    // would show on the screen for a moment while the editor is built.
    , m_keyCap(new KeyCap(QStringLiteral("S"), true, this))
    , m_send(send)
    , m_more(more)
    , m_divider(new QWidget(this))
{
    setProperty("capsuleRadius", radius);
    m_send->setParent(this);
    m_divider->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_divider->setAutoFillBackground(false);
    m_more->setParent(this);
    m_keyCap->hide(); // until the shortcut labels give it its key
    m_keyCap->raise(); // above the send button, which takes the clicks that pass through it
    setFixedHeight(int(OMButton::metrics(m_send->buttonSize()).height));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    kit::repaintOnAppearanceChange(this);
    layOut();
}

QSize SendSplit::sizeHint() const
{
    const int keyCap = m_keyCap->isHidden() ? 0 : m_keyCap->sizeHint().width();
    return {m_send->sizeHint().width() + keyCap + 1 + ChevronButton::fixedWidth, height()};
}

void SendSplit::layOut()
{
    using namespace sendsplit_detail;
    const int h = height();
    const int keyCap = m_keyCap->isHidden() ? 0 : m_keyCap->sizeHint().width();
    // The send button takes all spare width; the key cap, divider and chevron keep theirs.
    const int send = std::max(0, width() - keyCap - 1 - ChevronButton::fixedWidth);
    m_send->setGeometry(0, 0, send, h);
    const int capX = send - keyCapInset;
    m_keyCap->setGeometry(capX, (h - KeyCap::fixedHeight) / 2, keyCap, KeyCap::fixedHeight);
    const int dividerX = capX + keyCap + keyCapInset;
    m_divider->setGeometry(dividerX, h / 4, 1, h / 2);
    m_more->setGeometry(dividerX + 1, 0, ChevronButton::fixedWidth, h);
}

void SendSplit::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(rect()), radius, radius);
    painter.fillPath(capsule, OM::accent().resolve(this));
    painter.fillRect(m_divider->geometry(), QColor(255, 255, 255, 64));
}

void SendSplit::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layOut();
}

bool SendSplit::event(QEvent* event)
{
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        layOut();
    }
    return QWidget::event(event);
}

} // namespace ombrel

#include "markup/canvas/CanvasDrawingBar.h"

#include "kit/OM.h"
#include "kit/OMMetrics.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QToolButton>

namespace ombrel {

namespace {

QToolButton* makeButton(
    const QString& icon, const QString& fallback, const QString& tip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setFixedSize(28, 28);
    button->setIconSize(QSize(16, 16));
    button->setIcon(QIcon::fromTheme(icon));
    if (button->icon().isNull())
        button->setText(fallback);
    button->setToolTip(tip);
    button->setCursor(Qt::ArrowCursor);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

CanvasDrawingBar::CanvasDrawingBar(QWidget* parent)
    : QWidget(parent)
    , m_pencil(makeButton(QStringLiteral("document-edit"), QStringLiteral("\u270E"),
          QStringLiteral("Change its words (or double-click it)"), this))
    , m_trash(makeButton(QStringLiteral("edit-delete"), QStringLiteral("\u2715"),
          QStringLiteral("Delete it (or press Delete). Undo brings it back."), this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(3, 2, 3, 2);
    layout->setSpacing(2);
    layout->addWidget(m_pencil);
    layout->addWidget(m_trash);
    setAttribute(Qt::WA_TranslucentBackground);
    resize(sizeHint());
    connect(m_pencil, &QToolButton::clicked, this, [this] {
        if (onEditWords)
            onEditWords();
    });
    connect(m_trash, &QToolButton::clicked, this, [this] {
        if (onDelete)
            onDelete();
    });
}

void CanvasDrawingBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor ground = QColor(OM::raised());
    ground.setAlphaF(0.92);
    painter.setPen(QPen(QColor(OM::line()), 1));
    painter.setBrush(ground);
    painter.drawRoundedRect(
        QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), OMRadius::small, OMRadius::small);
}

} // namespace ombrel

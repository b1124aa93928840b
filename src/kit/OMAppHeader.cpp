/*
 * Shows a square icon and a one-line name side by side, using the application's window icon when
 * none is given and a trailing stretch to keep both at the leading edge.
 */
#include "kit/OMAppHeader.h"

#include "kit/OM.h"
#include "kit/OMLabel.h"
#include "kit/OMType.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>

#include <cmath>

namespace ombrel {

OMAppHeader::OMAppHeader(const QString& name, const QIcon& icon, qreal size, QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    const int side = int(std::lround(size));
    const QIcon shown = !icon.isNull() ? icon : QApplication::windowIcon();
    m_icon = new QLabel(this);
    m_icon->setFixedSize(side, side);
    m_icon->setScaledContents(false);
    // Passing the pixel ratio keeps the icon sharp: a side of 24 at ratio 2 asks for 48 physical
    // pixels.
    if (!shown.isNull())
        m_icon->setPixmap(shown.pixmap(QSize(side, side), devicePixelRatioF()));
    m_icon->setAccessibleName(QString());

    m_name = new OMLabel(name, OMType::bodyStrong(), OM::text(), 1, std::nullopt, this);
    m_name->setWordWrap(false);

    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    row->addWidget(m_name, 0, Qt::AlignVCenter);
    row->addStretch(1);
    setAccessibleName(name);
}

} // namespace ombrel

/*
 * Builds a row of checkable buttons, one for each index from 0 to EditorSizes::fullScreen, and
 * keeps at most one checked. A click goes through setSelectedSegment first and then to onChange,
 * while a call from code stops at the selection. The segments paint themselves and borrow
 * paintSizeIcon for the frame icons.
 */
#include "editor/views/SizeControl.h"

#include "editor/EditorSizes.h"
#include "editor/views/ToolGroup.h"
#include "kit/OM.h"
#include "kit/OMSymbol.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace ombrel {

namespace sizecontrol_detail {

// Its index serves as the position in EditorSizes::sizeNames and decides which icon it draws, so
// the names and the segments must keep the same order.
class Segment final : public QAbstractButton {
public:
    Segment(int index, QWidget* parent)
        : QAbstractButton(parent)
        , m_index(index)
    {
        const QString& name = EditorSizes::sizeNames[size_t(index)];
        setToolTip(name);
        setAccessibleName(QStringLiteral("Window size: ") + name);
        setCheckable(true);
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(SizeControl::segmentWidth, 22);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        if (isChecked()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(OM::raised().resolve(this));
            painter.drawRoundedRect(box, 5, 5);
        }
        const QColor ink = (isChecked() ? OM::text() : OM::text2()).resolve(this);
        // A 16 x 14 box centred in the segment: at 24 x 22 its corner is at (4, 4).
        const QRectF icon(QPointF(width() / 2.0 - 8, height() / 2.0 - 7), QSizeF(16, 14));
        if (m_index < EditorSizes::fullScreen) {
            painter.setPen(QPen(ink, 1.5));
            painter.setBrush(Qt::NoBrush);
            SizeControl::paintSizeIcon(painter, icon, m_index);
        } else {
            OMSymbol::paint(
                painter, icon, QStringLiteral("arrow.up.left.and.arrow.down.right"), ink);
        }
    }

private:
    int m_index;
};

} // namespace sizecontrol_detail

SizeControl::SizeControl(QWidget* parent)
    : QWidget(parent)
{
    setToolTip(QStringLiteral("Window size"));
    setAccessibleName(QStringLiteral("Window size"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (int i = 0; i <= EditorSizes::fullScreen; ++i) {
        auto* segment = new sizecontrol_detail::Segment(i, this);
        // The click has already toggled the checkable button, so clicking the selected one
        // unchecks it; setSelectedSegment checks it again before onChange runs.
        connect(segment, &QAbstractButton::clicked, this, [this, i] {
            setSelectedSegment(i);
            if (onChange)
                onChange(i);
        });
        m_segments.append(segment);
        row->addWidget(segment);
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SizeControl::setSelectedSegment(int segment)
{
    // An index outside the list becomes -1, which matches no segment and so unchecks them all.
    m_selected = segment >= 0 && segment < m_segments.size() ? segment : -1;
    for (int i = 0; i < m_segments.size(); ++i)
        m_segments[i]->setChecked(i == m_selected);
}

void SizeControl::paintSizeIcon(QPainter& painter, const QRectF& image, int index)
{
    // Index 0 gives 0.4, a 6.4 x 5.6 frame in a 16 x 14 image; index 3 gives 1.0 and fills it.
    const double share = 0.4 + 0.2 * index;
    QRectF frame(0, 0, image.width() * share, image.height() * share);
    frame.moveCenter(image.center());
    painter.drawRoundedRect(frame, 1.5, 1.5);
}

} // namespace ombrel

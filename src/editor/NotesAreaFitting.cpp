/*
 * Turns the text of a note into heights, from the field up to the whole area, and animates cards
 * in and out. A changed field height resizes its row, then the area is summed up again from its
 * rows, clamped, and the host's toolbar is told. A new upper limit enters that chain at the area
 * step. Fitting leans on the size records in m_rowSizes, so a field without one is left alone.
 * Removing a card changes the canvas first and then syncs the cards from it.
 */
#include "editor/NotesArea.h"

#include "editor/views/NoteCard.h"
#include "editor/views/NoteField.h"
#include "editor/views/NotesScroll.h"
#include "kit/OMMotion.h"
#include "kit/OMType.h"
#include "markup/Markup.h"
#include "markup/canvas/CanvasView.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace ombrel {

namespace notesfitting_detail {

// The height of a text wrapped at `width` in `font`, lines spaced with the font's leading.
qreal measured(const QString& text, const QFont& font, qreal width)
{
    // The box is practically unbounded in height, so only the width makes the text wrap; the width
    // is kept at 1 or more.
    const QFontMetricsF metrics(font);
    return metrics
        .boundingRect(QRectF(0, 0, std::max<qreal>(1, width), 1e6), Qt::TextWordWrap, text)
        .height();
}

} // namespace notesfitting_detail

void NotesArea::fitRow(QPlainTextEdit* field)
{
    using namespace notesfitting_detail;
    const auto found = m_rowSizes.find(field);
    // A field 20 wide or less has no usable width yet, and wrapping to it would give a far too
    // tall card.
    if (!field || found == m_rowSizes.end() || !found->row || field->width() <= 20)
        return;
    RowSize& size = found.value();
    QString text = field->toPlainText();
    if (text.isEmpty())
        text = field->placeholderText();
    // A single space still measures as one line, so an empty field without a placeholder keeps a
    // line's height.
    if (text.isEmpty())
        text = QStringLiteral(" ");

    const qreal width = field->width() - 4;
    // Each fit starts again from size 13, so a note that was stepped down returns to it once
    // enough text is deleted.
    QFont font = OMType::system(13);
    qreal height = measured(text, font, width);
    const QFontMetricsF metrics(font);
    const qreal fourLines
        = std::ceil(metrics.ascent() + metrics.descent() + metrics.leading()) * 4 + 1;
    if (height > fourLines) {
        // A long note steps down a size rather than growing without end.
        font = OMType::system(12);
        height = measured(text, font, width);
    }
    if (field->font() != font)
        field->setFont(font);

    // The row never gets lower than it was made: with base 46 and extra 0 the field gets at least
    // 32, and rowHeight() adds the 14 back. A text measured at 50.2 gives 51 + 4 = 55, so a row of
    // 69.
    const int fieldHeight = std::max(size.base - 14 - size.extra, int(std::ceil(height)) + 4);
    if (std::abs(fieldHeight - size.field) <= 0.5)
        return;
    size.field = fieldHeight;
    field->setFixedHeight(fieldHeight);
    size.row->setFixedHeight(size.rowHeight());
    fitNotesArea();
    const auto* note = qobject_cast<const NoteField*>(field);
    // The layout is activated first because the row's geometry would otherwise still be the one
    // from before it grew.
    if (note && note->isEditing()) {
        // The line being typed stays in sight as the card grows.
        m_stackLayout->activate();
        const QRect row = size.row->geometry();
        m_scroll->ensureVisible(row.left(), row.bottom(), 0, 0);
    }
}

// Rows of fixed height count in full, others by their minimum height or, lacking one, by
// rowWithoutHeight. Three rows of 46 give 138 + 2 * 5 = 148.
void NotesArea::fitNotesArea()
{
    int total = 0;
    int count = 0;
    for (QWidget* row : rows()) {
        if (row->isHidden())
            continue;
        if (row->minimumHeight() == row->maximumHeight())
            total += row->maximumHeight();
        else if (row->minimumHeight() > 0)
            total += row->minimumHeight();
        else
            total += rowWithoutHeight;
        ++count;
    }
    if (count > 1)
        total += rowSpacing * (count - 1);
    // The inner max keeps the upper bound from falling below smallestArea when m_mostHeight is
    // very small; std::clamp needs its bounds in order.
    const int height = std::clamp(total, int(smallestArea),
        std::max(int(smallestArea), std::min(m_mostHeight, int(largestArea))));
    auto* scroll = static_cast<NotesScroll*>(m_scroll.data());
    if (m_notesHeight == height && scroll->preferred == height)
        return;
    m_notesHeight = height;
    scroll->preferred = height;
    if (docked)
        scroll->updateGeometry(); // the inspector's own layout has the last word
    else
        scroll->setFixedHeight(height);
    if (m_host.fitToolbar)
        m_host.fitToolbar();
}

void NotesArea::setMostHeight(int most)
{
    if (most == m_mostHeight)
        return;
    m_mostHeight = most;
    fitNotesArea();
}

void NotesArea::showFirstCardIfAllFit()
{
    if (!docked || !m_scroll->widget())
        return;
    // Brings the size hint up to date with the current rows before it is compared with the
    // viewport.
    m_stackLayout->activate();
    if (m_stack->sizeHint().height() <= m_scroll->viewport()->height() + 0.5)
        m_scroll->verticalScrollBar()->setValue(0);
}

void NotesArea::slideIn(const QList<QWidget*>& rows)
{
    if (isStill() || rows.isEmpty())
        return;
    m_stackLayout->activate();
    for (int i = 0; i < rows.size(); ++i) {
        QWidget* row = rows[i];
        // Rows are made transparent at once, not when their turn comes, so later ones don't show
        // while they wait.
        if (OMLayer* layer = OMMotion::makeLayerBacked(row)) {
            layer->opacity = 0;
            layer->setNeedsDisplay();
        }
        OMMotion::clock().after(0.12 + i * OMMotion::step, row, [row] {
            OMMotion::fade(row, 1, 0.22);
            OMMotion::enter(row, 28, 0);
            if (QWidget* badge = firstDescendant(
                    row, [](QWidget* view) { return view->objectName() == NumberBadge::badgeID; }))
                OMMotion::pop(badge);
        });
    }
}

void NotesArea::removeMark(int index)
{
    CanvasView* shown = canvas();
    if (!shown || index < 0 || index >= int(shown->markup().boxes.size()))
        return;
    const auto found = m_boxRows.find(index);
    NoteCard* row = found == m_boxRows.end() ? nullptr : found->second;
    // A second press while the card fades is the same press; so is one that lands, a double
    // click's moment later, on the card that took the removed card's place.
    if (row && row->property("removing").toBool())
        return;
    // This holds for the whole area, so a press on a different card within the interval is ignored
    // too.
    if (m_lastRemoval.isValid() && m_lastRemoval.elapsed() < QApplication::doubleClickInterval())
        return;
    m_lastRemoval.start();
    // The mark is found again by what it is, not by where it was: other marks may have gone
    // while the card faded.
    const Markup::Box box = shown->markup().boxes[size_t(index)];
    const QPointer<NotesArea> self(this);
    const auto removal = [self, index, box] {
        if (!self)
            return;
        CanvasView* canvas = self->canvas();
        if (!canvas)
            return;
        // The old index is tried first, which picks the right one among equal boxes. If box 1 went
        // while card 3 faded, index 3 no longer matches and the search finds the mark at 2. A mark
        // already gone leaves everything as it is.
        const std::vector<Markup::Box>& boxes = canvas->markup().boxes;
        std::optional<int> at;
        if (index < int(boxes.size()) && boxes[size_t(index)] == box)
            at = index;
        for (int i = 0; !at && i < int(boxes.size()); ++i) {
            if (boxes[size_t(i)] == box)
                at = i;
        }
        if (!at)
            return;
        canvas->remove(*at);
        self->syncNotes(false);
    };
    if (!row || isStill()) {
        removal();
        return;
    }
    row->setProperty("removing", true);
    OMMotion::scale(row, 0.94);
    // The removal waits for the next turn of the event loop, since syncing can rebuild the cards,
    // including the row whose fade is just ending.
    OMMotion::fade(row, 0, 0.16, [self, removal] {
        if (self)
            QTimer::singleShot(0, self.data(), removal);
    });
}

} // namespace ombrel

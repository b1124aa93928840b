/*
 * Keeps a column of comment rows in step with the shown page's marks: address rows from the host,
 * a card for each box that does not hide, and one row for the whole picture. syncNotes is the
 * usual way in; it compares the marks with what the cards were built from, calls rebuildNotes if
 * they differ, then refreshes texts and highlights and may move the keyboard. Rebuilding discards
 * the cards but keeps the comment row, which is made once in the constructor. The per-box maps are
 * keyed by the index in the markup's box list, so they hold good only until that list changes.
 * What lies outside the column, such as dictation and opening the in-place note, is reached
 * through optional Host callbacks.
 */
#include "editor/NotesArea.h"

#include "editor/views/NoteCard.h"
#include "editor/views/NoteField.h"
#include "editor/views/NotesScroll.h"
#include "editor/views/SelectionChip.h"
#include "kit/ActionButton.h"
#include "kit/HoverTips.h"
#include "kit/KitSurface.h"
#include "kit/OM.h"
#include "kit/OMMotion.h"
#include "kit/OMType.h"
#include "markup/MarkStyle.h"
#include "markup/Markup.h"
#include "markup/canvas/CanvasView.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>
#include <set>

namespace ombrel {

namespace notesarea_detail {

// The comment row's leading symbol, drawn in the secondary text colour of the moment.
class SymbolBadge final : public QWidget {
public:
    explicit SymbolBadge(QString symbol, QWidget* parent = nullptr)
        : QWidget(parent)
        , m_symbol(std::move(symbol))
    {
        setFixedSize(20, 20);
        // The colour is resolved while painting, so a change of appearance needs a repaint and
        // nothing more.
        kit::repaintOnAppearanceChange(this);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        kit::drawSymbol(painter, QRectF(rect()), m_symbol, 15, OMType::Weight::regular,
            OM::text2().resolve(this));
    }

private:
    QString m_symbol;
};

QString wandTip(bool canRewrite)
{
    return canRewrite
        ? QStringLiteral("Fix the spelling and rewrite this comment, on your computer")
        : QStringLiteral("Check the spelling in this comment");
}

} // namespace notesarea_detail

// Builds what lasts as long as the area: the scroll view, the stack, the label and the comment
// row. Cards come later, from rebuildNotes, which needs a canvas.
NotesArea::NotesArea(QWidget* home, bool docked, Host host)
    : docked(docked)
    , m_home(home)
    , m_host(std::move(host))
{
    using namespace notesarea_detail;
    m_scroll = new NotesScroll(home);
    m_scroll->setObjectName(QStringLiteral("notesScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setAutoFillBackground(false);
    // A docked column takes whatever height its window gives. Otherwise the area has a fixed
    // height, starting at smallestArea.
    m_scroll->setSizePolicy(
        QSizePolicy::Preferred, docked ? QSizePolicy::Expanding : QSizePolicy::Fixed);
    m_stack = new QWidget();
    m_stack->setAutoFillBackground(false);
    m_stackLayout = new QVBoxLayout(m_stack);
    m_stackLayout->setContentsMargins(0, 0, 0, 0);
    m_stackLayout->setSpacing(rowSpacing);
    // This stretch stays the last item and pushes the rows to the top. rebuildNotes inserts rows
    // just before it, at count() - 1.
    m_stackLayout->addStretch(1);
    m_scroll->setWidget(m_stack);
    // The scroll view fills its content's ground; the notes sit on the window's own.
    m_stack->setAutoFillBackground(false);
    if (!docked)
        m_scroll->setFixedHeight(smallestArea);
    m_notesHeight = smallestArea;

    m_marksLabel = new QLabel(QStringLiteral("Comments"), home);
    m_marksLabel->setFont(OMType::label());
    kit::setTextColor(m_marksLabel, OM::text2());

    m_commentField = new NoteField(NoteField::commentTag, m_stack);
    m_commentField->setPlaceholderText(QStringLiteral("Comment on the whole picture"));
    m_commentField->setToolTip(
        QStringLiteral("A comment about the whole picture, rather than one spot"));
    m_commentField->setAccessibleName(QStringLiteral("Comment on the whole picture"));
    // The filter refits the row when the field's width changes.
    m_commentField->installEventFilter(this);
    // The comment row outlives every rebuild, so typing in it survives one.
    m_commentRow = noteRow(new SymbolBadge(QStringLiteral("text.bubble")), nullptr, std::nullopt,
        m_commentField, cardHeight, std::nullopt, {});
    // Hidden until rebuildNotes puts it in the layout.
    m_commentRow->hide();
    if (m_host.fieldMade)
        m_host.fieldMade(m_commentField);
}

NotesArea::~NotesArea() = default;

QScrollArea* NotesArea::notesScroll() const
{
    return m_scroll;
}

QWidget* NotesArea::notesStack() const
{
    return m_stack;
}

QLabel* NotesArea::marksLabel() const
{
    return m_marksLabel;
}

NoteField* NotesArea::commentField() const
{
    return m_commentField;
}

NoteCard* NotesArea::commentRowView() const
{
    return m_commentRow;
}

CanvasView* NotesArea::canvas() const
{
    return m_host.canvas ? m_host.canvas() : nullptr;
}

// The host's answer wins; the general motion setting applies only if the host gave no callback.
bool NotesArea::isStill() const
{
    return m_host.isStill ? m_host.isStill() : OMMotion::isStill();
}

// Null for a box without a card, such as a hiding box or an index from before a rebuild.
NoteField* NotesArea::noteField(int box) const
{
    const auto found = m_boxFields.find(box);
    return found == m_boxFields.end() ? nullptr : found->second;
}

ActionButton* NotesArea::micButton(const QPlainTextEdit* field) const
{
    return m_micButtons.value(field);
}

// The pointer leads into the map itself, so it must not be kept across a rebuild, which clears and
// refills it.
const NotesArea::RowSize* NotesArea::rowSize(const QPlainTextEdit* field) const
{
    const auto found = m_rowSizes.find(field);
    return found == m_rowSizes.end() ? nullptr : &found.value();
}

// Layout items without a widget, such as the closing stretch, are left out.
QList<QWidget*> NotesArea::rows() const
{
    QList<QWidget*> found;
    for (int i = 0; i < m_stackLayout->count(); ++i) {
        if (QWidget* widget = m_stackLayout->itemAt(i)->widget())
            found.append(widget);
    }
    return found;
}

// A text that changes when the cards must be built anew. Two undocked boxes could give
// "10,20,false|50,60,true". Note texts are left out on purpose, so typing does not rebuild the
// cards under the user's hands.
QString NotesArea::notesSignature() const
{
    const CanvasView* shown = canvas();
    if (!shown)
        return {};
    QStringList parts;
    for (const Markup::Box& box : shown->markup().boxes) {
        QStringList fields {QString::number(box.rect.x()), QString::number(box.rect.y()),
            box.hides ? QStringLiteral("true") : QStringLiteral("false")};
        // A close-up shows the whole box, so a box resized by its far edges must cut it again.
        if (docked) {
            fields << QString::number(box.rect.width()) << QString::number(box.rect.height());
        }
        parts << fields.join(QLatin1Char(','));
    }
    return parts.join(QLatin1Char('|'));
}

// Cuts the box out of the picture with some surroundings: 15% of each dimension on each side, but
// no less than closeUpMargin. A box 400 wide and 100 high grows by 60 and 15, unless the margin is
// larger. The result is clipped to the picture, so a box at the edge gets less on that side, and
// one wholly outside gives nothing.
std::optional<QImage> NotesArea::closeUp(const QImage& picture, const QRectF& rect)
{
    const qreal dx = std::max(0.15 * rect.width(), qreal(closeUpMargin));
    const qreal dy = std::max(0.15 * rect.height(), qreal(closeUpMargin));
    const QRectF grown = rect.adjusted(-dx, -dy, dx, dy)
                             .intersected(QRectF(0, 0, picture.width(), picture.height()));
    if (grown.isEmpty() || picture.isNull())
        return std::nullopt;
    // toAlignedRect rounds outwards, so pixels that are partly covered are kept whole.
    const QRect cut = grown.toAlignedRect().intersected(picture.rect());
    if (cut.isEmpty())
        return std::nullopt;
    QImage part = picture.copy(cut);
    if (part.isNull())
        return std::nullopt;
    // QImage::copy carries the source's pixel ratio over. Setting it to 1 makes the part's size
    // count in its own pixels.
    part.setDevicePixelRatio(1);
    return part;
}

// Builds one row for a box or for the whole picture. Without a box index there is no halo on
// hover, and without a remove callback there is no cross; the comment row has neither. The row is
// returned outside the layout, and its field and microphone button are registered under the field.
NoteCard* NotesArea::noteRow(QWidget* badge, QWidget* chip, const std::optional<QImage>& closeUp,
    NoteField* field, int height, std::optional<int> boxIndex, std::function<void()> remove)
{
    auto* row = new NoteCard(docked, m_stack);
    const int extra = closeUp ? closeUpExtra : 0;
    // What the row's height leaves for the text: a row of 60 without a close-up gives a field of
    // 46. A close-up takes closeUpExtra off as well.
    const int fieldHeight = height - 14 - extra;
    field->setFixedHeight(fieldHeight);

    const QPointer<NotesArea> self(this);
    const QPointer<NoteField> weakField(field);
    // Makes a click handler from a pointer to a Host member, so one piece of code serves both
    // buttons. The callback is read at the click, and an unset one does nothing. The guards cover
    // a field or area deleted while its button still exists.
    const auto fieldAction = [self, weakField](std::function<void(NoteField*)> Host::*action) {
        return [self, weakField, action] {
            if (self && weakField && self->m_host.*action)
                (self->m_host.*action)(weakField);
        };
    };
    auto* mic = new ActionButton(QStringLiteral("mic"),
        QStringLiteral("Speak this comment instead of typing (Ctrl+D). Press any key to stop."),
        OM::accentText(), 24, fieldAction(&Host::dictate));
    // Asked once for each row, when it is made, to choose the tip.
    const bool canRewrite = m_host.canRewrite && m_host.canRewrite();
    auto* wand
        = new ActionButton(QStringLiteral("wand.and.stars"), notesarea_detail::wandTip(canRewrite),
            OM::accentText(), 24, fieldAction(&Host::improveWording));
    ActionButton* cross = nullptr;
    if (remove) {
        cross = new ActionButton(QStringLiteral("xmark"),
            QStringLiteral("Remove this mark (Delete)"), OM::danger(), 24, std::move(remove));
    }
    m_micButtons.insert(field, mic);

    // Both layouts below end their button line the same way; only the line they are added to
    // differs.
    const auto addButtons = [&](QHBoxLayout* line) {
        line->addWidget(mic, 0, Qt::AlignTop);
        line->addWidget(wand, 0, Qt::AlignTop);
        if (cross)
            line->addWidget(cross, 0, Qt::AlignTop);
    };
    // With a close-up the badge, chip and buttons get a line of their own and the picture sits
    // beside the field below. Without one everything shares a single line.
    if (closeUp) {
        auto* column = new QVBoxLayout(row);
        column->setContentsMargins(10, 7, 6, 0);
        column->setSpacing(6);
        auto* lead = new QHBoxLayout();
        lead->setSpacing(6);
        lead->addWidget(badge, 0, Qt::AlignVCenter);
        if (chip)
            lead->addWidget(chip, 0, Qt::AlignVCenter);
        lead->addStretch(1);
        addButtons(lead);
        column->addLayout(lead);
        auto* below = new QHBoxLayout();
        below->setSpacing(10);
        below->setContentsMargins(0, 0, 4, 0);
        below->addWidget(new CloseUpView(*closeUp), 0, Qt::AlignTop);
        below->addWidget(field, 1, Qt::AlignTop);
        column->addLayout(below);
        column->addStretch(1);
    } else {
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(10, 7, 6, 0);
        line->setSpacing(8);
        line->addWidget(badge, 0, Qt::AlignTop);
        if (chip)
            line->addWidget(chip, 0, Qt::AlignTop);
        line->addWidget(field, 1, Qt::AlignTop);
        addButtons(line);
    }
    row->setFixedHeight(height);
    // The starting sizes are kept by field, so that a row whose height has changed can still be
    // measured against them.
    m_rowSizes.insert(field, RowSize {row, height, extra, fieldHeight});

    if (boxIndex) {
        const int box = *boxIndex;
        // Pointing at a card rings its box on the picture, and leaving it removes the ring. The
        // canvas is looked up at that moment, as the shown page may have changed since the row was
        // made.
        row->onHover = [self, box](bool entered) {
            if (!self)
                return;
            if (CanvasView* shown = self->canvas())
                shown->setHaloBox(entered ? std::optional<int>(box) : std::nullopt);
        };
    }
    const QPointer<NoteCard> weakRow(row);
    // Applies the row's present state again, so that it picks up the new colours. A border wider
    // than 1 is taken as the sign that the row is active.
    row->onAppearance = [self, weakRow] {
        if (self && weakRow)
            self->style(weakRow, weakRow->borderWidth() > 1);
    };
    style(row, false);
    return row;
}

// Sets a row's highlight and that of the chip inside it. The chip is found by ancestry, because
// the chip map is keyed by box and this method is given only the row; rows without a chip simply
// find none.
void NotesArea::style(NoteCard* row, bool active)
{
    if (!row)
        return;
    row->setActive(active);
    for (const auto& [box, chip] : m_chipViews) {
        if (chip && row->isAncestorOf(chip)) {
            chip->setOn(active);
            break;
        }
    }
}

// Empties the layout and the maps, leaving only the comment row's entries. Address rows are
// deleted too, so the host has to supply new ones on each rebuild.
void NotesArea::clearCards()
{
    // Rows go later, not now: the press of a card's own remove button may be what rebuilds.
    // The comment row only leaves the layout, keeping the keyboard if it is typed in.
    for (QWidget* row : rows()) {
        m_stackLayout->removeWidget(row);
        if (row == m_commentRow)
            continue;
        row->hide();
        row->deleteLater();
    }
    // Catches the cards that were never put in the layout because the look does not list them. For
    // the others this is a second deleteLater, which Qt allows.
    for (const auto& [box, row] : m_boxRows) {
        if (row) {
            row->hide();
            row->deleteLater();
        }
    }
    // The comment row is not built again, so its size and microphone button are saved before the
    // maps are cleared and put back afterwards.
    const RowSize comment = m_rowSizes.value(m_commentField);
    const QPointer<ActionButton> commentMic = m_micButtons.value(m_commentField);
    m_rowSizes.clear();
    m_rowSizes.insert(m_commentField, comment);
    m_micButtons.clear();
    m_micButtons.insert(m_commentField, commentMic);
    m_boxFields.clear();
    m_boxRows.clear();
    m_chipViews.clear();
}

// Builds the whole column anew from the shown page's markup. Call it directly only when the cards
// must be replaced; syncNotes decides that for ordinary changes.
void NotesArea::rebuildNotes()
{
    CanvasView* shown = canvas();
    if (!shown)
        return;
    // Read before the row leaves the layout, so the keyboard can be handed back at the end.
    const bool commentTyped = m_commentField->hasFocus();
    clearCards();
    const Markup& markup = shown->markup();
    m_commentField->setText(markup.comment);

    const auto append = [this](QWidget* row) {
        m_stackLayout->insertWidget(m_stackLayout->count() - 1, row);
        row->show();
    };
    for (int i = 0; i < int(markup.links.size()); ++i) {
        if (QWidget* row = m_host.addressRow ? m_host.addressRow(i) : nullptr) {
            row->setParent(m_stack);
            append(row);
        }
    }
    // Undocked, the comment row stands above the cards; docked, it follows them.
    if (!docked)
        append(m_commentRow);

    // Cards are made in every look, since their fields also serve as the list of boxes to walk
    // through. Looks that type over the picture keep them hidden.
    const bool listed = docked || NoteLook::current() == NoteLook::list;
    const QPointer<NotesArea> self(this);
    int highlights = 0;
    for (int i = 0; i < int(markup.boxes.size()); ++i) {
        const Markup::Box& box = markup.boxes[size_t(i)];
        // Hiding boxes get no card, but i still counts them. With a hiding box in the middle of
        // three, the cards have the keys 0 and 2, and highlights ends at 2.
        if (box.hides)
            continue;
        ++highlights;
        auto* field = new NoteField(i, m_stack);
        field->setText(box.note);
        const int number = markup.number(i);
        SelectionChip* chip = nullptr;
        // A box tied to an element shows that element as a chip, so the placeholder need not name
        // the mark's number.
        if (box.element && !box.element->isEmpty()) {
            field->setPlaceholderText(QStringLiteral("Your comment"));
            chip = new SelectionChip(*box.element);
            m_chipViews[i] = chip;
        } else {
            field->setPlaceholderText(QStringLiteral("Comment on mark ") + QString::number(number));
        }
        field->setToolTip(QStringLiteral("Your comment on this mark"));
        field->setAccessibleName(QStringLiteral("Comment on mark ") + QString::number(number));
        field->installEventFilter(this);
        std::optional<QImage> part;
        if (docked)
            part = closeUp(markup.image(), box.rect);
        // The remove callback needs the card, which does not exist until noteRow returns. The
        // shared holder is captured empty and filled just after. The comparison then tells this
        // card from a newer one under the same index, which would otherwise lose its mark to a
        // late click.
        auto card = std::make_shared<QPointer<NoteCard>>();
        NoteCard* row = noteRow(new NumberBadge(number), chip, part, field,
            docked ? dockedCardHeight : cardHeight, i, [self, i, card] {
                // A card already replaced by a rebuild removes nothing.
                if (self && *card && self->m_boxRows.count(i) && self->m_boxRows.at(i) == *card)
                    self->removeMark(i);
            });
        *card = row;
        m_boxFields[i] = field;
        m_boxRows[i] = row;
        if (listed)
            append(row);
        else
            row->hide();
        // Called once the field is in the maps, so the host can already look up its row and
        // microphone button.
        if (m_host.fieldMade)
            m_host.fieldMade(field);
    }
    if (docked)
        append(m_commentRow);

    // Rows numbered beyond the previous count are taken as new: going from two cards to three, the
    // one numbered 3 slides in, while a rebuild with an unchanged count animates nothing.
    QList<QWidget*> fresh;
    for (const auto& [index, row] : m_boxRows) {
        if (markup.number(index) > m_cardsShown)
            fresh.append(row);
    }
    m_cardsShown = highlights;
    if (docked && !fresh.isEmpty()) {
        QList<QPointer<QWidget>> guarded(fresh.begin(), fresh.end());
        // Waits for the next turn of the event loop, so the rows can be laid out before they move.
        // Another rebuild may delete some of them first, hence the guarded pointers.
        QTimer::singleShot(0, this, [this, guarded] {
            QList<QWidget*> alive;
            for (const QPointer<QWidget>& row : guarded) {
                if (row)
                    alive.append(row);
            }
            slideIn(alive);
        });
    }

    HoverTips::install(m_stack);
    // Records what the cards were built from, for syncNotes to compare against. m_hadBoxes counts
    // hiding boxes too, which have no card.
    m_lastSignature = notesSignature();
    m_hadBoxes = !markup.boxes.empty();
    m_marksLabel->setText(highlights == 0 ? QStringLiteral("Comments")
            : highlights == 1             ? QStringLiteral("1 mark")
                                          : QString::number(highlights) + QStringLiteral(" marks"));
    if (m_host.rebuilt)
        m_host.rebuilt();
    fitNotesArea();
    m_stackLayout->activate();
    if (commentTyped)
        m_commentField->setFocus(Qt::OtherFocusReason);

    // Text wraps by the field's width, which is settled only after layout, so the rows are fitted
    // a turn later. The map is read then, not captured now, so a rebuild in between does no harm.
    QTimer::singleShot(0, this, [this] {
        if (!m_commentField || !m_stack)
            return; // the window went first
        fitRow(m_commentField);
        for (const auto& [index, field] : m_boxFields)
            fitRow(field);
        showFirstCardIfAllFit();
    });
}

// Brings rows, texts and highlights in line with the marks and, if focus is set, puts the keyboard
// where the selection points. It does nothing while no page is shown.
void NotesArea::syncNotes(bool focus)
{
    CanvasView* shown = canvas();
    if (!shown)
        return;
    {
        const Markup& markup = shown->markup();
        std::set<int> highlights;
        for (int i = 0; i < int(markup.boxes.size()); ++i) {
            if (!markup.boxes[size_t(i)].hides)
                highlights.insert(i);
        }
        std::set<int> carded;
        for (const auto& [index, field] : m_boxFields)
            carded.insert(index);
        // The set of carded boxes, the presence of boxes at all, and their places or docked sizes
        // each force a rebuild. A change in note text alone passes through to the cheaper refresh
        // below.
        if (highlights != carded || m_hadBoxes != !markup.boxes.empty()
            || m_lastSignature != notesSignature()) {
            rebuildNotes();
        }
    }
    const Markup& markup = shown->markup();
    for (const auto& [index, field] : m_boxFields) {
        // The field being typed in keeps its text, so the caret is not disturbed.
        if (index < int(markup.boxes.size()) && !field->isEditing())
            field->setText(markup.boxes[size_t(index)].note);
    }
    const std::optional<int> selected = shown->model().validSelected();
    for (const auto& [index, row] : m_boxRows)
        style(row, selected == index);
    // The comment row is switched off here whatever the selection. NoteTyping lights it again
    // after the sync when the user goes into it.
    style(m_commentRow, false);
    if (m_host.synced)
        m_host.synced();

    // A label being typed on the picture keeps the keyboard.
    if (!focus || isEditingNote || shown->labelField())
        return;
    if (NoteLook::current() == NoteLook::list) {
        shown->setEditingNote(std::nullopt);
        if (selected) {
            if (NoteField* field = noteField(*selected)) {
                // The keys follow the focus ring only once the cards' window has the keyboard
                // (it may not, after a click on another of our windows).
                if (m_host.activateWindow)
                    m_host.activateWindow();
                field->setFocus(Qt::OtherFocusReason);
                // The layout is brought up to date first, so that scrolling goes to the row's
                // present position and not to one from before a rebuild.
                m_stackLayout->activate();
                if (NoteCard* row = m_boxRows[*selected]; row && row->isVisibleTo(m_stack))
                    m_scroll->ensureWidgetVisible(row, 0, 0);
                return;
            }
        }
    } else {
        // In the looks that type over the picture, the host opens the field on the selected box
        // and takes the keyboard itself, so nothing more is focused here.
        if (selected) {
            if (m_host.beginTypingOnNote)
                m_host.beginTypingOnNote(*selected);
            return;
        }
        shown->setEditingNote(std::nullopt);
        if (m_host.activateWindow)
            m_host.activateWindow();
    }
    // Reached with nothing selected, or in the list look with a selected box that has no card,
    // such as a hiding one.
    m_commentField->setFocus(Qt::OtherFocusReason);
}

// The look is not part of the signature, so syncNotes alone would not notice the change and the
// cards would stay listed or hidden as before.
void NotesArea::noteLookChanged()
{
    rebuildNotes();
    syncNotes(false);
}

bool NotesArea::eventFilter(QObject* watched, QEvent* event)
{
    // A field that got another width wraps its text anew.
    if (event->type() == QEvent::Resize) {
        auto* resize = static_cast<QResizeEvent*>(event);
        // Only the width matters. Fitting a row can change its field's height, and reacting to
        // that would start another fit.
        if (resize->oldSize().width() != resize->size().width()) {
            if (auto* field = qobject_cast<NoteField*>(watched))
                fitRow(field);
        }
    }
    // The event is only observed, so the field still handles its own resize.
    return QObject::eventFilter(watched, event);
}

} // namespace ombrel

#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace ombrel {

class ActionButton;
class CanvasView;
class Markup;
class NoteCard;
class NoteField;
class SelectionChip;

// The editor's notes area: one comment card per numbered highlight box of the shown page (the
// hidden areas take none), the row of the whole-picture comment and one row per web address of
// the page. The cards follow the marks: they are built again only when the boxes' structure
// changes (which boxes there are, where they start, their kind, and in the docked layout their
// size, so that close-ups never go stale), and otherwise only take new texts and highlights in
// place, so typing never rebuilds them. Cards grow with their note, the area grows with its
// cards up to a limit and then scrolls, new cards slide in and a removed card fades out first.
// Main thread.
class NotesArea : public QObject {
    Q_OBJECT
public:
    static constexpr int dockedCardHeight = 86;
    static constexpr int cardHeight = 46; // on-screen cards and the comment row
    static constexpr int closeUpExtra = 30; // the leading line above the field on a docked card
    static constexpr int rowSpacing = 5;
    static constexpr int smallestArea = 46;
    static constexpr int largestArea = 340;
    static constexpr int rowWithoutHeight = 46;
    static constexpr int closeUpMargin = 12; // at least, around the marked part

    struct Host {
        // The shown page's canvas; null while no page is shown.
        std::function<CanvasView*()> canvas;
        // The row of the shown page's web address at that index, with its tick box.
        std::function<QWidget*(int index)> addressRow;
        // The card buttons: speak into the field, improve its wording.
        std::function<void(NoteField*)> dictate;
        std::function<void(NoteField*)> improveWording;
        // Whether wording help rewrites the note (else it only checks its spelling).
        std::function<bool()> canRewrite;
        // A note field was made: the typing part watches it.
        std::function<void(NoteField*)> fieldMade;
        // The cards were built again: the heading, the mark tools and the toolbar follow.
        std::function<void()> rebuilt;
        // The cards were brought in line with the page: the undo buttons follow.
        std::function<void()> synced;
        // The notes area changed its height: the toolbar fits itself again.
        std::function<void()> fitToolbar;
        // Opens typing in place on a box's note (the sticky and glass looks).
        std::function<void(int box)> beginTypingOnNote;
        // Makes the editor window the key window.
        std::function<void()> activateWindow;
        // The desktop's reduce-motion setting; the kit's own when unset.
        std::function<bool()> isStill;
    };

    // The height record of a card or of the comment row.
    struct RowSize {
        QPointer<QWidget> row;
        int base = 0; // the height the row was made with
        int extra = 0; // what the row spends above its field (the close-up's line)
        int field = 0; // the field's height now
        int rowHeight() const { return field + 14 + extra; }
    };

    NotesArea(QWidget* home, bool docked, Host host);
    ~NotesArea() override;

    const bool docked;

    // --- views
    QScrollArea* notesScroll() const;
    QWidget* notesStack() const;
    // The heading above the notes: "Comments", "1 mark", "3 marks".
    QLabel* marksLabel() const;
    NoteField* commentField() const;
    NoteCard* commentRowView() const;

    // --- the cards
    const std::map<int, NoteField*>& boxFields() const { return m_boxFields; }
    const std::map<int, NoteCard*>& boxRows() const { return m_boxRows; }
    const std::map<int, SelectionChip*>& chipViews() const { return m_chipViews; }
    NoteField* noteField(int box) const;
    // The speak button of a card or of the comment row, for dictation to light.
    ActionButton* micButton(const QPlainTextEdit* field) const;
    const RowSize* rowSize(const QPlainTextEdit* field) const;
    // The rows in the area, top to bottom.
    QList<QWidget*> rows() const;
    // The highlight-box count when the cards were last built.
    int cardsShown() const { return m_cardsShown; }
    const QString& lastSignature() const { return m_lastSignature; }
    // The boxes' fingerprint: where each starts and its kind (and its size where cards show
    // close-ups).
    QString notesSignature() const;
    // Whether the shown page had any box, hidden areas too, when the cards were last built (the
    // mark tools show only then).
    bool hasBoxes() const { return m_hadBoxes.value_or(false); }
    // The area's height as last fitted.
    int notesHeight() const { return m_notesHeight; }
    // Set while a field that starts being typed in moves the picture's selection, so the
    // selection's sync leaves the keyboard where the user put it.
    bool isEditingNote = false;

    // Throws the cards away and builds them again for the shown page.
    void rebuildNotes();
    // Brings the cards in line with the page: rebuilds when the structure changed, otherwise
    // copies notes into the fields not being typed in and lights the selected box's card; with
    // `focus`, moves the keyboard to the selected box's note (or the comment).
    void syncNotes(bool focus);
    // Colours a row as lit (its box is selected, or the comment is typed in) or plain.
    void style(NoteCard* row, bool active);
    // A new comment look: the cards are built again and synced.
    void noteLookChanged();
    // The close-up of a box's rect: the marked part with a margin, inside the picture.
    static std::optional<QImage> closeUp(const QImage& picture, const QRectF& rect);

    // --- fitting and animating
    // Sizes a field's row to its text (or its placeholder).
    void fitRow(QPlainTextEdit* field);
    // Sets the area's height from its rows, within its limits.
    void fitNotesArea();
    // The most the area may take (on screen, what the free height leaves it); the cards scroll
    // beyond it. Refits at once.
    void setMostHeight(int most);
    // Docked: shows the first row when everything fits.
    void showFirstCardIfAllFit();
    // The entry of new cards: each fades and slides in, a step after the one before, and its
    // badge pops.
    void slideIn(const QList<QWidget*>& rows);
    // The remove button of a card: the card shrinks and fades, then its mark goes. One press
    // removes one mark, however often the button is pressed while the card fades.
    void removeMark(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    NoteCard* noteRow(QWidget* badge, QWidget* chip, const std::optional<QImage>& closeUp,
        NoteField* field, int height, std::optional<int> boxIndex, std::function<void()> remove);
    CanvasView* canvas() const;
    bool isStill() const;
    void clearCards();

    QPointer<QWidget> m_home;
    Host m_host;
    QPointer<QScrollArea> m_scroll;
    QPointer<QWidget> m_stack;
    QPointer<QVBoxLayout> m_stackLayout;
    QPointer<QLabel> m_marksLabel;
    QPointer<NoteField> m_commentField;
    QPointer<NoteCard> m_commentRow;
    QList<QPointer<QWidget>> m_addressRows;
    std::map<int, NoteField*> m_boxFields;
    std::map<int, NoteCard*> m_boxRows;
    std::map<int, SelectionChip*> m_chipViews;
    QHash<const QPlainTextEdit*, RowSize> m_rowSizes;
    QHash<const QPlainTextEdit*, QPointer<ActionButton>> m_micButtons;
    QString m_lastSignature;
    int m_cardsShown = 0;
    std::optional<bool> m_hadBoxes;
    int m_notesHeight = 0;
    int m_mostHeight = largestArea;
    QElapsedTimer m_lastRemoval;
};

} // namespace ombrel

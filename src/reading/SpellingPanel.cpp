/*
 * Walks the misspelled words of one text field and lets the user correct them from a small window.
 * checkSpelling takes the field and settles the language; findFrom then does every search,
 * selecting the word in the field and filling the window, or calling showNoneLeft. The buttons
 * lead to change, findNext and ignore, which each end in another search. The word and its start
 * are remembered between these steps, and an empty word means that nothing is being shown. The
 * helpers at the top hide the differences between the three kinds of field.
 */
#include "reading/SpellingPanel.h"

#include "kit/OM.h"
#include "kit/OMButton.h"
#include "kit/OMType.h"
#include "kit/OMWindow.h"
#include "platform/SpellChecker.h"
#include "reading/NoteWriter.h"
#include "room/OmbrelSpace.h"

#include <QColor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextEdit>
#include <QVBoxLayout>

namespace ombrel {

namespace spellingpanel_detail {

constexpr int guessRows = 8; // the list scrolls for more
constexpr int width = 300;
constexpr int gap = 12; // between the field's window and the panel

// A translucent token laid over an opaque colour: the style draws scroll bars with palette
// colours as they are, and a see-through one over nothing comes out black.
QColor over(const QColor& top, const QColor& under)
{
    // Blends each channel by the top colour's alpha: white at alpha 0.25 over black gives 0.25.
    // The result is always opaque, whatever the alpha of the lower colour.
    const qreal a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + under.redF() * (1 - a)),
        float(top.greenF() * a + under.greenF() * (1 - a)),
        float(top.blueF() * a + under.blueF() * (1 - a)));
}

// A QLineEdit has no text cursor and would get a null one here, so callers deal with it first.
QTextCursor cursorOf(QWidget* field)
{
    if (auto* rich = qobject_cast<QTextEdit*>(field))
        return rich->textCursor();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(field))
        return plain->textCursor();
    return {};
}

// textCursor() hands out a copy, so a moved cursor has no effect on the field's own selection
// until it is set back here.
void setCursorOf(QWidget* field, const QTextCursor& cursor)
{
    if (auto* rich = qobject_cast<QTextEdit*>(field))
        rich->setTextCursor(cursor);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(field))
        plain->setTextCursor(cursor);
}

// Plain text has one character for each paragraph break, so offsets into it also serve as cursor
// positions in select.
QString textOf(QWidget* field)
{
    if (auto* line = qobject_cast<QLineEdit*>(field))
        return line->text();
    if (auto* rich = qobject_cast<QTextEdit*>(field))
        return rich->toPlainText();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(field))
        return plain->toPlainText();
    return {};
}

bool isTextField(QWidget* field)
{
    // qobject_cast of null is null, so a null field is turned down here too.
    return qobject_cast<QLineEdit*>(field) || qobject_cast<QTextEdit*>(field)
        || qobject_cast<QPlainTextEdit*>(field);
}

// Where the field's selection starts (its cursor without one), and how long it is.
std::pair<qsizetype, qsizetype> selectionOf(QWidget* field)
{
    if (auto* line = qobject_cast<QLineEdit*>(field)) {
        if (line->hasSelectedText())
            return {line->selectionStart(), line->selectionLength()};
        return {line->cursorPosition(), 0};
    }
    const QTextCursor cursor = cursorOf(field);
    // selectionStart is the lower end whichever way the user dragged, so the length is never
    // negative.
    return {cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
}

void select(QWidget* field, qsizetype start, qsizetype length)
{
    if (auto* line = qobject_cast<QLineEdit*>(field)) {
        line->setSelection(int(start), int(length));
        return;
    }
    QTextCursor cursor = cursorOf(field);
    // The first call drops the anchor at the start, the second moves only the cursor: start 4 and
    // length 3 select characters 4 to 6 and leave the cursor at 7.
    cursor.setPosition(int(start));
    cursor.setPosition(int(start + length), QTextCursor::KeepAnchor);
    setCursorOf(field, cursor);
}

// Types `text` over the selection, through the field's own editing.
void replaceSelection(QWidget* field, const QString& text)
{
    if (auto* line = qobject_cast<QLineEdit*>(field)) {
        // insert() deletes the selected text first, as insertText() does below, so the word is
        // replaced and not added to.
        line->insert(text);
        return;
    }
    QTextCursor cursor = cursorOf(field);
    cursor.insertText(text);
    setCursorOf(field, cursor);
}

} // namespace spellingpanel_detail

SpellingPanel* SpellingPanel::shared()
{
    // The QPointer turns null if the panel is deleted, and the next call then makes a new one
    // instead of returning a dangling pointer.
    static QPointer<SpellingPanel> panel;
    if (!panel)
        panel = new SpellingPanel;
    return panel;
}

SpellingPanel::SpellingPanel(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(QString::fromLatin1(title));
    setAccessibleName(QString::fromLatin1(title));
    setFixedWidth(spellingpanel_detail::width);
    OMWindow::style(this);

    m_status = new QLabel(this);
    m_status->setFont(OMType::label());
    m_status->setWordWrap(true);

    m_correction = new QLineEdit(this);
    m_correction->setFont(OMType::body());
    m_correction->setAccessibleName(QStringLiteral("Correct spelling"));
    m_correction->setToolTip(QStringLiteral("The spelling to put in place of the word"));

    auto* guessesTitle = new QLabel(QStringLiteral("Guesses"), this);
    guessesTitle->setFont(OMType::overline());
    m_guesses = new QListWidget(this);
    m_guesses->setFont(OMType::body());
    m_guesses->setAccessibleName(QStringLiteral("Guesses"));
    m_guesses->setFixedHeight(
        m_guesses->fontMetrics().height() * spellingpanel_detail::guessRows + 8);
    // Moving through the guesses copies each into the correction field. When the list loses its
    // current row the text is empty, and the test keeps that from wiping the correction.
    connect(m_guesses, &QListWidget::currentTextChanged, this, [this](const QString& guess) {
        if (!guess.isEmpty())
            m_correction->setText(guess);
    });
    // The activated guess is normally the current row, already copied to the correction field,
    // which is where change() reads it.
    connect(m_guesses, &QListWidget::itemActivated, this, [this] { change(); });

    m_change = new OMButton(
        QStringLiteral("Change"), OMButton::Kind::primary, OMButton::Size::regular, {},
        [this] { change(); }, this);
    m_findNext = new OMButton(
        QStringLiteral("Find Next"), OMButton::Kind::secondary, OMButton::Size::regular, {},
        [this] { findNext(); }, this);
    m_ignore = new OMButton(
        QStringLiteral("Ignore"), OMButton::Kind::quiet, OMButton::Size::regular, {},
        [this] { ignore(); }, this);
    for (OMButton* button : {m_change, m_findNext, m_ignore})
        button->setAccessibleName(button->text());
    connect(m_correction, &QLineEdit::returnPressed, this, [this] { change(); });

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(m_ignore);
    buttons->addStretch();
    buttons->addWidget(m_findNext);
    buttons->addWidget(m_change);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    column->addWidget(m_status);
    column->addWidget(m_correction);
    column->addSpacing(4);
    column->addWidget(guessesTitle);
    column->addWidget(m_guesses);
    column->addSpacing(4);
    column->addLayout(buttons);

    repaintColours();
    connect(OMAppearanceNotifier::shared(), &OMAppearanceNotifier::changed, this,
        [this] { repaintColours(); });
    // Starts in the empty state with the buttons disabled. It touches the labels, list and
    // buttons, so it must come after they are all made.
    showNoneLeft();
}

SpellingPanel::~SpellingPanel() = default;

void SpellingPanel::repaintColours()
{
    // Starts from the present palette, so roles not set below keep their colours. The tokens are
    // resolved for this widget at the time of the call, which is why a change of appearance runs
    // this again.
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, OM::text().resolve(this));
    palette.setColor(QPalette::Text, OM::text().resolve(this));
    palette.setColor(QPalette::Base, OM::raised().resolve(this));
    const QColor background = OM::background().resolve(this);
    const QColor raised = spellingpanel_detail::over(OM::raised().resolve(this), background);
    palette.setColor(QPalette::Window, background);
    palette.setColor(
        QPalette::Button, spellingpanel_detail::over(OM::fill().resolve(this), background));
    palette.setColor(QPalette::ButtonText, OM::text().resolve(this));
    // The list's scroll bar is drawn from these.
    palette.setColor(QPalette::Light, raised);
    palette.setColor(
        QPalette::Midlight, spellingpanel_detail::over(OM::fill().resolve(this), raised));
    palette.setColor(QPalette::Mid, spellingpanel_detail::over(OM::line2().resolve(this), raised));
    palette.setColor(QPalette::Dark, spellingpanel_detail::over(OM::text3().resolve(this), raised));
    palette.setColor(
        QPalette::Shadow, spellingpanel_detail::over(OM::line2().resolve(this), background));
    palette.setColor(QPalette::Highlight, OM::accent().resolve(this));
    palette.setColor(QPalette::HighlightedText, OM::onAccent().resolve(this));
    setPalette(palette);
}

bool SpellingPanel::checkSpelling(QWidget* field)
{
    if (!spellingpanel_detail::isTextField(field))
        return false;
    m_field = field;
    // The language is judged once from the whole text and kept for the searches that follow, so
    // one field is checked in one language until the next call.
    m_language = NoteWriter::spellingLanguage(
        spellingpanel_detail::textOf(field), NoteWriter::Spelling::standard());
    // Like a text view's own check, it goes round to the start when nothing follows the cursor.
    const qsizetype start = spellingpanel_detail::selectionOf(field).first;
    // With the cursor at 10 and the only mistake at 2, the first search finds nothing and shows
    // the empty state, and the second then replaces that with the word at 2. From position 0 a
    // second search would only repeat the first.
    return findFrom(start) || (start > 0 && findFrom(0));
}

bool SpellingPanel::findNext()
{
    if (!m_field)
        return false;
    // Continues from the end of the field's present selection and not from the remembered word, so
    // a cursor the user has moved decides where the search goes on. Unlike checkSpelling, it does
    // not go round to the start.
    const auto [start, length] = spellingpanel_detail::selectionOf(m_field);
    return findFrom(start + length);
}

void SpellingPanel::ignore()
{
    // Words are kept exactly as written: ignoring "Teh" does not let "teh" pass. The set belongs
    // to the panel and so holds across fields.
    if (!m_word.isEmpty())
        m_ignored.insert(m_word);
    findNext();
}

void SpellingPanel::change()
{
    if (!m_field || m_word.isEmpty())
        return;
    const QString text = spellingpanel_detail::textOf(m_field);
    // Only the word that is shown, where it was: the user may have typed in the field since.
    if (text.mid(m_wordStart, m_word.size()) != m_word) {
        // The remembered place no longer holds the word, so nothing is replaced and the whole text
        // is searched afresh.
        findFrom(0);
        return;
    }
    const QString replacement = correction();
    spellingpanel_detail::select(m_field, m_wordStart, m_word.size());
    spellingpanel_detail::replaceSelection(m_field, replacement);
    // Goes on behind the new text, which is not checked itself: a 7-letter correction for a word
    // at 4 resumes at 11. An empty correction deletes the word and resumes at its old start.
    findFrom(m_wordStart + replacement.size());
}

// The heart of the panel: finds the first word at or after the position that isn't ignored, and
// brings the field, the remembered word and the window into step. A position at or past the end of
// the text counts as nothing found.
bool SpellingPanel::findFrom(qsizetype position)
{
    const QString text = spellingpanel_detail::textOf(m_field);
    while (position < text.size()) {
        const auto found = SpellChecker::checkSpelling(text, position, m_language);
        if (!found)
            break;
        const QString word = text.mid(found->location, found->length);
        if (m_ignored.contains(word)) {
            // Steps over the whole ignored word, otherwise the same one would be found again.
            position = found->location + found->length;
            continue;
        }
        m_word = word;
        m_wordStart = found->location;
        // The selection shows the word in the field, and findNext later measures from its end.
        spellingpanel_detail::select(m_field, found->location, found->length);
        m_status->setText(QStringLiteral("\u201C%1\u201D isn't in the dictionary.").arg(word));
        m_guesses->clear();
        const QStringList guesses = SpellChecker::guesses(word, m_language);
        m_guesses->addItems(guesses);
        // Without guesses the word itself is put in, ready to be edited by hand.
        m_correction->setText(guesses.isEmpty() ? word : guesses.first());
        if (!guesses.isEmpty())
            m_guesses->setCurrentRow(0);
        // showNoneLeft disables these, so each find has to enable them again.
        for (OMButton* button : {m_change, m_findNext, m_ignore})
            button->setEnabled(true);
        return true;
    }
    showNoneLeft();
    return false;
}

void SpellingPanel::showNoneLeft()
{
    // change() and ignore() test for an empty word, so clearing it keeps them from acting on an
    // old one. The field, the language and the ignored words stay.
    m_word.clear();
    m_wordStart = -1;
    m_status->setText(QString::fromLatin1(noneLeftText));
    m_guesses->clear();
    m_correction->clear();
    for (OMButton* button : {m_change, m_findNext, m_ignore})
        button->setEnabled(false);
}

QStringList SpellingPanel::guesses() const
{
    QStringList result;
    for (int row = 0; row < m_guesses->count(); ++row)
        result << m_guesses->item(row)->text();
    return result;
}

QString SpellingPanel::correction() const
{
    return m_correction->text();
}

void SpellingPanel::setCorrection(const QString& text)
{
    m_correction->setText(text);
}

// Placement is worked out before the window is shown: right of the field's window if there is
// room, else left of it, and in the middle of the free area when there is no field.
void SpellingPanel::present()
{
    // Settles the size first, since width() and height() are used below.
    adjustSize();
    QWidget* beside = m_field ? m_field->window() : nullptr;
    QScreen* screen = beside ? beside->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect free = OmbrelSpace::freeQt(screen);
        QPoint place = free.center() - QPoint(width() / 2, height() / 2);
        if (beside) {
            const QRect frame = beside->frameGeometry();
            place = {frame.right() + spellingpanel_detail::gap, frame.top()};
            // With the field's window from 400 to 800 and a 300 wide panel, the right-hand place
            // is 812 to 1112. If the free area ends at 1000, the panel goes to 400 - 12 - 300 = 88
            // instead.
            if (place.x() + width() > free.right())
                place.setX(frame.left() - spellingpanel_detail::gap - width());
        }
        // Neither side may have room, so the place is pulled back into the free area. The inner
        // max keeps the upper bound from falling below the lower, which std::clamp does not allow;
        // a panel too big for the area then starts at its left or top edge.
        place.setX(
            std::clamp(place.x(), free.left(), std::max(free.left(), free.right() - width())));
        place.setY(
            std::clamp(place.y(), free.top(), std::max(free.top(), free.bottom() - height())));
        move(place);
    }
    show();
    raise();
    activateWindow();
}

void SpellingPanel::keyPressEvent(QKeyEvent* event)
{
    // Keys that a focused child leaves unhandled come up to its parent, so Escape can close the
    // window from within its fields.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace ombrel

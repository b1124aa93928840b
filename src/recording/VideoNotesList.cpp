// The video editor's text notes: adding them on the video, the notes list under the tools,
// each note's style menu, and numbering them as steps and back.
#include "recording/VideoEditorWindow.h"

#include "kit/ActionButton.h"
#include "kit/OM.h"
#include "recording/RecordingClock.h"
#include "recording/VideoOverlayView.h"
#include "recording/VideoPlayer.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ombrel {

// Three rows fit whole: 34 * 3 + 5 * 2 = 112. Four would need 151, so from there on the height
// stays at 150 and the rows scroll. The 34 has to match the fixed row height set in rebuildNotes.
int VideoEditorWindow::notesListHeight(int count)
{
    return count <= 0 ? 0 : std::min(150, 34 * count + 5 * (count - 1));
}

// Starts from the present edit and replaces just its notes. Of `organised` only the number of
// notes counts: with 2 notes after organising and 3 now, the loop starts at index 2 and appends
// the third. This relies on new notes going to the end of the list, as placeText puts them.
VideoEdit VideoEditorWindow::undoneSteps(
    const VideoEdit& before, const VideoEdit& organised, const VideoEdit& now)
{
    VideoEdit undone = now;
    undone.notes = before.notes;
    // Notes placed after organising are the user's own new work: they stay.
    for (size_t i = organised.notes.size(); i < now.notes.size(); ++i)
        undone.notes.push_back(now.notes[i]);
    return undone;
}

// Text notes and steps

void VideoEditorWindow::toggleAddText()
{
    // Crop and text share the overlay's single mode, so the two buttons must not both stay down.
    m_cropButton->setChecked(false);
    // A new note takes its time from the overlay at the click, so the picture is held still while
    // the user picks the spot.
    m_player->pause();
    // The button's state decides the mode, so it must already have changed when this runs.
    m_overlay->setMode(
        m_textButton->isChecked() ? VideoOverlayView::Mode::addText : VideoOverlayView::Mode::play);
    if (m_textButton->isChecked())
        setStatus(tr("Click on the video where the text should go."));
}

// `point` is a fraction of the picture, 0 to 1 each way, so the note keeps its place when the
// window changes size. The note goes into the edit with no text yet, and the typing field is then
// opened over it.
void VideoEditorWindow::placeText(const QPointF& point)
{
    // Closes any typing still open, so that the one shared field is free for the new note.
    endTyping();
    VideoEdit::TextNote note;
    note.time = m_overlay->currentTime();
    note.x = point.x();
    note.y = point.y();
    note.duration = 3;
    // The style last picked in noteStyleMenu carries over to the next note.
    note.style = VideoTextStyle::last;
    setEdit([&](VideoEdit& e) { e.notes.push_back(note); });
    m_overlay->setMode(VideoOverlayView::Mode::play);
    m_textButton->setChecked(false);
    rebuildNotes();
    const int index = int(m_edit.notes.size()) - 1;
    // Must come before layOutTypingField, which finds its note through this index. It also stops
    // the overlay painting the note underneath the field.
    m_overlay->setTypingNote(index);
    m_typingField->setProperty("note", index);
    m_typingField->setText(QString());
    layOutTypingField();
    m_typingField->show();
    m_typingField->setFocus();
    setStatus(tr("Type on the video, then press Return. Drag it to move it."));
}

// Called again and again during a drag. The typing field follows when a note is being typed;
// otherwise layOutTypingField returns without doing anything.
void VideoEditorWindow::moveNote(int index, const QPointF& point)
{
    if (index < 0 || index >= int(m_edit.notes.size()))
        return;
    setEdit([&](VideoEdit& e) {
        e.notes[size_t(index)].x = point.x();
        e.notes[size_t(index)].y = point.y();
    });
    layOutTypingField();
}

// Runs on each keystroke in a row's field. The rows are not rebuilt here, because that would
// delete the very field the user is typing in.
void VideoEditorWindow::setNote(int index, const QString& text)
{
    if (index < 0 || index >= int(m_edit.notes.size()))
        return;
    setEdit([&](VideoEdit& e) { e.notes[size_t(index)].text = text; });
}

void VideoEditorWindow::removeNote(int index)
{
    // Erasing shifts the later notes down by one, so the index of a note being typed must be
    // dropped first.
    endTyping();
    if (index < 0 || index >= int(m_edit.notes.size()))
        return;
    setEdit([&](VideoEdit& e) { e.notes.erase(e.notes.begin() + index); });
    // The buttons and fields of each row hold the note's index from when they were made; after the
    // erase those indexes have to be made anew.
    rebuildNotes();
}

// Puts the field where the overlay would paint the note, in the same font and colours, so the
// words look in place while they are typed. Does nothing when no note is being typed.
void VideoEditorWindow::layOutTypingField()
{
    const auto index = m_overlay->typingNote();
    if (!index || *index < 0 || *index >= int(m_edit.notes.size()))
        return;
    const auto& note = m_edit.notes[size_t(*index)];
    const QRectF video = m_overlay->videoRect();
    const auto attributes = note.style.attributes(VideoOverlayView::notePointSize(video.width()));
    m_typingField->setFont(onScreen(attributes.font, m_typingField));
    // Without a background of its own, the note gets black at 89 of 255, about 35 percent, behind
    // the field.
    const QColor back = note.style.backgroundColor().value_or(QColor(0, 0, 0, 89));
    m_typingField->setStyleSheet(
        QStringLiteral("QLineEdit { color: %1; background: %2; }")
            .arg(attributes.color.name(QColor::HexArgb), back.name(QColor::HexArgb)));
    const QRectF frame = m_overlay->noteFrame(note);
    // The field is at least 30 wider than the words' frame and never under 30 percent of the
    // video: on a video 800 wide, an empty note still gets 240 or more. The rectangle is then
    // rounded outwards to whole pixels.
    m_typingField->setGeometry(
        QRectF(video.left() + note.x * video.width(), video.top() + note.y * video.height(),
            std::max(frame.width() + 30, video.width() * 0.3), std::max(frame.height(), 26.0))
            .toAlignedRect());
}

// Closes both the caption field and the note field. It may be called with neither open, and still
// rebuilds the rows, so the list picks up words typed on the video.
void VideoEditorWindow::endTyping()
{
    if (const auto index = m_overlay->editingCaption()) {
        m_overlay->setEditingCaption(std::nullopt);
        m_captionField->hide();
        // A caption left blank is removed; a note left blank stays in the edit.
        if (*index < int(m_edit.captions.size())
            && m_edit.captions[size_t(*index)].text.trimmed().isEmpty())
            setEdit([&](VideoEdit& e) { e.captions.erase(e.captions.begin() + *index); });
    }
    // Read before the index is cleared on the next line, since the focus decision below needs it.
    const bool typing = m_overlay->typingNote().has_value();
    m_overlay->setTypingNote(std::nullopt);
    m_typingField->hide();
    m_overlay->update();
    if (typing || m_typingField->hasFocus())
        setFocus();
    rebuildNotes();
}

// Makes the rows anew from the edit. Must run after notes are added, removed or reordered, since
// every row works by position in the list.
void VideoEditorWindow::rebuildNotes()
{
    m_captionButton->setEnabled(!m_edit.captions.empty());
    while (QLayoutItem* item = m_notesStack->takeAt(0)) {
        // Deleted later, not at once: the remove button's own handler leads here, and its row must
        // live until that handler has returned. The layout item does not own the widget, so both
        // are disposed of.
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
    // The old fields are about to go; the new ones are added in the order of the notes.
    m_noteFields.clear();
    QPointer<VideoEditorWindow> self(this);
    for (int i = 0; i < int(m_edit.notes.size()); ++i) {
        const auto& note = m_edit.notes[size_t(i)];
        auto* row = new QWidget(m_notesBox);
        row->setObjectName(QStringLiteral("noteRow"));
        row->setFixedHeight(34);
        row->setAutoFillBackground(true);
        QPalette colours = row->palette();
        colours.setColor(QPalette::Window, OM::fill().resolve(this));
        row->setPalette(colours);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(6, 3, 4, 3);
        line->setSpacing(8);
        auto* time = new QPushButton(RecordingClock::formatTime(note.time), row);
        time->setToolTip(tr("Go to this moment"));
        time->setAccessibleName(time->text());
        time->setFocusPolicy(Qt::NoFocus);
        connect(time, &QPushButton::clicked, this, [self, i] {
            if (self)
                self->jumpToNote(i);
        });
        auto* text = new QLineEdit(note.text, row);
        text->setPlaceholderText(tr("Type what should appear on the video"));
        text->setToolTip(tr("Your comment, as it appears on the video"));
        text->setAccessibleName(tr("Your comment, as it appears on the video"));
        text->setFrame(false);
        // textEdited reports the user's typing and not setText, so filling a field from code does
        // not write back into the edit.
        connect(text, &QLineEdit::textEdited, this, [self, i](const QString& words) {
            if (self)
                self->setNote(i, words);
        });
        m_noteFields.push_back(text);
        auto* style = new ActionButton(
            QStringLiteral("textformat"), tr("Font, size and colours"), std::nullopt, 24,
            [self, i] {
                if (!self)
                    return;
                QMenu* menu = self->noteStyleMenu(i);
                if (!menu)
                    return;
                // popup returns while the menu is still open, so the menu has to dispose of itself
                // when it closes.
                menu->setAttribute(Qt::WA_DeleteOnClose);
                menu->popup(QCursor::pos());
            },
            row);
        style->setAccessibleName(tr("Font, size and colours"));
        auto* remove = new ActionButton(
            QStringLiteral("xmark"), tr("Remove this comment"), OM::danger(), 24,
            [self, i] {
                if (self)
                    self->removeNote(i);
            },
            row);
        remove->setAccessibleName(tr("Remove this comment"));
        line->addWidget(time);
        line->addWidget(text, 1);
        line->addWidget(style);
        line->addWidget(remove);
        m_notesStack->addWidget(row);
    }
    const int n = int(m_edit.notes.size());
    m_notesScroll->setVisible(n > 0);
    m_notesScroll->setFixedHeight(notesListHeight(n));
}

void VideoEditorWindow::jumpToNote(int index)
{
    if (index < 0 || index >= int(m_edit.notes.size()))
        return;
    // Paused first, so playback does not run on past the note's moment.
    m_player->pause();
    seek(m_edit.notes[size_t(index)].time);
    refreshTime();
}

QMenu* VideoEditorWindow::noteStyleMenu(int index)
{
    if (index < 0 || index >= int(m_edit.notes.size()))
        return nullptr;
    auto* menu = new QMenu(this);
    const VideoTextStyle style = m_edit.notes[size_t(index)].style;
    QPointer<VideoEditorWindow> self(this);
    // Wraps a change to one style as a menu action. The index is tested again when the action
    // fires, as notes may have been removed since the menu was made. The result also becomes the
    // style for new notes, and an open typing field is restyled at once.
    auto apply = [self, index](std::function<void(VideoTextStyle&)> change) {
        return [self, index, change] {
            if (!self || index >= int(self->m_edit.notes.size()))
                return;
            self->setEdit([&](VideoEdit& e) { change(e.notes[size_t(index)].style); });
            VideoTextStyle::last = self->m_edit.notes[size_t(index)].style;
            self->layOutTypingField();
        };
    };
    QMenu* fonts = menu->addMenu(tr("Font"));
    for (const QString& name : VideoTextStyle::fonts()) {
        QAction* a = fonts->addAction(name);
        a->setCheckable(true);
        a->setChecked(name == style.font);
        connect(a, &QAction::triggered, menu, apply([name](VideoTextStyle& s) { s.font = name; }));
    }
    QMenu* sizes = menu->addMenu(tr("Size"));
    // The value is copied under a new name because C++17 lambdas cannot capture a structured
    // binding directly.
    for (const auto& [name, value] : VideoTextStyle::sizes()) {
        QAction* a = sizes->addAction(name);
        a->setCheckable(true);
        a->setChecked(value == style.size);
        connect(
            a, &QAction::triggered, menu, apply([v = value](VideoTextStyle& s) { s.size = v; }));
    }
    QMenu* colours = menu->addMenu(tr("Text Colour"));
    for (const auto& entry : VideoTextStyle::colors()) {
        const QString name = entry.first;
        QAction* a = colours->addAction(name);
        a->setCheckable(true);
        a->setChecked(name == style.color);
        connect(a, &QAction::triggered, menu, apply([name](VideoTextStyle& s) { s.color = name; }));
    }
    QMenu* backs = menu->addMenu(tr("Background"));
    for (const auto& entry : VideoTextStyle::backgrounds()) {
        const QString name = entry.first;
        QAction* a = backs->addAction(name);
        a->setCheckable(true);
        a->setChecked(name == style.background);
        connect(a, &QAction::triggered, menu,
            apply([name](VideoTextStyle& s) { s.background = name; }));
    }
    return menu;
}

// A toggle: m_beforeOrganising holds the earlier edit while the steps are numbered, and is empty
// otherwise. Typing ends first, so no field keeps an index into a list about to be replaced.
void VideoEditorWindow::organiseSteps()
{
    endTyping();
    if (!m_beforeOrganising) {
        m_beforeOrganising = m_edit;
        m_edit = m_edit.organised(m_duration);
        // Kept so that undoing can tell which notes were added afterwards.
        m_organised = m_edit;
        refreshEdit();
        setStatus(tr("Organised into numbered steps. Press again to undo."));
    } else {
        m_edit = undoneSteps(*m_beforeOrganising, m_organised, m_edit);
        refreshEdit();
        // Emptied only after undoneSteps has read it; the next press then numbers the steps again.
        m_beforeOrganising.reset();
        setStatus(tr("Back as you had it."));
    }
    rebuildNotes();
}

} // namespace ombrel

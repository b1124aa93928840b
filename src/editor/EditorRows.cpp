/*
 * Dresses the editor's controls with texts, fonts and sizes and lays them out in row widgets under
 * one home widget. All of this happens once, in the constructor: each builder fills member
 * pointers, and only then are they gathered into the row list, so a container must be built before
 * it is listed. Many controls are fetched from the chrome, the status and the send target, and
 * placing one in a row's layout moves it under that row's widget. Afterwards the notes height can
 * still change, and the two static button helpers work as a pair through the dynamic property
 * ombrelSquareIcon.
 */
#include "editor/EditorRows.h"

#include "editor/EditorChrome.h"
#include "editor/EditorStatus.h"
#include "editor/SendTarget.h"
#include "editor/views/PriorityRow.h"
#include "editor/views/SendSplit.h"
#include "editor/views/SizeControl.h"
#include "editor/views/ToolGroup.h"
#include "editor/views/ToolStrip.h"
#include "kit/ActionButton.h"
#include "kit/AppLogo.h"
#include "kit/LabelWrapping.h"
#include "kit/OM.h"
#include "kit/OMAppHeader.h"
#include "kit/OMButton.h"
#include "kit/OMSegmented.h"
#include "kit/OMType.h"
#include "library/FlippedView.h"
#include "markup/MarkStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace ombrel {

namespace editorrows_detail {

// Takes over a layout made without a parent: setLayout hands it to the new row widget, which also
// becomes the parent of the widgets already added. The builders can therefore fill a layout first
// and wrap it afterwards.
QWidget* rowOf(QBoxLayout* layout, QWidget* home)
{
    auto* row = new QWidget(home);
    layout->setContentsMargins(0, 0, 0, 0);
    row->setLayout(layout);
    return row;
}

// Gives a frameless scroll view that leaves its own background and its viewport unfilled, so what
// lies behind shows through. The contents are resized along with the viewport and need no sizing
// by hand.
QScrollArea* plainScroll(QWidget* home)
{
    auto* scroll = new QScrollArea(home);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    return scroll;
}

} // namespace editorrows_detail

// The builders read m_actions, m_notesScroll and m_marksLabel, so these are set before the first
// builder runs. The home widget, the chrome, the status and the send target are kept by pointer or
// reference and not owned.
EditorRows::EditorRows(QWidget* home, CaptureStyle style, EditorChrome& chrome,
    EditorStatus& status, SendTarget& sendTarget, QLineEdit* findField, Notes notes,
    Actions actions)
    : m_home(home)
    , m_chrome(chrome)
    , m_status(status)
    , m_sendTarget(sendTarget)
    , m_actions(std::move(actions))
    , m_findField(findField)
{
    m_notesScroll = notes.scroll;
    m_marksLabel = notes.heading;
    // The status line says what the first tool does; on screen it also says how to leave.
    QLabel* statusLabel = m_status.statusLabel();
    statusLabel->setText(style == CaptureStyle::onScreen
            ? QStringLiteral("Drag to draw a box. Esc to cancel.")
            : QStringLiteral("Drag to draw a box."));
    statusLabel->setFont(OMType::small());
    wrapsWords(statusLabel, 0, false);
    // With the Ignored policy the text's own width has no say, so a long message cannot push the
    // row wider than its place.
    statusLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // On screen the status line keeps room for a few words, and the look and zoom groups give
    // way first; docked it has the inspector's width.
    m_status.statusLine()->setMinimumWidth(style == CaptureStyle::onScreen ? 90 : 0);
    m_status.statusLine()->show();

    buildHeader(style);
    buildTools();
    buildPageRow();
    buildNotes();
    buildActionRow();

    m_rows = {m_header, m_tools, m_pageRow};
    // The picture holder is made for the mini panel alone and stays null otherwise, so callers of
    // pictureHolder() must allow for that.
    if (style == CaptureStyle::miniPanel) {
        m_pictureHolder = new QWidget(m_home);
        m_pictureHolder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        m_pictureHolder->setMinimumHeight(120);
        m_rows.append(m_pictureHolder);
    }
    m_rows.append({m_selectionRow, m_notesScroll, m_actionRow, m_footerRow});
}

void EditorRows::buildHeader(CaptureStyle style)
{
    // Each button keeps its own copy of the action and checks it at the press, because calling an
    // empty std::function throws. An action left unset gives a button that does nothing.
    const auto run = [](const std::function<void()>& action) {
        return [action] {
            if (action)
                action();
        };
    };
    m_close = new ActionButton(
        QStringLiteral("xmark"), QStringLiteral("Close"), run(m_actions.close), m_home);

    CommentLookControls& look = m_chrome.look;
    SwatchButton* colour = look.colorButton();
    colour->setToolTip(QStringLiteral("Mark Colour: ") + HighlightPalette::currentName()
        + QStringLiteral(". Colour for your marks, arrows and labels. Select one first to give "
                         "just that one its own colour."));
    colour->setAccessibleName(QStringLiteral("Highlight colour"));
    colour->setFixedSize(38, 28);
    look.paperButton()->setAccessibleName(QStringLiteral("Mark border and paper colour"));
    m_chrome.backdrop.backdropButton()->setAccessibleName(QStringLiteral("Backdrop"));
    look.lookControl()->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    QLabel* zoomLabel = m_chrome.zoom.zoomLabel();
    zoomLabel->setFont(OMType::number(11, OMType::Weight::medium));
    zoomLabel->setAlignment(Qt::AlignCenter);
    // The fixed width keeps the neighbouring controls still while the number grows or shrinks by a
    // digit.
    zoomLabel->setFixedWidth(38);
    m_chrome.tools.modeControl()->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_chrome.backdrop.refreshBackdropButton();

    m_appHeader = AppLogo::header(18, m_home);
    m_styleGroup = new ToolGroup(
        {look.fontButton(), look.sizeButton(), look.paperButton(), look.pickColorButton()}, 1,
        false, m_home);
    m_colourGroup = new ToolGroup({m_chrome.backdrop.backdropButton(), colour}, 2, false, m_home);

    m_header = new QWidget(m_home);
    m_headerRow = new PriorityRow(m_header);
    m_headerRow->addWidget(m_appHeader);
    m_headerRow->addWidget(m_status.statusLine(), PriorityRow::mustStay, 1);
    m_headerRow->addWidget(m_styleGroup);
    m_headerRow->addWidget(m_colourGroup);
    // On a narrow panel the zoom group goes first, then the look group.
    m_headerRow->addWidget(look.lookGroup(), 950);
    m_headerRow->addWidget(m_chrome.zoom.zoomGroup(), 900);

    if (style == CaptureStyle::miniPanel) {
        m_sizeControl = new SizeControl(m_home);
        // The handler goes through this object, not a copy of the action, so the rows must stay
        // where they are for as long as the size control can fire. A negative segment, the number
        // EditorSizes uses for no match, is dropped.
        m_sizeControl->onChange = [this](int segment) {
            if (segment >= 0 && m_actions.sizeChosen)
                m_actions.sizeChosen(segment);
        };
        m_sizeGroup = new ToolGroup({m_sizeControl}, 0, false, m_home);
        m_headerRow->addWidget(m_sizeGroup);
    }

    m_keyboard = new ActionButton(
        QStringLiteral("keyboard"), keyboardTip, run(m_actions.showShortcuts), m_home);
    m_minimise = new ActionButton(QStringLiteral("arrow.down.right.and.arrow.up.left"),
        QStringLiteral("Minimise to a small thumbnail"), run(m_actions.minimise), m_home);
    m_windowGroup = new ToolGroup({m_keyboard, m_minimise, m_close}, 1, false, m_home);
    m_headerRow->addWidget(m_windowGroup);
}

void EditorRows::buildTools()
{
    // The first tool is chosen to agree with the status line set in the constructor, which tells
    // how to draw a box.
    m_chrome.tools.modeControl()->setSelectedSegment(0);

    m_findField->setPlaceholderText(QStringLiteral("Find"));
    m_findField->setToolTip(QStringLiteral("Understands words on screen and kinds of thing, like "
                                           "\"login button\" or \"images\". Press Return."));
    m_findField->setAccessibleName(QStringLiteral("Find"));
    m_findField->setFont(OMType::label());
    m_findField->setClearButtonEnabled(true);
    // The field takes the spare width of the row through its stretch of 1 below, but keeps 80 when
    // the row is tight.
    m_findField->setMinimumWidth(80);
    m_findField->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    OMButton* autoBlur = m_chrome.actions.autoBlurButton();
    autoBlur->setToolTip(QStringLiteral(
        "Finds emails, card and phone numbers, passwords and keys, and blurs them for you"));
    autoBlur->setAccessibleName(QStringLiteral("Auto-Blur"));
    OMButton* copyText = m_chrome.actions.copyTextButton();
    copyText->setToolTip(QStringLiteral("Copies every word in the picture as text, ready to "
                                        "paste. With a crop, just the part you kept."));
    copyText->setAccessibleName(QStringLiteral("Copy Text"));

    m_toolsRow = new QHBoxLayout();
    m_toolsRow->setSpacing(8);
    m_toolsRow->addWidget(m_chrome.tools.modeControl());
    m_toolsRow->addWidget(m_findField, 1);
    m_toolsRow->addWidget(autoBlur);
    m_toolsRow->addWidget(copyText);
    m_tools = editorrows_detail::rowOf(m_toolsRow, m_home);
}

void EditorRows::buildPageRow()
{
    m_pageScroll = editorrows_detail::plainScroll(m_home);
    // Pages scroll sideways only, so the strip keeps its height of 40 however many chips it holds.
    m_pageScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pageScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_pageScroll->setFixedHeight(40);
    m_pageScroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The document is made without a parent because setWidget takes ownership of it. Its layout is
    // put on first, as the scroll view sizes the contents by that layout.
    auto* document = new FlippedView();
    m_pageStrip = new QHBoxLayout(document);
    m_pageStrip->setContentsMargins(0, 0, 0, 0);
    m_pageStrip->setSpacing(6);
    m_pageStrip->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_pageScroll->setWidget(document);
    // This has to follow setWidget, which switches the contents' background filling on; set any
    // earlier, it would be undone and the strip would paint a solid background.
    document->setAutoFillBackground(false);

    auto* row = new QHBoxLayout();
    row->setSpacing(6);
    // The strip takes the room it needs, up to its full width (PageStrip caps it), from the left.
    row->addWidget(m_pageScroll, 100);
    // A stretch of 1 against 100 leaves this gap almost nothing until the strip reaches its cap;
    // from then on it takes the rest and holds the remove button at the right end.
    row->addStretch(1);
    row->addWidget(m_chrome.pageCommands.removePageButton());
    m_pageRow = editorrows_detail::rowOf(row, m_home);
    // Hidden from the start, yet still part of the row list, so code that walks rows() meets it
    // too.
    m_pageRow->hide();
}

void EditorRows::buildNotes()
{
    if (!m_notesScroll)
        m_notesScroll = editorrows_detail::plainScroll(m_home);
    m_notesScroll->setObjectName(QStringLiteral("notesScroll"));
    m_notesScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Having a scroll view and having contents are separate questions. An empty one, given or new,
    // gets a document, a card stack and the starting height. One that arrives with contents keeps
    // its height, and its layout must be a QVBoxLayout, since the cast gives null for any other
    // kind.
    if (!m_notesScroll->widget()) {
        auto* document = new FlippedView();
        m_notesStack = new QVBoxLayout(document);
        m_notesStack->setContentsMargins(0, 0, 0, 0);
        m_notesStack->setSpacing(5);
        m_notesStack->setAlignment(Qt::AlignTop);
        m_notesScroll->setWidget(document);
        // After setWidget for the same reason as in the page strip.
        document->setAutoFillBackground(false);
        setNotesHeight(46);
    } else {
        m_notesStack = qobject_cast<QVBoxLayout*>(m_notesScroll->widget()->layout());
    }

    // The heading of the docked inspector; the on-screen rows have none.
    if (!m_marksLabel)
        m_marksLabel = new QLabel(QStringLiteral("Comments"), m_home);
    // The heading is hidden whether it was handed in or made here, and it belongs to none of the
    // rows: a layout that wants it has to place it and show it.
    m_marksLabel->hide();

    PageCommandButtons& commands = m_chrome.pageCommands;
    commands.undoButton()->setAccessibleName(QStringLiteral("Undo"));
    commands.redoButton()->setAccessibleName(QStringLiteral("Redo"));
    commands.organiseButton()->setAccessibleName(QStringLiteral("Organise Steps"));
    commands.clearMarksButton()->setAccessibleName(QStringLiteral("Clear All"));
    commands.cropSelectionsButton()->setAccessibleName(QStringLiteral("Crop into Tiles"));

    OMButton* speak = m_chrome.actions.speakNoteButton();
    speak->setToolTip(
        QStringLiteral("Speak this comment instead of typing (Ctrl+D). Press any key to stop."));
    m_selectionLayout = new QHBoxLayout();
    m_selectionLayout->setSpacing(2);
    // The leading stretch pushes the mark buttons to the right end of the row.
    m_selectionLayout->addStretch(1);
    m_selectionLayout->addWidget(speak);
    m_selectionLayout->addWidget(m_chrome.actions.improveNoteButton());
    m_selectionLayout->addWidget(commands.organiseButton());
    m_selectionLayout->addWidget(commands.clearMarksButton());
    m_selectionLayout->addWidget(commands.cropSelectionsButton());
    m_selectionRow = editorrows_detail::rowOf(m_selectionLayout, m_home);
    m_selectionRow->hide();
}

void EditorRows::buildActionRow()
{
    ActionButtons& buttons = m_chrome.actions;
    buttons.pinButton()->setToolTip(
        QStringLiteral("Pin this picture on top of everything, to keep it in view while you work"));
    buttons.addButton()->setToolTip(
        QStringLiteral("Add another screen or picture to this set, each with its own comments"));
    buttons.copyButton()->setToolTip(
        QStringLiteral("Copy, close this, and go back to what you were doing. With several "
                       "screens, Alt+click to copy just this one."));
    buttons.shareButton()->setToolTip(
        QStringLiteral("Email, chat apps, Bluetooth, or save to a drive. With several screens, "
                       "Alt+click to share just this one."));
    // All three have their tooltips by now, so squaring leaves those alone and only moves the
    // titles into the accessible names.
    for (OMButton* button : {buttons.shareButton(), buttons.copyButton(), buttons.pinButton()})
        squareIcon(button);

    auto* row = new QHBoxLayout();
    row->setSpacing(6);
    row->addWidget(m_chrome.pageCommands.undoButton());
    row->addWidget(m_chrome.pageCommands.redoButton());
    row->addWidget(buttons.addButton());
    // The stretch splits the row: undo, redo and add stay at the left, while share, copy and send
    // go to the right.
    row->addStretch(1);
    row->addWidget(buttons.shareButton());
    row->addWidget(buttons.copyButton());
    row->addSpacing(4);
    row->addWidget(m_sendTarget.sendSplit());
    m_actionRow = editorrows_detail::rowOf(row, m_home);
    // The pin button was squared and given its tooltip above but joins no layout here, so it is
    // hidden rather than left showing outside the row.
    buttons.pinButton()->hide();

    QLabel* target = m_sendTarget.targetLabel();
    target->setFont(OMType::small());
    wrapsWords(target, 0, false);
    target->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // As with the status line, a long target text must not widen the footer.
    target->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* footer = new QHBoxLayout();
    footer->setSpacing(12);
    footer->addWidget(target, 1);
    m_footerRow = editorrows_detail::rowOf(footer, m_home);
}

void EditorRows::setNotesHeight(int height)
{
    // A negative height counts as 0, so a caller may pass the result of a subtraction unchecked.
    m_notesScroll->setFixedHeight(std::max(0, height));
}

int EditorRows::notesHeight() const
{
    return m_notesScroll->height();
}

// A button that was never squared lacks the property, which then reads as false, so its title is
// shown as usual. A null button is ignored.
void EditorRows::setTitle(OMButton* button, const QString& title)
{
    if (!button)
        return;
    // A square icon button shows no title: the new one becomes what it is called.
    if (button->property("ombrelSquareIcon").toBool())
        button->setAccessibleName(title);
    else
        button->setTitle(title);
}

// Can be repeated without losing the name. A button titled "Copy" first gives up its text and
// takes "Copy" as its accessible name; the second call finds no text and reads "Copy" back from
// there.
void EditorRows::squareIcon(OMButton* button, int side)
{
    if (!button)
        return;
    // Squared a second time (the docked layout squares the buttons of the rows again), it keeps
    // the name it was given the first time.
    const QString title = button->text().isEmpty() ? button->accessibleName() : button->text();
    // Only an empty tooltip is filled, so a button with a fuller explanation keeps it.
    if (button->toolTip().isEmpty())
        button->setToolTip(title);
    // The text is cleared only after the title was read from it above; the other way round, the
    // name would be lost on the first call.
    button->setTitle(QString());
    button->setAccessibleName(title);
    // Only the width is pinned; the button keeps the vertical policy it came with.
    button->setSizePolicy(QSizePolicy::Fixed, button->sizePolicy().verticalPolicy());
    button->setFixedWidth(side);
    // setTitle looks for this mark. Without it, a later title would put text back on a button too
    // narrow to show it.
    button->setProperty("ombrelSquareIcon", true);
}

} // namespace ombrel

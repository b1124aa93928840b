#pragma once

#include "settings/CaptureStyle.h"

#include <QList>
#include <QPointer>

#include <functional>

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace ombrel {

class ActionButton;
class EditorChrome;
class EditorStatus;
class OMButton;
class PriorityRow;
class SendTarget;
class SizeControl;
class ToolGroup;

// The editor's controls arranged in rows, top to bottom: the header (logo, status line, the
// style, colour, look and zoom groups, the size control when docked, the window buttons), the
// tools, the page strip, the picture area (docked only), the mark tools, the comment cards,
// the action row and the target line. The on-screen window stacks the rows as they are; the
// docked layout takes their controls apart again (DockedLayout). The controls themselves come
// from the editor's parts; the rows make only the containers and the few controls no part owns
// (the window buttons, the size control).
class EditorRows {
public:
    struct Actions {
        std::function<void()> close;
        std::function<void()> minimise;
        std::function<void()> showShortcuts;
        std::function<void(int segment)> sizeChosen;
    };

    // The comment cards' scroll view and heading, made by the notes area; without them the
    // rows make empty ones.
    struct Notes {
        QScrollArea* scroll = nullptr;
        QLabel* heading = nullptr;
    };

    // `findField`: the field whose Return finds words in the picture; the rows give it its
    // place and its texts.
    EditorRows(QWidget* home, CaptureStyle style, EditorChrome& chrome, EditorStatus& status,
        SendTarget& sendTarget, QLineEdit* findField, Notes notes, Actions actions);

    // The rows in order: seven on screen, eight docked with the picture area fourth.
    const QList<QWidget*>& rows() const { return m_rows; }

    QWidget* headerStack() const { return m_header; }
    PriorityRow* headerRow() const { return m_headerRow; }
    QWidget* toolsStack() const { return m_tools; }
    QHBoxLayout* toolsRow() const { return m_toolsRow; }
    QWidget* pageRow() const { return m_pageRow; }
    QScrollArea* pageScroll() const { return m_pageScroll; }
    // The page chips go here, in page order.
    QHBoxLayout* pageStrip() const { return m_pageStrip; }
    QWidget* pictureHolder() const { return m_pictureHolder; }
    QWidget* selectionRow() const { return m_selectionRow; }
    QHBoxLayout* selectionLayout() const { return m_selectionLayout; }
    QScrollArea* notesScroll() const { return m_notesScroll; }
    // The comment cards go here, 5 apart, filling the width.
    QVBoxLayout* notesStack() const { return m_notesStack; }
    // The room the comment cards take (46 at first); the cards change it.
    void setNotesHeight(int height);
    int notesHeight() const;
    QWidget* actionRow() const { return m_actionRow; }
    QWidget* footerRow() const { return m_footerRow; }
    QLineEdit* findField() const { return m_findField; }
    QLabel* marksLabel() const { return m_marksLabel; }
    SizeControl* sizeControl() const { return m_sizeControl; }

    QWidget* appHeader() const { return m_appHeader; }
    ToolGroup* styleGroup() const { return m_styleGroup; }
    ToolGroup* colourGroup() const { return m_colourGroup; }
    ToolGroup* sizeGroup() const { return m_sizeGroup; }
    ToolGroup* windowGroup() const { return m_windowGroup; }
    ActionButton* keyboardButton() const { return m_keyboard; }
    ActionButton* minimiseButton() const { return m_minimise; }
    ActionButton* closeButton() const { return m_close; }

    // An icon-only square button: its title becomes its accessible name (and its tooltip when
    // it has none), and it is `side` wide with a hairline border.
    static void squareIcon(OMButton* button, int side = 32);
    // A button's new title; a square icon button takes it as its accessible name instead.
    static void setTitle(OMButton* button, const QString& title);

    static inline const QString keyboardTip
        = QStringLiteral("Keyboard shortcuts. Press ? to see them, and change any key.");

private:
    void buildHeader(CaptureStyle style);
    void buildTools();
    void buildPageRow();
    void buildNotes();
    void buildActionRow();

    QWidget* m_home;
    EditorChrome& m_chrome;
    EditorStatus& m_status;
    SendTarget& m_sendTarget;
    Actions m_actions;
    QList<QWidget*> m_rows;

    QWidget* m_header = nullptr;
    PriorityRow* m_headerRow = nullptr;
    QWidget* m_tools = nullptr;
    QHBoxLayout* m_toolsRow = nullptr;
    QWidget* m_pageRow = nullptr;
    QScrollArea* m_pageScroll = nullptr;
    QHBoxLayout* m_pageStrip = nullptr;
    QWidget* m_pictureHolder = nullptr;
    QWidget* m_selectionRow = nullptr;
    QHBoxLayout* m_selectionLayout = nullptr;
    QScrollArea* m_notesScroll = nullptr;
    QVBoxLayout* m_notesStack = nullptr;
    QWidget* m_actionRow = nullptr;
    QWidget* m_footerRow = nullptr;
    QLineEdit* m_findField = nullptr;
    QLabel* m_marksLabel = nullptr;
    SizeControl* m_sizeControl = nullptr;
    QWidget* m_appHeader = nullptr;
    ToolGroup* m_styleGroup = nullptr;
    ToolGroup* m_colourGroup = nullptr;
    ToolGroup* m_sizeGroup = nullptr;
    ToolGroup* m_windowGroup = nullptr;
    ActionButton* m_keyboard = nullptr;
    ActionButton* m_minimise = nullptr;
    ActionButton* m_close = nullptr;
};

} // namespace ombrel

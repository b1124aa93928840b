#pragma once

#include <QRectF>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace ombrel {

// One element of another application's accessibility tree, as the chat sender reads it. The
// desktop's implementation answers every read within the short time-out it was made with; a
// read that fails, times out or gives another kind of value answers nothing, never blocks for
// long and never throws. Main thread only.
//
// Roles and subroles use the accessibility names the sender's rules are written in; the
// desktop layer maps its own roles onto them (a multi-line text onto `textArea`, a password
// text onto the `secureTextField` subrole, a terminal onto `terminal`).
class ChatElement {
public:
    enum class Text { role, subrole, description, title, placeholder, help, identifier };

    static inline const QString textArea = QStringLiteral("AXTextArea");
    static inline const QString textField = QStringLiteral("AXTextField");
    static inline const QString comboBox = QStringLiteral("AXComboBox");
    static inline const QString webArea = QStringLiteral("AXWebArea");
    static inline const QString button = QStringLiteral("AXButton");
    static inline const QString window = QStringLiteral("AXWindow");
    // A terminal's screen: what is typed there runs as commands.
    static inline const QString terminal = QStringLiteral("AXTerminal");
    static inline const QString searchField = QStringLiteral("AXSearchField");
    static inline const QString secureTextField = QStringLiteral("AXSecureTextField");

    virtual ~ChatElement() = default;

    // A text attribute; nothing when it cannot be read or is not text.
    virtual std::optional<QString> text(Text which) = 0;
    // Whether the element lies inside an editable area (itself included).
    virtual bool hasEditableAncestor() = 0;
    // Null when there is none or it cannot be read.
    virtual std::shared_ptr<ChatElement> parent() = 0;
    // Empty when there are none or they cannot be read.
    virtual std::vector<std::shared_ptr<ChatElement>> children() = 0;
    virtual std::optional<qint64> characterCount() = 0;
    // Position and size in screen pixels, top-left origin.
    virtual std::optional<QRectF> frame() = 0;
    // Moves the keyboard focus here; answers whether the application took it.
    virtual bool setFocused() = 0;
    // For a window: makes it the application's main window and raises it.
    virtual bool raise() = 0;
};

using ChatElementRef = std::shared_ptr<ChatElement>;

} // namespace ombrel

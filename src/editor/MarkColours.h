#pragma once

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMenu;

namespace ombrel {

class CanvasView;
class SwatchButton;

// The colour of marks: the highlight colour of everything on every page, or a colour of the
// selected arrow, label or mark alone, chosen from the colour button's menu. The colour is a
// setting of the markup model; this applies it to the pages and the colour button.
class MarkColours {
public:
    struct Host {
        std::function<std::vector<CanvasView*>()> canvases; // every page's
        std::function<CanvasView*()> canvas; // the shown page's
        std::function<SwatchButton*()> colorButton;
        // The comment cards rebuilt and brought in line (their badges take the colour).
        std::function<void()> notesChanged;
        std::function<void(const QString& text)> tell;
    };

    explicit MarkColours(Host host);

    // The menu as it would pop up now: with a selection, its own colours first (and "Same as
    // Everything Else"), then the colours of everything with the current one ticked. The
    // caller owns it.
    std::unique_ptr<QMenu> colourMenu();
    // Pops the menu up under the colour button.
    void chooseColor();
    // Makes a palette colour the highlight colour of every page.
    void setHighlightColor(const QString& name);
    // Gives the selection its own colour, or the main one back with none.
    void selectionColorChosen(const std::optional<QString>& name);

    static QString buttonTip(const QString& name);

private:
    Host m_host;
};

} // namespace ombrel

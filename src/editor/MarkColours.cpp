/*
 * Builds the menu of palette colours and applies the pick, either to the palette setting and the
 * canvases or to the current selection alone. chooseColor pops up what colourMenu builds, and its
 * entries lead to setHighlightColor or selectionColorChosen. The host's callbacks may be left
 * empty, so they are tested before use. Menu entries hold a pointer to this object, which
 * therefore has to outlive an open menu.
 */
#include "editor/MarkColours.h"

#include "editor/CommentLookControls.h"
#include "kit/MenuAction.h"
#include "markup/MarkStyle.h"
#include "markup/canvas/CanvasView.h"

#include <QMenu>

namespace ombrel {

MarkColours::MarkColours(Host host)
    : m_host(std::move(host))
{
}

QString MarkColours::buttonTip(const QString& name)
{
    return QStringLiteral("Mark Colour: ") + name
        + QStringLiteral(". Colour for your marks, arrows and labels. Select one first to give "
                         "just that one its own colour.");
}

std::unique_ptr<QMenu> MarkColours::colourMenu()
{
    auto menu = std::make_unique<QMenu>();
    const std::vector<HighlightPalette::Choice> choices = HighlightPalette::choices();
    CanvasView* canvas = m_host.canvas ? m_host.canvas() : nullptr;
    const std::optional<QString> selection = canvas ? canvas->selectionName() : std::nullopt;
    if (selection) {
        // Disabled entries serve as headings for the two groups. Without a selection both are left
        // out and the menu is one plain list.
        menu->addAction(*selection + QStringLiteral(" only"))->setEnabled(false);
        for (const HighlightPalette::Choice& choice : choices) {
            QAction* item
                = menu->addAction(QIcon(HighlightPalette::dot(choice.color)), choice.name);
            // The handler keeps its own copy of the name, because the list of choices is gone by
            // the time an entry is picked.
            const QString name = choice.name;
            MenuAction::attach(item, [this, name] { selectionColorChosen(name); });
        }
        QAction* same = menu->addAction(QStringLiteral("Same as Everything Else"));
        same->setData(-1);
        MenuAction::attach(same, [this] { selectionColorChosen(std::nullopt); });
        menu->addSeparator();
        menu->addAction(QStringLiteral("Everything"))->setEnabled(false);
    }
    const QString current = HighlightPalette::currentName();
    for (const HighlightPalette::Choice& choice : choices) {
        QAction* item = menu->addAction(QIcon(HighlightPalette::dot(choice.color)), choice.name);
        item->setCheckable(true);
        item->setChecked(choice.name == current);
        const QString name = choice.name;
        MenuAction::attach(item, [this, name] { setHighlightColor(name); });
    }
    return menu;
}

void MarkColours::chooseColor()
{
    SwatchButton* button = m_host.colorButton ? m_host.colorButton() : nullptr;
    if (!button)
        return;
    // popup returns at once, so the menu must outlive this call. Ownership is released and the
    // menu deletes itself on closing.
    QMenu* menu = colourMenu().release();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(button->mapToGlobal(QPoint(0, button->height() + 4)));
}

void MarkColours::setHighlightColor(const QString& name)
{
    // The palette changes first, so the colour and name read back below are the new ones.
    HighlightPalette::setCurrentName(name);
    const QColor color = HighlightPalette::current();
    if (m_host.canvases) {
        for (CanvasView* canvas : m_host.canvases())
            canvas->applyColor(color);
    }
    if (SwatchButton* button = m_host.colorButton ? m_host.colorButton() : nullptr) {
        button->setColor(color);
        button->setToolTip(buttonTip(HighlightPalette::currentName()));
    }
    if (m_host.notesChanged)
        m_host.notesChanged();
}

void MarkColours::selectionColorChosen(const std::optional<QString>& name)
{
    CanvasView* canvas = m_host.canvas ? m_host.canvas() : nullptr;
    if (!canvas)
        return;
    // An empty answer means nothing was tinted, so the cards are not rebuilt and no message
    // appears.
    const std::optional<QString> what = canvas->tintSelection(name);
    if (!what)
        return;
    if (m_host.notesChanged)
        m_host.notesChanged();
    if (m_host.tell) {
        // With "arrow" tinted and the name "Red", this says "The arrow is now red."
        m_host.tell(name
                ? QStringLiteral("The ") + *what + QStringLiteral(" is now ") + name->toLower()
                    + QLatin1Char('.')
                : QStringLiteral("The ") + *what + QStringLiteral(" is back to the main colour."));
    }
}

} // namespace ombrel

/*
 * Builds the buttons and menus that change how marks and comments look, making each widget on
 * first request and keeping it for later calls. A click on the paper, font or size button builds a
 * fresh menu and pops it up below that button. Choosing a border, font or size writes the shared
 * setting and then tells the editor through a Host callback, while a paper choice is only passed
 * to the Host. The settings live outside this class, so every menu reads them anew and ticks the
 * current one. One static routine paints the colour swatch for both the button and a standalone
 * pixmap.
 */
#include "editor/CommentLookControls.h"

#include "editor/views/ToolGroup.h"
#include "kit/ActionButton.h"
#include "kit/ButtonLife.h"
#include "kit/KitSurface.h"
#include "kit/MenuAction.h"
#include "kit/OMSegmented.h"
#include "kit/OMType.h"
#include "markup/MarkStyle.h"

#include <QMenu>
#include <QPainter>

namespace ombrel {

// The button takes focus from the Tab key but not from a click, so clicking it leaves the keyboard
// with whatever field had it. An empty action is not connected, because calling an empty
// std::function throws.
SwatchButton::SwatchButton(const QColor& color, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent)
    , m_color(color)
{
    setFixedSize(sizeHint());
    setFocusPolicy(Qt::TabFocus);
    if (action)
        connect(this, &QAbstractButton::clicked, this, [action] { action(); });
    kit::repaintOnAppearanceChange(this);
}

void SwatchButton::setColor(const QColor& color)
{
    m_color = color;
    update();
}

void SwatchButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The swatch (30 by 16) sits in the middle of the button, level with the icons beside it.
    painter.translate((width() - 30) / 2.0, (height() - 16) / 2.0);
    CommentLookControls::paintSwatch(painter, m_color, this);
}

CommentLookControls::CommentLookControls(QWidget* home, Host host)
    : m_home(home)
    , m_host(std::move(host))
{
}

// `what` names one of Host's callbacks that take no arguments, so a single check serves them all.
// A callback the editor left empty is skipped instead of throwing std::bad_function_call.
void CommentLookControls::changed(const std::function<void()> Host::*what)
{
    if (m_host.*what)
        (m_host.*what)();
}

// The QPointer turns null when the button is destroyed, so a later call builds a new one instead
// of returning a dangling pointer. The other getters follow the same pattern.
ActionButton* CommentLookControls::paperButton()
{
    if (!m_paper) {
        m_paper = new ActionButton(
            QStringLiteral("slider.horizontal.3"),
            QStringLiteral("Mark border, and paper colour for sticky notes"),
            [this] { choosePaper(); }, m_home);
    }
    return m_paper;
}

ActionButton* CommentLookControls::fontButton()
{
    if (!m_font) {
        m_font = new ActionButton(
            QStringLiteral("textformat"), QStringLiteral("Comment font"), [this] { chooseFont(); },
            m_home);
    }
    return m_font;
}

ActionButton* CommentLookControls::sizeButton()
{
    if (!m_size) {
        m_size = new ActionButton(
            QStringLiteral("textformat.size"),
            QStringLiteral("Comment text size. Go smaller when you have lots of comments."),
            [this] { chooseSize(); }, m_home);
    }
    return m_size;
}

OMSegmented* CommentLookControls::lookControl()
{
    if (m_look)
        return m_look;
    // A segment's index is also its index in NoteLook::allCases, so the icons below must stay in
    // the order of that list. If no case matches the current look, the first segment starts
    // selected.
    int selected = 0;
    for (size_t i = 0; i < NoteLook::allCases.size(); ++i) {
        if (NoteLook::allCases[i] == NoteLook::current())
            selected = int(i);
    }
    m_look = new OMSegmented({QString(), QString(), QString()},
        std::vector<std::optional<QString>> {QStringLiteral("list.bullet.rectangle"),
            QStringLiteral("note.text"), QStringLiteral("bubble.left")},
        selected, m_home);
    m_look->setToolTip(QStringLiteral(
        "How comments look: a list under the picture, sticky notes, or bubbles on it"));
    m_look->setAccessibleName(QStringLiteral("Comments look like"));
    for (size_t i = 0; i < NoteLook::allCases.size() && i < size_t(m_look->buttons().size()); ++i) {
        const QString tip
            = QStringLiteral("Comments as: ") + NoteLook(NoteLook::allCases[i]).title();
        m_look->buttons()[int(i)]->setToolTip(tip);
        m_look->buttons()[int(i)]->setAccessibleName(tip);
    }
    m_look->onChange = [this](int) {
        // The index is clamped to 0..2 before it picks a case: -1 becomes 0 and 3 becomes 2. The
        // look is stored before the editor is told, so a redraw started by the callback reads the
        // new value.
        const int index = std::max(0, m_look->selected());
        NoteLook::setCurrent(NoteLook::allCases[size_t(std::min<int>(index, 2))]);
        changed(&Host::noteLookChanged);
    };
    return m_look;
}

ToolGroup* CommentLookControls::lookGroup()
{
    if (!m_lookGroup)
        m_lookGroup = new ToolGroup({lookControl()}, 0, false, m_home);
    return m_lookGroup;
}

SwatchButton* CommentLookControls::colorButton()
{
    if (!m_color) {
        // The colour is read once, when the button is made. After that the swatch changes only
        // through setColor.
        m_color = new SwatchButton(
            HighlightPalette::current(), [this] { changed(&Host::chooseColor); }, m_home);
        m_color->setAccessibleName(QStringLiteral("Mark Colour"));
        ButtonLife::attach(m_color);
    }
    return m_color;
}

ActionButton* CommentLookControls::pickColorButton()
{
    if (!m_pickColor) {
        // The picker needs nothing of the editor.
        m_pickColor = new ActionButton(QStringLiteral("eyedropper"),
            QStringLiteral(
                "Pick a colour from anywhere on the screen and copy its code, like #5B8CFF"),
            m_host.pickColor, m_home);
        // Without a picker callback the button still exists, so a layout can place it, but it
        // starts disabled.
        m_pickColor->setEnabled(bool(m_host.pickColor));
    }
    return m_pickColor;
}

// The tick marks are a snapshot taken while the menu is built. The actions capture `this`, so the
// controls must outlive the menu.
std::unique_ptr<QMenu> CommentLookControls::paperMenu()
{
    auto menu = std::make_unique<QMenu>();
    QMenu* borders = menu->addMenu(QStringLiteral("Mark Border"));
    const QString border = MarkStyle::borderName();
    for (const MarkStyle::Choice& choice : MarkStyle::borders()) {
        QAction* item = borders->addAction(choice.name);
        item->setCheckable(true);
        item->setChecked(choice.name == border);
        // The action runs long after the loop has moved on, so it keeps its own copy of the name.
        const QString name = choice.name;
        MenuAction::attach(item, [this, name] {
            MarkStyle::setBorderName(name);
            changed(&Host::styleChanged);
        });
    }
    menu->addSeparator();
    const bool sticky = NoteLook::current() == NoteLook::sticky;
    // A missing callback counts as no selection. The answer changes only the wording of the
    // heading; the rows below pass the same index either way.
    const bool selected = m_host.hasSelectedBox && m_host.hasSelectedBox();
    QAction* heading = menu->addAction(!sticky
            ? QStringLiteral("Paper colours are for sticky notes")
            : (selected ? QStringLiteral("Paper colour for this sticky note")
                        : QStringLiteral("Paper colour for new sticky notes")));
    // Disabled, the action works as a caption that can be read but not chosen.
    heading->setEnabled(false);
    if (sticky) {
        const int current = NotePaper::current();
        for (int i = 0; i < NotePaper::count; ++i) {
            const NotePaper::Paper& paper = NotePaper::colors()[size_t(i)];
            QAction* item = menu->addAction(QIcon(HighlightPalette::dot(paper.bottom)), paper.name);
            item->setData(i);
            item->setCheckable(true);
            item->setChecked(i == current);
            // Unlike a border, the paper is not stored here: the Host gets the index and has to
            // apply it.
            MenuAction::attach(item, [this, i] {
                if (m_host.paperChosen)
                    m_host.paperChosen(i);
            });
        }
    }
    return menu;
}

// Each row is drawn in the font that `font` returns for its name, or in the menu's own font when
// it returns none. Choosing a row runs `apply` first and styleChanged second, so the editor
// redraws with the new setting. Every action holds a copy of `apply`, because the caller's
// function object is gone by the time a row is clicked.
std::unique_ptr<QMenu> CommentLookControls::choices(const QStringList& names,
    const QString& current, const std::function<std::optional<QFont>(const QString&)>& font,
    const std::function<void(const QString&)>& apply)
{
    auto menu = std::make_unique<QMenu>();
    for (const QString& name : names) {
        QAction* item = menu->addAction(name);
        item->setCheckable(true);
        item->setChecked(name == current);
        if (const std::optional<QFont> shown = font(name))
            item->setFont(*shown);
        MenuAction::attach(item, [this, apply, name] {
            apply(name);
            changed(&Host::styleChanged);
        });
    }
    return menu;
}

std::unique_ptr<QMenu> CommentLookControls::fontMenu()
{
    return choices(
        MarkStyle::fonts(), MarkStyle::fontName(),
        [](const QString& name) -> std::optional<QFont> {
            return MarkStyle::font(14, QFont::Medium, name);
        },
        [](const QString& name) { MarkStyle::setFontName(name); });
}

// Squeezes the scale so that rows differ in size but all stay readable: a scale of 1.7 gives 6 +
// 10 = 16 points, a scale of 1 about 13.5. A name that is not in the list counts as scale 1.
qreal CommentLookControls::sizeMenuPointSize(const QString& name)
{
    qreal scale = 1;
    for (const MarkStyle::Choice& choice : MarkStyle::sizes()) {
        if (choice.name == name)
            scale = choice.scale;
    }
    return 6 * scale / 1.7 + 10;
}

std::unique_ptr<QMenu> CommentLookControls::sizeMenu()
{
    QStringList names;
    for (const MarkStyle::Choice& choice : MarkStyle::sizes())
        names << choice.name;
    return choices(
        names, MarkStyle::sizeName(),
        [](const QString& name) -> std::optional<QFont> {
            return OMType::system(sizeMenuPointSize(name));
        },
        [](const QString& name) { MarkStyle::setSizeName(name); });
}

void CommentLookControls::popUp(std::unique_ptr<QMenu> menu, QWidget* under)
{
    // popup() returns while the menu is still open, so a unique_ptr would destroy it at the end of
    // this function. Ownership passes to the menu itself, which deletes itself on closing.
    QMenu* shown = menu.release();
    shown->setAttribute(Qt::WA_DeleteOnClose);
    shown->popup(under->mapToGlobal(QPoint(0, under->height() + 4)));
}

void CommentLookControls::choosePaper()
{
    popUp(paperMenu(), paperButton());
}

void CommentLookControls::chooseFont()
{
    popUp(fontMenu(), fontButton());
}

void CommentLookControls::chooseSize()
{
    popUp(sizeMenu(), sizeButton());
}

// The ring is a 16-wide disc with a 13-wide disc of the colour on top, inset by 1.5 on each side,
// which leaves a 1.5-wide rim. The chevron starts at x 20, clear of the ring's right edge at 17.
void CommentLookControls::paintSwatch(
    QPainter& painter, const QColor& color, const QWidget* appearanceOf)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const auto resolve = [appearanceOf](const OMColor& token) {
        return appearanceOf ? token.resolve(appearanceOf) : token.resolve();
    };
    painter.setBrush(resolve(OM::line2()));
    painter.drawEllipse(QRectF(1, 0, 16, 16));
    painter.setBrush(color);
    painter.drawEllipse(QRectF(2.5, 1.5, 13, 13));
    kit::drawSymbol(painter, QRectF(20, 3.5, 9, 9), QStringLiteral("chevron.down"), 9,
        OMType::Weight::semibold, resolve(OM::text2()));
    painter.restore();
}

QPixmap CommentLookControls::swatch(std::optional<QColor> color, qreal devicePixelRatio)
{
    // The pixmap is sized in device pixels, 60 by 32 at a ratio of 2. Setting the ratio before the
    // painter opens lets paintSwatch keep its 30 by 16 coordinates. A new pixmap's contents are
    // undefined, hence the transparent fill.
    QPixmap pixmap(QSize(int(30 * devicePixelRatio), int(16 * devicePixelRatio)));
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintSwatch(painter, color.value_or(HighlightPalette::current()), nullptr);
    return pixmap;
}

} // namespace ombrel

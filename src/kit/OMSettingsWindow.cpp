/*
 * Builds a settings window with a sidebar of entries beside one scrolling page. An entry's press
 * calls back into show(id), which records and stores the page, updates the selected entry, empties
 * the stack and fills it again from the page's make function. Page views are therefore created
 * anew on each visit, while the title and help labels are kept and reused. The constructor reads
 * the stored page and goes through the same show, and present brings the window to the front.
 */
#include "kit/OMSettingsWindow.h"

#include "room/OMRoom.h"
#include "kit/KitSurface.h"
#include "kit/OMDivider.h"
#include "kit/OMLabel.h"
#include "kit/OMMetrics.h"
#include "kit/OMSymbolView.h"
#include "kit/OMTintedView.h"
#include "kit/OMType.h"
#include "kit/OMWindow.h"
#include "platform/Defaults.h"

#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

namespace ombrel {

namespace OMSettingsWindowParts {

// A sidebar entry as assistive technology sees it: a page tab that says whether it is the page
// shown, and that can be pressed.
class SidebarItemAccessible : public QAccessibleWidget {
public:
    explicit SidebarItemAccessible(OMSettingsSidebarItem* item)
        : QAccessibleWidget(item, QAccessible::PageTab)
    {
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        // Read from the entry on each query, so there is no second copy of the selection to keep
        // in step.
        state.selected = item()->isSelected();
        return state;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override
    {
        // Takes the same path as a click or a key press.
        if (name == pressAction())
            item()->press();
    }

private:
    OMSettingsSidebarItem* item() const { return static_cast<OMSettingsSidebarItem*>(widget()); }
};

QAccessibleInterface* sidebarItemAccessible(const QString& key, QObject* object)
{
    // Qt passes class names here for many kinds of object. Returning null leaves the others to the
    // remaining factories, and the name check is what makes the static cast below valid.
    if (key != QLatin1String("ombrel::OMSettingsSidebarItem"))
        return nullptr;
    return new SidebarItemAccessible(static_cast<OMSettingsSidebarItem*>(object));
}

} // namespace OMSettingsWindowParts

// ---- sidebar item -------------------------------------------------------------------------

OMSettingsSidebarItem::OMSettingsSidebarItem(
    const QString& title, const QString& symbol, std::function<void()> pressed, QWidget* parent)
    : QWidget(parent)
    , m_pressed(std::move(pressed))
{
    // Installed once, with the first entry, however many entries are built.
    static const bool accessible = [] {
        QAccessible::installFactory(OMSettingsWindowParts::sidebarItemAccessible);
        return true;
    }();
    Q_UNUSED(accessible);

    m_icon = new OMSymbolView(symbol, 15, OMType::Weight::medium, OM::text2(), QSize(18, 18), this);
    m_label = new OMLabel(title, OMType::body(), OM::text(), 1, std::nullopt, this);
    m_label->setWordWrap(false);
    // Mouse events pass through the label to the entry, which handles the press and the release
    // itself.
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(8);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    row->addWidget(m_label, 1, Qt::AlignVCenter);
    setFixedHeight(32);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setAccessibleName(title);
    kit::repaintOnAppearanceChange(this, [this] { paint(); });
    paint();
}

void OMSettingsSidebarItem::setSelected(bool selected)
{
    // Compared before the assignment, since show calls this for every entry and those that keep
    // their state should announce nothing.
    const bool changed = m_selected != selected;
    m_selected = selected;
    paint();
    if (changed && QAccessible::isActive()) {
        QAccessible::State state;
        // In a state change event this marks which flag changed, not its new value; the reader
        // then asks the interface's state() for that.
        state.selected = true;
        QAccessibleStateChangeEvent event(this, state);
        QAccessible::updateAccessibility(&event);
    }
}

void OMSettingsSidebarItem::press()
{
    if (m_pressed)
        m_pressed();
}

void OMSettingsSidebarItem::paint()
{
    // Label and icon keep their own colours and font, so these are pushed here, while the
    // background is worked out in paintEvent.
    m_label->setColor(m_selected ? OM::accentText() : OM::text());
    m_label->setFont(m_selected ? OMType::bodyStrong() : OMType::body());
    m_icon->setTint(m_selected ? OM::accentText() : OM::text2());
    update();
}

void OMSettingsSidebarItem::paintEvent(QPaintEvent*)
{
    // Selection wins over hovering, so the chosen entry keeps its accent fill under the pointer.
    KitSurface surface;
    surface.radius = 10;
    if (m_selected)
        surface.fill = OM::accentSoft();
    else if (m_hovering)
        surface.fill = OM::hover();
    QPainter painter(this);
    surface.paint(painter, rect(), this);
    if (hasFocus() && m_keyFocus) {
        KitSurface ring;
        ring.radius = 10;
        ring.border = OM::accent();
        ring.borderWidth = 1.5;
        ring.paint(painter, rect(), this);
    }
}

void OMSettingsSidebarItem::focusInEvent(QFocusEvent* event)
{
    // The ring shows where the keyboard went, not where a window opened or a click landed.
    m_keyFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QWidget::focusInEvent(event);
    update();
}

void OMSettingsSidebarItem::focusOutEvent(QFocusEvent* event)
{
    m_keyFocus = false;
    QWidget::focusOutEvent(event);
    update();
}

void OMSettingsSidebarItem::enterEvent(QEnterEvent*)
{
    m_hovering = true;
    update();
}

void OMSettingsSidebarItem::leaveEvent(QEvent*)
{
    m_hovering = false;
    update();
}

void OMSettingsSidebarItem::mousePressEvent(QMouseEvent* event)
{
    // Accepting the press makes this entry receive the matching release; the default handler would
    // ignore it and pass it to the parent.
    event->accept();
}

void OMSettingsSidebarItem::mouseReleaseEvent(QMouseEvent* event)
{
    // A press that ends outside the entry chooses nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        press();
}

void OMSettingsSidebarItem::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return
        || event->key() == Qt::Key_Enter) {
        press();
        return;
    }
    // Other keys go to the base class, which leaves them for the parent.
    QWidget::keyPressEvent(event);
}

// ---- page stack ---------------------------------------------------------------------------

OMFlippedStack::OMFlippedStack(QWidget* parent)
    : QWidget(parent)
{
    m_stack = new QVBoxLayout(this);
    m_stack->setAlignment(Qt::AlignTop);
    m_stack->setContentsMargins(32, 32, 32, 32);
    // Spacing is added item by item: the help sits closer to the title than views do.
    m_stack->setSpacing(0);
}

void OMFlippedStack::clear(const std::vector<QWidget*>& keep)
{
    // takeAt hands over ownership of the layout item, not of its widget, so the two are dealt with
    // separately. Spacing items have no widget and are just deleted.
    while (QLayoutItem* item = m_stack->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Kept widgets are hidden too, so whoever puts one back must also show it.
            widget->hide();
            if (std::find(keep.begin(), keep.end(), widget) == keep.end()) {
                widget->setParent(nullptr);
                // Deletion waits for the event loop, so a view whose own handler caused the page
                // change still exists when that handler returns.
                widget->deleteLater();
            }
        }
        delete item;
    }
}

// ---- window -------------------------------------------------------------------------------

OMSettingsWindow::OMSettingsWindow(const QString& appName, const std::optional<QString>& own,
    std::vector<OMSettingsPage> pages, Defaults* defaults)
    : QWidget(nullptr, Qt::Window)
    , m_pages(std::move(pages))
    , m_own(own)
    , m_defaults(defaults ? defaults : &Defaults::standard())
{
    // Both labels start without a parent because the page that will hold them is created further
    // down.
    m_pageTitle = new OMLabel(QString(), OMType::page(), OM::text(), 0, pageWidth);
    m_pageHelp = new OMLabel(QString(), OMType::body(), OM::text2(), 0, pageWidth);

    const QString remembered = m_defaults->string(rememberKey);
    // Needs at least one page, as front() on an empty vector is undefined. The first page is the
    // fallback when the stored id is empty or matches no page.
    m_current = m_pages.front().id;
    for (const OMSettingsPage& page : m_pages)
        if (page.id == remembered)
            m_current = remembered;

    setWindowTitle(QCoreApplication::translate("family", "%1 Settings").arg(appName));
    resize(size);
    setMinimumSize(minSize);
    OMWindow::style(this);

    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* sidebar = new OMTintedView(OM::sunken(), 0);
    sidebar->setFixedWidth(int(OMLayout::sidebarWidth));
    auto* list = new QVBoxLayout(sidebar);
    list->setContentsMargins(12, 16, 12, 12);
    list->setSpacing(2);
    list->setAlignment(Qt::AlignTop);
    sidebar->setAccessibleName(QCoreApplication::translate("family", "Settings pages"));
    QPointer<OMSettingsWindow> self(this);
    for (const OMSettingsPage& page : m_pages) {
        const QString id = page.id;
        // The id is copied into the callback, and the window is held through a QPointer so that a
        // press after its destruction does nothing.
        auto* item = new OMSettingsSidebarItem(page.title, page.symbol, [self, id] {
            if (self)
                self->show(id);
        });
        m_items[page.id] = item;
        list->addWidget(item);
    }
    root->addWidget(sidebar);
    root->addWidget(new OMDivider(true));

    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The page takes the viewport's width, so its texts wrap to the window instead of needing a
    // horizontal scroll bar.
    m_scroll->setWidgetResizable(true);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_page = new OMFlippedStack;
    m_page->setAutoFillBackground(false);
    m_scroll->setWidget(m_page);
    root->addWidget(m_scroll, 1);

    m_pageTitle->setParent(m_page);
    m_pageHelp->setParent(m_page);

    // Comes after the sidebar, scroll area and stack are built, because show uses all three.
    show(m_current);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    OMRoom::keep(this, m_own);
}

OMSettingsSidebarItem* OMSettingsWindow::item(const QString& id) const
{
    const auto found = m_items.find(id);
    return found == m_items.end() ? nullptr : found->second;
}

void OMSettingsWindow::show(const QString& id)
{
    const auto page = std::find_if(
        m_pages.begin(), m_pages.end(), [&](const OMSettingsPage& p) { return p.id == id; });
    // An unknown id changes nothing: the current page, the stored value and the views stay as they
    // are.
    if (page == m_pages.end())
        return;
    m_current = id;
    m_defaults->set(rememberKey, id);
    // Each entry is told its state, so at most the one with this id ends up selected.
    for (auto& [pageID, item] : m_items)
        item->setSelected(pageID == id);

    // The two labels must be named here, or they would be deleted with the old page's views while
    // the window still points to them.
    m_page->clear({m_pageTitle, m_pageHelp});
    QVBoxLayout* stack = m_page->stack();
    m_pageTitle->setText(page->title);
    m_pageTitle->show();
    stack->addWidget(m_pageTitle);
    // The text is cleared when a page has no help, so the hidden label does not hold the previous
    // page's words.
    m_pageHelp->setText(page->help.value_or(QString()));
    if (page->help) {
        stack->addSpacing(4);
        m_pageHelp->show();
        stack->addWidget(m_pageHelp);
    }
    if (page->make) {
        for (QWidget* view : page->make()) {
            view->setParent(m_page);
            view->setMaximumWidth(pageWidth);
            // Setting a parent hides a widget, so each view has to be shown explicitly.
            view->show();
            // The gap goes before each view, which sets the first one off from the title or help
            // and leaves none after the last.
            stack->addSpacing(24);
            stack->addWidget(view);
        }
    }
    // The scroll area is shared by the pages, so a new page would otherwise open at the old one's
    // scroll position.
    m_scroll->verticalScrollBar()->setValue(0);
    m_page->setAccessibleName(page->title);
}

void OMSettingsWindow::present(const std::optional<QString>& page)
{
    if (page)
        show(*page);
    // Qualified because show(id) in this class hides the base class's show().
    QWidget::show();
    raise();
    activateWindow();
}

} // namespace ombrel

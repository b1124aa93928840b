/*
 * Shows tooltips in a panel of its own while the application or the window is not active, and
 * leaves them to Qt otherwise. watchWindows() puts a filter on the application that runs install()
 * on windows as they show, activate or resize, and install() gives each view with a tip a watcher.
 * Watchers report the pointer to HoverTips::pointing(), which waits and then has the panel place
 * itself by the view. One panel and one pending wait are shared by all views, so a new report
 * cancels the wait before it.
 */
#include "kit/HoverTips.h"

#include "kit/KitSurface.h"
#include "kit/OMGlassView.h"
#include "kit/OMMetrics.h"
#include "kit/OMMotion.h"
#include "kit/OMSegmented.h"
#include "kit/OMType.h"
#include "platform/WindowPolicy.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QLabel>
#include <QScreen>
#include <QTabBar>
#include <QVBoxLayout>

#include <cmath>

namespace ombrel {

namespace {

// isWatched() finds a view's watcher by this object name among its direct children.
const char* const kWatcherName = "om.tipWatcher";

// Controls whose tip depends on the segment under the pointer.
bool isSegmented(const QObject* view)
{
    return qobject_cast<const QTabBar*>(view) || qobject_cast<const OMSegmented*>(view);
}

// Watches one view for the pointer; the view owns it.
class TipWatcher : public QObject {
public:
    explicit TipWatcher(QWidget* view)
        : QObject(view)
        , m_view(view)
    {
        setObjectName(QString::fromLatin1(kWatcherName));
        view->installEventFilter(this);
        if (isSegmented(view))
            view->setAttribute(Qt::WA_Hover, true);
        // A kit segmented control's segments are its parts: the pointer moving onto one is the
        // pointer moving along the control.
        if (auto* control = qobject_cast<OMSegmented*>(view)) {
            for (QWidget* segment : control->buttons()) {
                segment->setAttribute(Qt::WA_Hover, true);
                segment->installEventFilter(this);
            }
        }
    }

protected:
    // Swallows nothing but ToolTip events, which keeps Qt's own tip away; everything else goes on
    // to the view.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!m_view)
            return false;
        if (watched != m_view) {
            auto* segment = qobject_cast<QWidget*>(watched);
            if (segment && segment->parentWidget() == m_view
                && (event->type() == QEvent::Enter || event->type() == QEvent::HoverMove)) {
                const QPointF at = event->type() == QEvent::Enter
                    ? static_cast<QEnterEvent*>(event)->position()
                    : static_cast<QHoverEvent*>(event)->position();
                // The point is turned into the control's coordinates, which words() expects: 5
                // into a segment that starts at 80 is 85.
                HoverTips::pointing(m_view, segment->mapTo(m_view.data(), at));
            }
            if (segment && event->type() == QEvent::ToolTip && !HoverTips::systemWillShow(segment))
                return true;
            return false;
        }
        switch (event->type()) {
        case QEvent::Enter:
            HoverTips::pointing(m_view, static_cast<QEnterEvent*>(event)->position());
            break;
        case QEvent::HoverMove:
            // Only segmented controls change their tip as the pointer moves along them.
            if (isSegmented(m_view))
                HoverTips::pointing(m_view, static_cast<QHoverEvent*>(event)->position());
            break;
        case QEvent::Leave:
            HoverTips::hide();
            break;
        case QEvent::ToolTip:
            // When the desktop would show a tip, it shows this one; otherwise ours does.
            if (!HoverTips::systemWillShow(m_view) || HoverTips::heldBack(m_view))
                return true;
            break;
        default:
            break;
        }
        return false;
    }

private:
    QPointer<QWidget> m_view;
};

// Stands for the wait in progress. cancelShow() deletes it to call the wait off, and the guarded
// pointer then reads as null.
QPointer<QObject> g_showWork;
// Null until panel() is first called; hide() and the filters check it so that they don't create a
// panel just to hide it.
TipPanel* g_panel = nullptr;

// The views whose tips are held back, and when.
QHash<const QWidget*, std::function<bool()>>& quietRules()
{
    static QHash<const QWidget*, std::function<bool()>> rules;
    return rules;
}

class WindowWatcher : public QObject {
protected:
    // Repeating install() on activation and resize picks up controls and tooltips added after the
    // window was shown; views already watched are skipped. The tip panel is left out, so it gets
    // no watchers itself.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if ((type == QEvent::Show || type == QEvent::WindowActivate || type == QEvent::Resize)
            && watched->isWidgetType()) {
            auto* window = static_cast<QWidget*>(watched);
            if (window->isWindow() && !qobject_cast<TipPanel*>(window)
                && (window->isVisible() || type == QEvent::Show))
                HoverTips::install(window);
        }
        // A window that goes away takes its tip along: no Leave comes from a hidden window.
        if (type == QEvent::Hide && watched->isWidgetType() && g_panel && g_panel->isVisible()) {
            auto* window = static_cast<QWidget*>(watched);
            const QWidget* owner = g_panel->owner();
            // A tip that belongs to another window stays. The panel's own hiding is excluded, or
            // hide() would be called again from within itself.
            if (window->isWindow() && window != g_panel && (!owner || owner->window() == window))
                HoverTips::hide();
        }
        return false;
    }
};

void cancelShow()
{
    delete g_showWork.data();
    g_showWork = nullptr;
}

} // namespace

TipPanel::TipPanel()
    : QWidget(nullptr,
        Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
            | Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput)
    , m_glass(new OMGlassView(OMRadius::control, false))
    , m_label(new QLabel)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // g_panel is kept for reuse, so closing must not delete the panel behind it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFocusPolicy(Qt::NoFocus);
    WindowPolicy::apply(this, {level, true, true, true});
    kit::makeGlassWindow(this);
    resize(200, 30);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_glass);
    auto* inner = new QVBoxLayout(m_glass);
    inner->setContentsMargins(10, 6, 10, 6);
    inner->addWidget(m_label);
    m_label->setFont(OMType::label());
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    kit::setTextColor(m_label, OM::text());
}

QString TipPanel::text() const
{
    return m_label->text();
}

QSizeF TipPanel::fittingSize(const QString& text)
{
    const QFontMetricsF metrics(OMType::label());
    // The height is only a bound that no tip reaches; the width is what makes the text wrap.
    // Rounding up keeps a fraction of a pixel from cutting the text.
    const QRectF bounds
        = metrics.boundingRect(QRectF(0, 0, maxTextWidth, 100000), Qt::TextWordWrap, text);
    return QSizeF(std::ceil(bounds.width()), std::ceil(bounds.height()));
}

QSizeF TipPanel::panelSize(const QSizeF& fitting)
{
    // The 20 and 12 are the inner layout's margins, 10 on each side and 6 above and below, and
    // have to change with them. A text of 120 x 15, if within maxTextWidth, gives a panel of 140 x
    // 27.
    return QSizeF(std::min(fitting.width(), maxTextWidth) + 20, fitting.height() + 12);
}

QRectF TipPanel::frameFor(const QSizeF& size, const QRectF& view, const QRectF& visible)
{
    const qreal w = size.width();
    const qreal h = size.height();
    qreal x = view.center().x() - w / 2;
    // Under the view; above it when the screen ends first.
    qreal y = view.bottom() + 6;
    // For a 140 x 27 panel and a view 80 x 24 at 100, 200, x is 70 and y is 230. If the screen
    // ends at 250, the bottom at 257 is too low and y becomes 200 - 27 - 6 = 167.
    if (y + h > visible.bottom())
        y = view.top() - h - 6;
    // Keeps 4 pixels to the screen's edges. The right and bottom limits are applied last, so they
    // win when the panel is larger than the screen.
    x = std::min(std::max(x, visible.left() + 4), visible.right() - w - 4);
    y = std::min(std::max(y, visible.top() + 4), visible.bottom() - h - 4);
    return QRectF(x, y, w, h);
}

void TipPanel::say(const QString& text, QWidget* view)
{
    // A window without a native handle has not been put on screen yet, so there is nothing to
    // place a tip by.
    if (!view || !view->window() || !view->window()->windowHandle())
        return;
    m_label->setText(text);
    const QSizeF size = panelSize(fittingSize(text));
    const QRectF viewRect(view->mapToGlobal(QPointF(0, 0)), QSizeF(view->size()));
    QScreen* screen = view->window()->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen && !QGuiApplication::screens().isEmpty())
        screen = QGuiApplication::screens().first();
    // With no screen at all the view's own rectangle serves as the limits.
    const QRectF visible = screen ? QRectF(screen->availableGeometry()) : viewRect;
    const QRectF frame = frameFor(size, viewRect, visible);
    setGeometry(frame.toAlignedRect().topLeft().x(), frame.toAlignedRect().topLeft().y(),
        int(std::ceil(size.width())), int(std::ceil(size.height())));
    show();
    WindowPolicy::raise(this);
}

namespace HoverTips {

std::function<bool()> applicationIsActive
    = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };

TipPanel* panel()
{
    if (!g_panel)
        g_panel = new TipPanel;
    return g_panel;
}

bool isWatched(const QWidget* view)
{
    return view
        && view->findChild<QObject*>(QString::fromLatin1(kWatcherName), Qt::FindDirectChildrenOnly);
}

void install(QWidget* view)
{
    if (!view)
        return;
    const bool wantsTip = !view->toolTip().isEmpty() || isSegmented(view);
    // Without this check each activation or resize of the window would add another watcher to the
    // view.
    if (wantsTip && !isWatched(view))
        new TipWatcher(view);
    // The segments of a kit segmented control are watched through the control.
    if (qobject_cast<OMSegmented*>(view))
        return;
    for (QObject* child : view->children()) {
        // Child windows are skipped because they send their own Show event to the window filter.
        if (child->isWidgetType() && !static_cast<QWidget*>(child)->isWindow())
            install(static_cast<QWidget*>(child));
    }
}

void watchWindows()
{
    static WindowWatcher* watcher = nullptr;
    // Before the application object exists this does nothing and can be called again later.
    if (watcher || !qApp)
        return;
    watcher = new WindowWatcher;
    watcher->setParent(qApp);
    qApp->installEventFilter(watcher);
}

// Finds the segment by adding up widths, a width of zero or less counting as an even share. With
// widths 50, 0, 70 and bounds 180 the share is 60, so x = 55 passes the first sum of 50, falls
// below 110 and gives index 1. A point past the end gives the last segment, an empty list -1.
int segmentAt(const QList<qreal>& widths, qreal boundsWidth, qreal x)
{
    if (widths.isEmpty())
        return -1;
    const qreal fallback = boundsWidth / widths.size();
    qreal total = 0;
    for (int i = 0; i < widths.size(); ++i) {
        total += widths[i] > 0 ? widths[i] : fallback;
        if (total > x)
            return i;
    }
    return int(widths.size()) - 1;
}

std::optional<QString> words(const QWidget* view, const QPointF& point)
{
    if (!view)
        return std::nullopt;
    if (const auto* control = qobject_cast<const OMSegmented*>(view);
        control && !control->buttons().isEmpty()) {
        // Each segment reaches from the end of the one before it to its own right edge.
        QList<qreal> widths;
        qreal start = 0;
        for (const QWidget* segment : control->buttons()) {
            // QRect::right() is the last pixel inside, hence the 1. Segments 50 wide at 2 and 54
            // end at 52 and 104, so the gap between them belongs to the second.
            const qreal end = segment->geometry().right() + 1;
            // At least 1, as segmentAt() would replace a zero width by an even share and shift the
            // segments after it.
            widths.append(std::max<qreal>(1, end - start));
            start = end;
        }
        const int index = segmentAt(widths, control->width(), point.x());
        const QString own = control->buttons().at(index)->toolTip();
        if (!own.isEmpty())
            return own;
        if (!control->toolTip().isEmpty())
            return control->toolTip();
        return std::nullopt;
    }
    if (const auto* tabs = qobject_cast<const QTabBar*>(view); tabs && tabs->count() > 0) {
        QList<qreal> widths;
        for (int i = 0; i < tabs->count(); ++i)
            widths.append(tabs->tabRect(i).width());
        const int index = segmentAt(widths, tabs->width(), point.x());
        const QString own = tabs->tabToolTip(index);
        if (!own.isEmpty())
            return own;
        if (!tabs->toolTip().isEmpty())
            return tabs->toolTip();
        return std::nullopt;
    }
    if (!view->toolTip().isEmpty())
        return view->toolTip();
    return std::nullopt;
}

bool systemWillShow(const QWidget* view)
{
    return view && applicationIsActive() && view->window()->isActiveWindow();
}

bool isShowPending()
{
    return !g_showWork.isNull();
}

void hide()
{
    cancelShow();
    if (g_panel) {
        // Without an owner the next pointing() starts a new wait instead of updating the panel in
        // place.
        g_panel->setOwner(nullptr);
        g_panel->hide();
    }
}

void holdBack(QWidget* view, std::function<bool()> quiet)
{
    if (!view)
        return;
    // Connects once per view, however often its rule is replaced. The rules are keyed by address,
    // so an entry left behind could hold back a later view created at the same place.
    if (!quietRules().contains(view))
        QObject::connect(view, &QObject::destroyed, [view] { quietRules().remove(view); });
    quietRules().insert(view, std::move(quiet));
}

bool heldBack(const QWidget* view)
{
    const auto rule = quietRules().constFind(view);
    // The rule is asked afresh each time; an empty function holds nothing back.
    return rule != quietRules().constEnd() && *rule && (*rule)();
}

void pointing(QWidget* view, const QPointF& point)
{
    // Comes before every check, so the wait starts over with each move along a segmented control
    // and a tip cannot appear for a place the pointer has left.
    cancelShow();
    if (!view)
        return;
    if (systemWillShow(view) || heldBack(view)) {
        hide();
        return;
    }
    const std::optional<QString> text = words(view, point);
    if (!view->window()->isVisible() || !text) {
        hide();
        return;
    }
    if (g_panel && g_panel->isVisible() && g_panel->owner() == view) {
        // The tip follows the pointer along a tab bar without a new wait.
        g_panel->say(*text, view);
        return;
    }
    auto* work = new QObject;
    g_showWork = work;
    // The view may be destroyed during the wait, so it is held by a guarded pointer.
    QPointer<QWidget> target(view);
    const QString tip = *text;
    OMMotion::clock().after(showDelay, work, [work, target, tip] {
        if (g_showWork == work)
            g_showWork = nullptr;
        // Deleted later because this call is still running on its behalf.
        work->deleteLater();
        // Things may have changed during the wait: the view can be gone, its window hidden or its
        // tip held back by now. The words are those found when the wait began.
        if (!target || !target->window()->isVisible() || heldBack(target))
            return;
        // The owner is what lets later moves over the same view update the tip at once and lets
        // its window's hiding take the tip away.
        panel()->setOwner(target);
        panel()->say(tip, target);
    });
}

} // namespace HoverTips

} // namespace ombrel

#include "kit/Toast.h"

#include "kit/KitSurface.h"
#include "kit/OMMotion.h"
#include "kit/OMToastCard.h"
#include "platform/WindowPolicy.h"

#include <QGuiApplication>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QTextBoundaryFinder>
#include <QWidget>

#include <algorithm>

namespace ombrel {

namespace {

struct ToastState {
    QPointer<QWidget> panel;
    // The pending hide, by number: 0 when none. A cancelled hide keeps its delayed step, which
    // then finds its number gone and does nothing.
    quint64 hideWork = 0;
    quint64 lastWork = 0;
};

ToastState& state()
{
    static ToastState s;
    return s;
}

int characterCount(const QString& text)
{
    int count = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

void cancelHide()
{
    state().hideWork = 0;
}

void orderOut(QWidget* panel)
{
    if (!panel)
        return;
    panel->hide();
    emit Toast::events().hidden(panel);
    panel->deleteLater();
}

} // namespace

Toast& Toast::events()
{
    static Toast* notifier = new Toast;
    return *notifier;
}

QWidget* Toast::panel()
{
    return state().panel;
}

bool Toast::isHidePending()
{
    return state().hideWork != 0;
}

double Toast::seconds(const QString& text, bool longer)
{
    double s = characterCount(text) / 18.0;
    if (s < 1.8)
        s = 1.8;
    if (longer)
        s *= 1.6;
    return s;
}

const OMColor& Toast::tone(const QString& symbol)
{
    return symbol.contains(QLatin1String("exclamation")) ? OM::warn() : OM::ok();
}

QRect Toast::frame(const QRect& area, bool overWindow)
{
    const int width = std::clamp(area.width(), 420, 1100);
    const int height = 96;
    const int x = area.x() + area.width() / 2 - width / 2;
    // Qt's y grows downward: the panel's bottom sits 50 (window) or 70 (screen) px above the
    // area's bottom.
    const int bottom = area.y() + area.height() - (overWindow ? 50 : 70);
    return {x, bottom - height, width, height};
}

void Toast::show(const QString& text, const QString& symbol, QWidget* over, bool longer)
{
    ToastState& s = state();
    cancelHide();
    if (s.panel) {
        orderOut(s.panel);
        s.panel = nullptr;
    }

    QRect area;
    if (over && over->isWindow())
        area = over->frameGeometry();
    else if (over) // a panel inside a window: over the panel, where the user looks
        area = QRect(over->mapToGlobal(QPoint(0, 0)), over->size());
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();

    // Click-through, never taking focus, on every desktop, one level above the window it is
    // over (which may itself float) and never below the floating level.
    auto* panel = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    const int level = over
        ? std::max(WindowPolicy::options(over->window()).level, int(WindowPolicy::floating)) + 1
        : WindowPolicy::floating + 1;
    WindowPolicy::apply(panel, {level, true, true, true});
    panel->setObjectName(QStringLiteral("om.toastPanel"));
    panel->setAttribute(Qt::WA_ShowWithoutActivating);
    panel->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (over)
        OM::forceAppearance(panel, OM::isDark(over));
    panel->setGeometry(frame(area, over != nullptr));

    const double stay = seconds(text, longer);
    OMToast::show(text, symbol, tone(symbol), panel, stay);
    // Without a compositor the panel is cut to the card, so nothing but the card is painted.
    kit::makeGlassWindow(panel, [panel] { return OMToast::cardShape(panel); });
    panel->show();
    WindowPolicy::raise(panel);
    s.panel = panel;
    emit events().shown(panel);

    const quint64 work = ++s.lastWork;
    s.hideWork = work;
    QPointer<QWidget> held(panel);
    OMMotion::clock().after(stay + OMMotion::fadeOut + 0.1, panel, [held, work] {
        ToastState& st = state();
        if (st.hideWork != work)
            return;
        st.hideWork = 0;
        if (!held)
            return;
        if (st.panel == held)
            st.panel = nullptr;
        orderOut(held);
    });
}

void Toast::warn(const QString& text, QWidget* over)
{
    show(text, warningSymbol, over, true);
}

void Toast::hideNow()
{
    ToastState& s = state();
    cancelHide();
    if (s.panel) {
        QWidget* panel = s.panel;
        s.panel = nullptr;
        orderOut(panel);
    }
}

} // namespace ombrel

#pragma once

#include "platform/WindowPolicy.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace ombrel {

class OMGlassView;

// The one small glass panel that shows the application's own tooltips. It never takes focus or
// clicks and floats above every other window of the application.
class TipPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int level = 103;
    // The widest the text is laid out.
    static constexpr qreal maxTextWidth = 280;

    TipPanel();

    // The view whose tip is on screen, or none.
    QWidget* owner() const { return m_owner; }
    void setOwner(QWidget* owner) { m_owner = owner; }
    QString text() const;

    // Shows `text` next to `view`: centred under it, above it when there is no room below,
    // always 4 px inside the screen's available area. Does not set owner().
    void say(const QString& text, QWidget* view);

    // The panel's size for a text whose fitting size (at most maxTextWidth wide) is `fitting`.
    static QSizeF panelSize(const QSizeF& fitting);
    // Where a panel of `size` goes for a view at `view` on a screen whose available area is
    // `visible` (global coordinates, y down).
    static QRectF frameFor(const QSizeF& size, const QRectF& view, const QRectF& visible);
    // The fitting size of a tip text in the panel's font.
    static QSizeF fittingSize(const QString& text);

private:
    QPointer<QWidget> m_owner;
    OMGlassView* m_glass;
    QLabel* m_label;
};

// The application's own tooltips for the moments the desktop shows none: when the application
// is not active or the view's window is not the active one (floating panels never are). After
// the pointer rests on a view with a tooltip for 0.55 s, the same text shows in the TipPanel.
// While the system shows tips itself, this stays away, so two tips never show together.
// Segmented controls (the kit's, and tab bars) get a tip per segment.
namespace HoverTips {

inline constexpr double showDelay = 0.55;

// Gives every view of the tree that has a tooltip (or is a segmented control) a watcher, once
// each.
void install(QWidget* view);
// Installs tips again whenever a window is shown, becomes active or is resized. Once per run.
void watchWindows();
// The tip for a point of the view (view coordinates): the segment's own tip, else the view's.
std::optional<QString> words(const QWidget* view, const QPointF& point);
// True when the desktop shows the view's tooltip itself: the application is active and the
// view's window is the active window.
bool systemWillShow(const QWidget* view);
// The pointer is at `point` of the view.
void pointing(QWidget* view, const QPointF& point);
// Cancels a pending show, clears the panel's owner and hides the panel.
void hide();
// While `quiet` answers true, the view shows no tip, neither ours nor the desktop's (a button
// whose tip would cover the very panel it opened). Replaces an earlier rule of the view.
void holdBack(QWidget* view, std::function<bool()> quiet);
// Whether the view's tip is held back now.
bool heldBack(const QWidget* view);
// The tip panel, made on first use.
TipPanel* panel();
// Whether a show is waiting for its delay.
bool isShowPending();
// Whether the view carries a watcher.
bool isWatched(const QWidget* view);

// The segment under x for segments of the given widths (0: the default width, the bounds
// width shared equally); the last one when x is past them all; -1 for no segments.
int segmentAt(const QList<qreal>& widths, qreal boundsWidth, qreal x);

// Replaceable for tests: whether the application is active (the desktop's focus is in it).
extern std::function<bool()> applicationIsActive;

} // namespace HoverTips

} // namespace ombrel

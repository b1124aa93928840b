#pragma once

#include "kit/OMOrbLoader.h"

#include <QPointF>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QMenu;

namespace ombrel {

// The round symbol button the floating panel is made of: the large camera button and the small
// Recent and Record buttons. It paints itself, lifts under the pointer, shrinks while pressed,
// and tells a click from a drag: dragging it moves the whole window that holds it. It can show
// a badge, a working indicator instead of its symbol, a red alert look and a slow pulse.
class FloatingButton : public QWidget {
    Q_OBJECT
public:
    // `frame` is the button's geometry in its parent; a button 48 points wide or more has the
    // large look, fixed at creation.
    FloatingButton(
        const QRect& frame, const QString& symbol, qreal symbolSize, QWidget* parent = nullptr);
    ~FloatingButton() override;

    // A press that moves the window by this much or less is still a click.
    static constexpr qreal dragThreshold = 2;
    static constexpr int mainWidth = 48;

    // Run on a click and on an accessibility press.
    std::function<void()> onClick;
    // Run when a drag of the window ends, with the pointer in screen space (y up).
    std::function<void(QPointF)> onDrop;
    // True when the pointer enters, false when it leaves.
    std::function<void(bool)> onHover;

    // Accessible name; when empty the tool tip names the button.
    void setSpokenName(const QString& name);
    QString spokenName() const { return m_spokenName; }
    QString accessibleLabel() const;
    QString accessibleHelp() const;
    // Runs onClick whether or not clicks are enabled, as assistive tools expect.
    void accessibilityPress();

    QString symbolName() const { return m_symbolName; }
    void setSymbolName(const QString& name);
    qreal symbolSize() const { return m_symbolSize; }
    bool isAlert() const { return m_isAlert; }
    void setAlert(bool alert);
    std::optional<QString> badge() const { return m_badge; }
    void setBadge(std::optional<QString> badge);
    bool isWorking() const { return m_isWorking; }
    void setWorking(bool working);
    OMOrbLoader* orb() const { return m_orb; }

    bool isMain() const { return m_isMain; }
    bool isHovering() const { return m_hovering; }
    bool isPressed() const { return m_isPressed; }
    bool didDrag() const { return m_didDrag; }

    // Enables or disables clicks; a disabled button is drawn at 0.6 opacity but still hovers and
    // drags.
    using QWidget::isEnabled;
    void isEnabled(bool enabled);
    bool clicksEnabled() const { return m_clicksEnabled; }
    qreal alpha() const { return m_alpha; }

    // The menu offered on a right click (the status menu); the button does not own it.
    void setMenu(QMenu* menu);
    QMenu* menu() const;

    void startPulsing();
    void stopPulsing();
    // Whether a pulse runs (none under reduce motion).
    bool isPulsing() const;

    // Drawing geometry, in the button's own top-left coordinates.
    static int inset(int width, bool isMain);
    static QRectF discRect(const QSize& size, bool isMain);
    static QRectF badgeRect(const QSize& size);

    // Tests: the menu is asked to pop up here instead of being shown.
    std::function<void(QMenu*, QPoint)> popUpMenu;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;

private:
    void refreshAccessibility();

    QString m_spokenName;
    QString m_symbolName;
    const qreal m_symbolSize;
    const bool m_isMain;
    bool m_isAlert = false;
    bool m_isWorking = false;
    QPointer<OMOrbLoader> m_orb;
    std::optional<QString> m_badge;
    bool m_hovering = false;
    bool m_isPressed = false;
    bool m_menuPress = false;
    QPointF m_grabOffset;
    bool m_didDrag = false;
    bool m_clicksEnabled = true;
    qreal m_alpha = 1.0;
    QPointer<QMenu> m_menu;
};

} // namespace ombrel

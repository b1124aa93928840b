#pragma once

#include "settings/CaptureStyle.h"

#include <QLabel>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QRegion>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QMenu;

namespace ombrel {

class FloatingButton;

// The always-on-top strip of three floating buttons: the large camera button, Recent and
// Record, with a small recording-time label. It floats on every desktop, never takes focus, can
// be dragged anywhere by its buttons, and keeps itself inside the free part of its screen. The
// application delegate makes one at start-up, wires the buttons' callbacks and owns it.
class FloatingButtonPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* hideFloatingButtonsKey = "hideFloatingButtons";
    static constexpr const char* sideBySideKey = "floatingButtonsSideBySide";
    static constexpr qreal timeLabelHeight = 20;
    static constexpr qreal screenMargin = 24;

    // Frames of the panel's parts in its content coordinates, origin at the bottom left, y up.
    struct Layout {
        QRectF camera;
        QRectF recent;
        QRectF record;
        QRectF timeLabel;
        QSizeF size;
        bool operator==(const Layout&) const = default;
    };
    static Layout layout(bool sideBySide, bool timeShowing);
    // A bottom-left content frame as a Qt child geometry (top-left, y down).
    static QRect toTopLeft(const QRectF& frame, qreal contentHeight);
    // The first frame, in screen space: the column panel at the bottom-right corner of `free`.
    static QRectF firstFrame(const QRectF& free);
    // Moves an origin so a `size` panel lies inside `room`; the upper bound wins when the panel
    // is larger than the room.
    static QPointF keptInside(QPointF origin, QSizeF size, const QRectF& room);
    // The camera button's tool tip; `shortcutName` empty when the shortcut is off.
    static QString cameraTip(CaptureStyle style, const QString& shortcutName);
    // What the user is told on hiding the buttons: the ways back into the program that are
    // there (the tray icon's menu, the capture shortcut). None when neither is: the buttons are
    // then the only way in and stay.
    static std::optional<QString> hiddenMessage(bool trayShows, const QString& shortcutName);

    explicit FloatingButtonPanel(QMenu* appMenu, QWidget* parent = nullptr);
    ~FloatingButtonPanel() override;

    FloatingButton* cameraButton() const { return m_camera; }
    FloatingButton* recentButton() const { return m_recent; }
    FloatingButton* recordButton() const { return m_record; }
    QLabel* timeLabel() const { return m_timeLabel; }

    bool timeShowing() const { return m_timeShowing; }
    // Shows or hides the time label and lays the panel out again.
    void setTimeShowing(bool showing);
    bool dockedInBar() const { return m_dockedInBar; }
    void setDockedInBar(bool docked) { m_dockedInBar = docked; }

    // Places the buttons and the label for the current setting, sizes the panel and keeps it
    // inside the free room (unless docked, where it stays put).
    void layOutButtons();
    // Shows the panel without taking focus unless the user hid it or it is docked.
    void refreshButtonsShown();
    // Flips "hideFloatingButtons" and shows or hides the panel to match.
    void toggleFloatingButtons();
    static bool hiddenByUser();
    // Should be visible: not hidden by the user and not docked.
    bool shouldShow() const;

    // The panel's frame in screen space.
    QRectF buttonsFrame() const;
    // Moves the panel so its centre lies on a point of screen space.
    void centreOn(QPointF point);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What the panel shows where no compositing manager runs: the buttons' discs (and badges)
    // and the time label; everything between them is cut away.
    QRegion opaqueShape() const;

    FloatingButton* m_camera = nullptr;
    FloatingButton* m_recent = nullptr;
    FloatingButton* m_record = nullptr;
    QLabel* m_timeLabel = nullptr;
    bool m_timeShowing = false;
    bool m_dockedInBar = false;
};

} // namespace ombrel

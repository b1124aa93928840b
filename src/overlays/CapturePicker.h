#pragma once

#include "kit/GlassPopover.h"

#include <QCoroTask>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace ombrel {

class PickerChoiceView;
class PickerRow;

// One thing the capture picker offers: a screen, a long page, the countdown, the colour pick,
// recording (tiles), or another app's window (rows with a thumbnail).
struct CaptureChoice {
    QString title;
    QString detail;
    QImage icon;
    bool isScreen = false;
    std::optional<QString> symbol;
    QString key;
    // Loads the window's picture after the picker has opened; may work off the main thread.
    std::function<QCoro::Task<std::optional<QImage>>()> thumbnail;
    std::function<void()> action;
};

// The glass panel that asks "What should I capture?": choice tiles above, the other apps'
// windows below with thumbnails that arrive after it has opened. Picks by mouse, arrows and
// Return, or a choice's key; it closes itself before running the choice. Main thread only.
class CapturePicker : public GlassPopover {
    Q_OBJECT
public:
    // Named apart from QWidget::width(), which a plain `width` would hide.
    static constexpr int panelWidth = 380;

    CapturePicker();
    ~CapturePicker() override;

    // Called with true when the pointer enters the panel, false when it leaves or the panel
    // closes under it.
    std::function<void(bool)> onPointerInside;

    // Fills and opens the picker beside `rect` (the button panel), inside `area`; both in
    // screen space (y up from the bottom of the first screen).
    void show(const std::vector<CaptureChoice>& choices, const QRectF& beside, const QRectF& area);
    // Fills and opens the picker left of `point` inside `area` (screen space).
    void show(const std::vector<CaptureChoice>& choices, const QPointF& leftOf, const QRectF& area);
    // Closes it; thumbnails still loading are never applied.
    void orderOut();

    // Fills the picker; answers the panel's height. `areaHeight` is the height of the area it
    // opens in.
    int fill(const std::vector<CaptureChoice>& choices, double areaHeight);
    // The keys of the table: Return/Enter, Escape, arrows, a choice's key. Answers whether the
    // key was used.
    bool handle(QKeyEvent* event);
    void move(int delta);

    const QList<PickerChoiceView*>& choiceViews() const { return m_choiceViews; }
    std::optional<int> selectedIndex() const { return m_selectedIndex; }
    void setSelectedIndex(std::optional<int> index);
    // The height of the windows' list area.
    int scrollHeight() const { return m_scrollHeight; }
    bool listShown() const;

    // The frame `show(_, leftOf:, in:)` uses, in screen space.
    static QRectF frameLeftOf(const QPointF& point, double height, const QRectF& area);

    // Whether the picker holds the keyboard now: while it shows, its keys reach it and no other
    // program.
    bool hasKeyboard() const { return m_hasKeyboard; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void open(const QRectF& frame, const QPointF& from);
    void takeKeyboard();
    void releaseKeyboard();
    QCoro::Task<void> loadThumbnails(
        std::vector<std::function<QCoro::Task<std::optional<QImage>>()>> loaders);

    QWidget* m_tiles;
    QVBoxLayout* m_tilesLayout;
    QWidget* m_rows;
    QVBoxLayout* m_rowsLayout;
    QWidget* m_divider;
    QLabel* m_windowsHeading;
    QScrollArea* m_scroll;
    int m_scrollHeight = 0;
    QList<PickerChoiceView*> m_choiceViews;
    std::optional<int> m_selectedIndex;
    quint64 m_thumbnailWork = 0;
    bool m_keyMonitor = false;
    bool m_hasKeyboard = false;
    bool m_pointerInside = false;
    QTimer m_grabTries;
    int m_grabTriesLeft = 0;
};

} // namespace ombrel

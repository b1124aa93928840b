#pragma once

#include "kit/OMPopoverPanel.h"
#include "sending/ChatSender.h"
#include "sending/ChatTargets.h"

#include <QAbstractButton>
#include <QImage>
#include <QPointer>

#include <functional>
#include <optional>
#include <vector>

class QLabel;

namespace ombrel {

// One clickable row of the send list: a symbol, a wrapping title and an optional short note at
// its right end; marked rows are tinted with the accent. A button, so a click counts only when
// released inside it and assistive technology can press it.
class SendRow : public QAbstractButton {
    Q_OBJECT
public:
    SendRow(const QString& symbol, const QString& title, const std::optional<QString>& trailing,
        QWidget* parent = nullptr);

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    bool isHovering() const { return m_hovering; }
    QString symbol() const { return m_symbol; }
    QLabel* titleLabel() const { return m_titleLabel; }
    QLabel* trailingLabel() const { return m_trailingLabel; }

    std::function<void()> onClick;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void paint();

    QString m_symbol;
    QLabel* m_titleLabel;
    QLabel* m_trailingLabel;
    bool m_hovering = false;
    bool m_selected = false;
};

// The small floating list that asks where a picture goes: a first row for clicking into a chat
// yourself, then the open chat windows grouped under a header per application, the chat that
// holds the cursor marked. While it is open, a click into another application's chat box also
// answers it. It takes the keyboard when shown so that Escape reaches it. One at a time.
class SendList : public OMPopoverPanel {
    Q_OBJECT
public:
    static constexpr int listWidth = 340;
    static constexpr int maxHeight = 460;
    static constexpr int staggeredRows = 12;

    struct Entry {
        qint32 appID = 0;
        QString appName;
        QImage icon;
        QString title;
        std::function<void()> pick;
    };

    // Lists the open chat windows and shows them at `anchor`.
    static void show(QWidget* anchor, const std::optional<QString>& cursorApp,
        std::function<void()> intro, std::function<void(const ChatTargets::Window&)> onPick,
        std::function<void()> onClickedIntoChat);
    static void show(const std::vector<Entry>& entries, QWidget* anchor,
        const std::optional<QString>& cursorApp, std::function<void()> intro,
        std::function<void()> onClickedIntoChat);
    static SendList* current();

    SendList(const std::vector<Entry>& entries, const std::optional<QString>& cursorApp,
        std::function<void()> intro);
    ~SendList() override;

    // The rows, top to bottom: the first row, then one per window.
    const std::vector<SendRow*>& rows() const { return m_rows; }
    // Every view of the list in order: rows, headers, the separator, the empty note.
    QList<QWidget*> contentViews() const;
    bool scrolls() const;

    void dismiss();
    // A mouse press in another application while the list is open.
    void clickedInAnotherApp();

    // Where the list goes for an anchor (global, y down): above it when it fits under the top
    // of the screen's usable area, else below; and the unit point it pops in from.
    static std::pair<QRect, QPointF> placement(
        const QRect& anchor, const QSize& size, const std::optional<QRect>& usable);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void startWatching();
    void stopWatching();

    std::vector<SendRow*> m_rows;
    QList<QWidget*> m_content;
    std::function<void()> m_onClickedIntoChat;
    ChatSender::StopWatching m_stopClicks;
    bool m_filtering = false;
    bool m_scrolls = false;

    static QPointer<SendList> s_current;
};

} // namespace ombrel

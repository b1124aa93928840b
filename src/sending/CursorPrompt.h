#pragma once

#include "kit/GlassPrompt.h"
#include "sending/ChatSender.h"

#include <QPointer>
#include <QRect>

#include <functional>
#include <optional>

namespace ombrel {

// The prompt that waits for the user to click into the message box of the chat they want:
// it shows the waiting pictures, watches a few times a second whether the front
// application's keyboard focus sits in a chat box, says so as soon as it does, and hands the
// application back when the user presses Send. It never takes the front from the chat. At most
// one is open; its clock and its watching go through the chat sender's world.
class CursorPrompt : public GlassPrompt {
    Q_OBJECT
public:
    using App = ChatSender::App;

    static constexpr int promptWidthPoints = 560;
    static constexpr int refreshMs = 400;
    static constexpr qint64 limitMs = 180000;

    // Replaces any open prompt with one for these files. `onSend` runs at most once, after
    // the prompt closed, with the chosen chat application; never on cancel or time-out.
    static void ask(const ChatSender::Files& files, std::function<void(const App&)> onSend);
    static CursorPrompt* current();

    // Closes the prompt and stops its watching.
    void dismiss() override;
    // Re-reads the focus and updates the texts.
    void refresh();
    // The application the prompt would send to now: the front chat, else the live target.
    std::optional<App> chatApp() const;
    // Presses the main button.
    void sendPressed();

    ~CursorPrompt() override;

    // Where a prompt of `size` stands (global coordinates, y down): beside the chat's window
    // when there is room on the screen (right of it, else left, below, above), so it covers no
    // part of the window whose message box it asks for; else near the pointer, clear of it;
    // always inside `screen`.
    static QRect placement(
        QSize size, const std::optional<QRect>& chat, QPoint pointer, const QRect& screen);
    // The front window of the application the prompt is about, on the screen, in global
    // coordinates; none when it shows none.
    static std::optional<QRect> chatWindow(const std::optional<App>& app);

protected:
    QRect frameFor(QSize size) const override;

private:
    CursorPrompt();
    void tick(quint64 generation);

    ChatSender::StopWatching m_spaceWatcher;
    qint64 m_opened = 0;
    quint64 m_generation = 0;
    bool m_open = false;
    // The application named while "I see your cursor" shows; a different one re-says it.
    std::optional<App> m_seen;
    std::function<void(const App&)> m_onSend;

    static QPointer<CursorPrompt> s_current;
};

} // namespace ombrel

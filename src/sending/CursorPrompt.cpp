/*
 * Runs one waiting prompt from ask() to its end. ask() builds it, and tick() then calls refresh()
 * every 400 ms to compare what chatApp() finds with the text on show. Send, Cancel, the time limit
 * and a newer ask() end the wait through dismiss(), which stops the polling and the desktop
 * watcher and clears s_current. Deletion is a separate deleteLater() by whoever dismissed it, so
 * callbacks hold weak pointers and test m_open before they touch the prompt.
 */
#include "sending/CursorPrompt.h"

#include "kit/Glass.h"
#include "kit/GlassButton.h"
#include "kit/GlassView.h"
#include "kit/KitSurface.h"
#include "kit/Motion.h"
#include "kit/OM.h"
#include "room/OmbrelSpace.h"

#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

#include <algorithm>

namespace ombrel {

namespace cursorprompt_detail {

const QString lookingHeading = QStringLiteral("Click in your chat");
const QString lookingDetail = QStringLiteral("I can't see a cursor in a chat box. Click in your "
                                             "chat's message box. Your picture is waiting.");
const QString foundHeading = QStringLiteral("I see your cursor");
const QString warning = QStringLiteral("exclamationmark.triangle.fill");

// An application without a name reads as "It's in your app's chat box."
QString foundDetail(const ChatSender::App& app)
{
    const QString name = app.name.isEmpty() ? QStringLiteral("your app") : app.name;
    return QStringLiteral("It's in ") + name
        + QStringLiteral("'s chat box. Press Send when you're ready.");
}

} // namespace cursorprompt_detail

QPointer<CursorPrompt> CursorPrompt::s_current;

CursorPrompt::CursorPrompt()
    : GlassPrompt(QStringLiteral("Cancel"), promptWidthPoints)
{
    // Closing must not delete the prompt, because dismiss() and its callers still use the object
    // after the window has gone; they schedule the deletion themselves.
    setAttribute(Qt::WA_DeleteOnClose, false);
}

CursorPrompt::~CursorPrompt()
{
    // Covers a prompt destroyed without dismiss(), whose watcher would otherwise keep running.
    // After dismiss() the member is empty, so the stop function isn't called twice.
    if (m_spaceWatcher)
        m_spaceWatcher();
}

CursorPrompt* CursorPrompt::current()
{
    return s_current.data();
}

void CursorPrompt::ask(const ChatSender::Files& files, std::function<void(const App&)> onSend)
{
    // The raw pointer is taken first because dismiss() clears s_current. The old prompt's onSend
    // is dropped uncalled.
    if (s_current) {
        CursorPrompt* old = s_current.data();
        old->dismiss();
        old->deleteLater();
    }
    auto* prompt = new CursorPrompt;
    ChatSender::World& w = ChatSender::world();
    prompt->m_opened = w.now();
    prompt->m_onSend = std::move(onSend);
    prompt->primary()->setToolTip(QStringLiteral("Paste into the app you're in now."));
    QPointer<CursorPrompt> weak(prompt);
    prompt->onPrimary = [weak] {
        if (weak)
            weak->sendPressed();
    };
    // Cancel closes through dismiss(); the prompt is then dropped.
    prompt->onSecondary = [weak] {
        if (weak)
            weak->deleteLater();
    };
    QStringList paths;
    // Local files become plain paths; other URLs are passed on as their full text.
    for (const QUrl& file : files)
        paths.append(file.isLocalFile() ? file.toLocalFile() : file.toString());
    prompt->showPicture(paths);
    s_current = prompt;
    // m_open has to be true before refresh(), which returns at once on a closed prompt. Refreshing
    // before open() means the texts and the button are already set when the window is opened.
    prompt->m_open = true;
    prompt->refresh();
    if (!weak || !weak->m_open)
        return;
    prompt->open();
    prompt->m_spaceWatcher = w.watchDesktops([weak] {
        if (!weak || !weak->m_open)
            return;
        // Shows and raises the prompt again after the watcher reports, then re-reads the focus at
        // once instead of waiting for the next tick.
        weak->show();
        weak->raise();
        weak->refresh();
    });
    prompt->tick(prompt->m_generation);
}

void CursorPrompt::tick(quint64 generation)
{
    QPointer<CursorPrompt> weak(this);
    ChatSender::world().after(refreshMs, [weak, generation] {
        // The generation is the value from when this chain of ticks began. dismiss() raises it, so
        // a callback still pending from before that ends here.
        if (!weak || !weak->m_open || weak->m_generation != generation)
            return;
        weak->refresh();
        // The next tick is armed after the refresh and only if the prompt survived it, since
        // refresh() itself closes the prompt on time-out.
        if (weak && weak->m_open)
            weak->tick(generation);
    });
}

std::optional<ChatSender::App> CursorPrompt::chatApp() const
{
    // The front application wins when it can be a chat. When something else is in front, the
    // remembered target is used, but only while it still runs; otherwise there is no answer and
    // Send refuses.
    const std::optional<App> front = ChatSender::frontmost();
    if (front && ChatSender::canBeChat(*front))
        return front;
    const std::optional<App> target = ChatSender::target();
    if (target && ChatSender::isRunning(*target))
        return target;
    return std::nullopt;
}

void CursorPrompt::refresh()
{
    using namespace cursorprompt_detail;
    if (!m_open)
        return;
    ChatSender::World& w = ChatSender::world();
    // Exactly 180000 ms still waits; 180001 ms closes. This path leaves without touching m_onSend,
    // so a time-out never sends.
    if (w.now() - m_opened > limitMs) {
        w.toast(
            QStringLiteral("Not sent: no chat was picked in 3 minutes. Your picture is in Recent."),
            warning);
        dismiss();
        deleteLater();
        return;
    }
    const std::optional<App> app = chatApp();
    const bool found = app && ChatSender::cursorSpot(*app) == ChatSender::CursorSpot::chatBox;
    if (found) {
        // The same application's box: nothing to say again. Another application's box is a
        // new arrival, so its name replaces the first one.
        if (heading()->text() == foundHeading && m_seen && m_seen->sameProcess(*app)
            && m_seen->name == app->name)
            return;
        m_seen = app;
        say(foundHeading, foundDetail(*app), QStringLiteral("Send"));
        primary()->setMain(true);
        kit::setTextColor(detail(), Glass::seen());
        Motion::flash(glass(), Glass::seen());
        return;
    }
    // Forgetting the application comes before the early return, so m_seen is empty whenever the
    // looking text shows and a cursor that comes back is announced anew.
    m_seen.reset();
    if (heading()->text() == lookingHeading)
        return;
    // The button still works in this state: sendPressed() asks only for an application, not for a
    // cursor in its chat box.
    say(lookingHeading, lookingDetail, QStringLiteral("Send Anyway"));
    primary()->setMain(false);
    kit::setTextColor(detail(), OM::text2());
}

QRect CursorPrompt::placement(
    QSize size, const std::optional<QRect>& chat, QPoint pointer, const QRect& screen)
{
    constexpr int gap = 16;
    const auto inside = [&](QRect frame) {
        // QRect::right() is left + width - 1, hence the + 1. The std::max keeps the upper bound
        // from falling below the lower one, which std::clamp does not allow; a frame larger than
        // the screen is then pinned to its left or top edge.
        frame.moveLeft(std::clamp(frame.left(), screen.left(),
            std::max(screen.left(), screen.right() + 1 - frame.width())));
        frame.moveTop(std::clamp(frame.top(), screen.top(),
            std::max(screen.top(), screen.bottom() + 1 - frame.height())));
        return frame;
    };
    if (chat) {
        const QRect window = *chat;
        const int acrossY = window.top() + (window.height() - size.height()) / 2;
        const int acrossX = window.left() + (window.width() - size.width()) / 2;
        // On a 1920 by 1080 screen, a 560 by 200 prompt and a chat 1200 wide at x 600 give a
        // right-hand frame at x 1816. Sliding it back to 1360 makes it overlap the chat, so it is
        // refused. The left-hand frame at 600 - 16 - 560 = 24 fits and is taken.
        const QRect beside[] = {
            QRect(QPoint(window.right() + 1 + gap, acrossY), size), // right
            QRect(QPoint(window.left() - gap - size.width(), acrossY), size), // left
            QRect(QPoint(acrossX, window.bottom() + 1 + gap), size), // below
            QRect(QPoint(acrossX, window.top() - gap - size.height()), size), // above
        };
        for (const QRect& frame : beside) {
            // Slid along the window's side to stay on the screen, still clear of the window.
            const QRect kept = inside(frame);
            if (screen.contains(kept) && !kept.intersects(window))
                return kept;
        }
    }
    // No room beside it (or no window known): near the pointer, below and right of it, else
    // where the screen leaves room, never over the point the user clicks.
    const QRect candidates[] = {
        QRect(pointer + QPoint(gap, gap), size),
        QRect(pointer + QPoint(-gap - size.width(), gap), size),
        QRect(pointer + QPoint(gap, -gap - size.height()), size),
        QRect(pointer + QPoint(-gap - size.width(), -gap - size.height()), size),
    };
    // These frames are tested unslid. With the pointer at (1800, 1000) on that screen the first
    // three stick out, and the one above and left, at (1224, 784), is used.
    for (const QRect& frame : candidates) {
        if (screen.contains(frame))
            return frame;
    }
    return inside(candidates[0]);
}

std::optional<QRect> CursorPrompt::chatWindow(const std::optional<App>& app)
{
    if (!app)
        return std::nullopt;
    // The first entry that passes wins, so the order of windows() decides between several windows
    // of one process. Bounds are divided by the primary screen's ratio: at ratio 2, a window at
    // (200, 100) sized 1600 by 1200 becomes (100, 50) sized 800 by 600.
    for (const ChatSender::WindowEntry& window : ChatSender::world().windows()) {
        if (window.ownerPID == app->processID && window.isNormal && window.isOnScreen
            && !window.bounds.isEmpty()) {
            const QScreen* screen = QGuiApplication::primaryScreen();
            const double ratio = screen ? screen->devicePixelRatio() : 1.0;
            return QRect(QPointF(window.bounds.topLeft() / ratio).toPoint(),
                QSizeF(QSizeF(window.bounds.size()) / ratio).toSize());
        }
    }
    return std::nullopt;
}

QRect CursorPrompt::frameFor(QSize size) const
{
    const QPoint pointer = QCursor::pos();
    const QScreen* screen = QGuiApplication::screenAt(pointer);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // The screen under the pointer sets the area, even if the chat is on another one. With no
    // screen at all, the prompt's own size serves as the area.
    const QRect area = screen ? OmbrelSpace::freeQt(screen) : QRect(QPoint(0, 0), size);
    return placement(size, chatWindow(chatApp()), pointer, area);
}

void CursorPrompt::sendPressed()
{
    if (!m_open)
        return;
    const std::optional<App> app = chatApp();
    if (!app) {
        ChatSender::world().toast(QStringLiteral("Not sent yet: click in your chat's message box "
                                                 "first. Your picture is waiting."),
            cursorprompt_detail::warning);
        return;
    }
    // The handler is moved to a local before closing, so it no longer depends on this object's
    // lifetime. It runs last, when s_current is already clear, so a handler that calls ask()
    // starts a fresh prompt.
    std::function<void(const App&)> onSend = std::move(m_onSend);
    m_onSend = nullptr;
    dismiss();
    deleteLater();
    if (onSend)
        onSend(*app);
}

void CursorPrompt::dismiss()
{
    m_open = false;
    ++m_generation;
    if (m_spaceWatcher) {
        // Taken out of the member before the call, so neither a nested dismiss() nor the
        // destructor can stop it a second time. The explicit nullptr is needed because a
        // moved-from std::function has no guaranteed state.
        ChatSender::StopWatching stop = std::move(m_spaceWatcher);
        m_spaceWatcher = nullptr;
        stop();
    }
    GlassPrompt::dismiss();
    // Clears the shared pointer only if it still means this prompt, so a late dismiss() of an old
    // one can't unregister its successor.
    if (s_current == this)
        s_current = nullptr;
}

} // namespace ombrel

/*
 * Judges where the keyboard cursor sits in another application and puts a number on what surrounds
 * it, both through the focused accessibility element. A reading is timed from before its first
 * request and dropped when it overruns its cap, so late answers come out as unknown or nothing.
 * cursorSpot wakes the application before it reads and stores the spot in ChatSenderState if that
 * application is in front. knownSpot reads afresh for the front application and otherwise falls
 * back on the stored spot.
 */
#include "sending/ChatSender.h"

#include "platform/AppIdentity.h"
#include "sending/ChatSenderState.h"

namespace ombrel {

namespace chatsenderreading_detail {

// Each request to another application waits at most this long for an answer...
constexpr int focusTimeoutMs = 250;
constexpr int attachmentsTimeoutMs = 100;
// ...and a whole reading stops here, so a slow application cannot hold the program.
constexpr qint64 focusReadingCapMs = 500;
constexpr qint64 attachmentsReadingCapMs = 250;

// After a full climb of five parents the focused element sits at depth 5. Depths 0 to 7 are
// counted, so two levels below it still take part.
constexpr int parentClimb = 5;
constexpr int nodeBudget = 500;
constexpr int depthLimit = 8;

bool isPassword(const std::optional<QString>& role, const std::optional<QString>& subrole)
{
    // Either value is enough, and an absent one matches nothing.
    return role == ChatElement::secureTextField || subrole == ChatElement::secureTextField;
}

bool isTerminal(const std::optional<QString>& role)
{
    return role == ChatElement::terminal;
}

// One Walk is shared by the whole recursion. Running out of budget still leaves a usable count,
// while overTime makes the caller drop it.
struct Walk {
    int budget = nodeBudget;
    int count = 0;
    qint64 deadline = 0;
    bool overTime = false;
};

struct Reading {
    ChatSender::Focus focus;
    qint64 started = 0;
};

// The focused element of `app`, read with the time-out; nothing without trust.
std::optional<Reading> readFocus(const ChatSender::App& app, int timeoutMs)
{
    ChatSender::World& w = ChatSender::world();
    if (!w.isTrusted())
        return std::nullopt;
    // Taken before the request, so the wait for the focused element counts against the cap too.
    const qint64 started = w.now();
    return Reading {w.focusedElement(app, timeoutMs), started};
}

void countNodes(ChatElement& node, int depth, Walk& walk)
{
    if (walk.budget <= 0 || depth >= depthLimit || walk.overTime)
        return;
    walk.budget -= 1;
    walk.count += 1;
    if (ChatSender::world().now() > walk.deadline) {
        walk.overTime = true;
        return;
    }
    for (const ChatElementRef& child : node.children()) {
        if (child)
            countNodes(*child, depth + 1, walk);
    }
}

} // namespace chatsenderreading_detail

ChatSender::CursorSpot ChatSender::classify(const std::optional<QString>& role,
    const std::optional<QString>& subrole, const QString& words, bool isEditable)
{
    using namespace chatsenderreading_detail;
    // A password is never a message, and a terminal runs what lands in it.
    if (isPassword(role, subrole) || isTerminal(role))
        return CursorSpot::elsewhere;
    const bool textLike = isEditable || role == ChatElement::textArea
        || role == ChatElement::textField || role == ChatElement::comboBox;
    if (!textLike)
        return CursorSpot::elsewhere;
    if (subrole == ChatElement::searchField)
        return CursorSpot::elsewhere;
    const QString lower = words.toLower();
    // Matched anywhere in the lower-cased words, so "Search or enter address" is ruled out, and so
    // is "Research notes" because it contains "search".
    for (const char* telling : {"search", "address", "url", "find"}) {
        if (lower.contains(QLatin1String(telling)))
            return CursorSpot::elsewhere;
    }
    return CursorSpot::chatBox;
}

bool ChatSender::isMessageBox(const std::optional<QString>& role,
    const std::optional<QString>& subrole, const QString& words, bool isEditable)
{
    using namespace chatsenderreading_detail;
    if (classify(role, subrole, words, isEditable) == CursorSpot::chatBox)
        return true;
    // Wider than classify: an editable text area passes even when its words rule it out there,
    // such as "Message or search". Passwords and terminals must be excluded again, because
    // classify answers elsewhere for them as well.
    return role == ChatElement::textArea && isEditable && !isPassword(role, subrole)
        && !isTerminal(role);
}

QString ChatSender::words(ChatElement& element, bool keepEmpty)
{
    QStringList found;
    for (ChatElement::Text which :
        {ChatElement::Text::description, ChatElement::Text::title, ChatElement::Text::placeholder,
            ChatElement::Text::help, ChatElement::Text::identifier}) {
        const std::optional<QString> text = element.text(which);
        if (text && (keepEmpty || !text->isEmpty()))
            found.append(*text);
    }
    return found.join(QLatin1Char(' '));
}

ChatSender::CursorSpot ChatSender::readCursorSpot(const App& app)
{
    using namespace chatsenderreading_detail;
    const std::optional<Reading> reading = readFocus(app, focusTimeoutMs);
    if (!reading)
        return CursorSpot::unknown;
    const Focus& focus = reading->focus;
    // A failed request says nothing about the cursor, whereas an answer without a focused element
    // does mean it is not in a chat box.
    if (focus.status == Focus::Status::failed)
        return CursorSpot::unknown;
    if (focus.status == Focus::Status::none || !focus.element)
        return CursorSpot::elsewhere;
    ChatElement& element = *focus.element;
    const QString telling = words(element, true);
    const std::optional<QString> role = element.text(ChatElement::Text::role);
    const std::optional<QString> subrole = element.text(ChatElement::Text::subrole);
    const bool editable = element.hasEditableAncestor();
    // Answers that took too long may describe a focus that has moved on.
    if (world().now() - reading->started > focusReadingCapMs)
        return CursorSpot::unknown;
    return classify(role, subrole, telling, editable);
}

std::optional<qint64> ChatSender::readAttachments(const App& app)
{
    using namespace chatsenderreading_detail;
    const std::optional<Reading> reading = readFocus(app, attachmentsTimeoutMs);
    if (!reading)
        return std::nullopt;
    const Focus& focus = reading->focus;
    if (focus.status != Focus::Status::found || !focus.element)
        return std::nullopt;
    ChatElementRef root = focus.element;
    for (int step = 0; step < parentClimb; ++step) {
        ChatElementRef parent = root->parent();
        if (!parent)
            break;
        root = parent;
    }
    Walk walk;
    walk.deadline = reading->started + attachmentsReadingCapMs;
    countNodes(*root, 0, walk);
    // A walk cut short would read as a change; say nothing instead.
    if (walk.overTime)
        return std::nullopt;
    // Asked after the walk, so the deadline is checked once more below.
    const qint64 characters = focus.element->characterCount().value_or(0);
    if (world().now() > walk.deadline)
        return std::nullopt;
    // Node count and text length go into one number, so a change in either shows: 42 nodes and 17
    // characters give 420017, and one more node gives 430017.
    return qint64(walk.count) * 10000 + characters;
}

void ChatSender::wakeReading(const App& app)
{
    World& w = world();
    if (!w.isTrusted())
        return;
    auto& woken = ChatSenderState::get().woken;
    // The start time tells a new process from an old one with the same number. Trust is checked
    // first, so an untrusted call does not mark the process as woken.
    if (!woken.insert({app.processID, app.startTime}).second)
        return;
    w.turnOnReading(app, AppIdentity::isBrowser(app.identifier));
}

ChatSender::CursorSpot ChatSender::cursorSpot(const App& app)
{
    World& w = world();
    w.wake(app);
    const CursorSpot spot = w.cursorSpot(app);
    // Only the front application is remembered, which keeps a reading of a background one from
    // replacing it.
    if (isFront(app))
        ChatSenderState::get().lastSeen = Seen {app, spot};
    return spot;
}

std::optional<ChatSender::CursorSpot> ChatSender::knownSpot(const App& app)
{
    if (isFront(app))
        return cursorSpot(app);
    const std::optional<Seen> seen = lastSeen();
    // The stored spot counts only for the same process; for another application the answer is
    // nothing, not a guess.
    if (seen && seen->app.sameProcess(app))
        return seen->spot;
    return std::nullopt;
}

} // namespace ombrel

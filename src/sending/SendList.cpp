/*
 * Builds the floating chat list, places it beside its anchor and turns the user's answer into a
 * callback. show() closes the list before it, constructs the new one, positions it, lets the top
 * rows rise in and only then starts watching for clicks and Escape. A row's click hides the list
 * first and then runs the row's own callback, while a press in another application leads to a
 * short poll for a chat box. dismiss() ends the watching, drops the pending click callback and
 * clears s_current, but leaves deletion to its callers.
 */
#include "sending/SendList.h"

#include "kit/KitSurface.h"
#include "kit/LabelWrapping.h"
#include "kit/OM.h"
#include "kit/OMGlassView.h"
#include "kit/OMMetrics.h"
#include "kit/OMMotion.h"
#include "kit/OMSymbol.h"
#include "kit/OMType.h"
#include "platform/WindowPolicy.h"
#include "sending/CompanyLogo.h"
#include "sending/WorldSleep.h"

#include <QApplication>
#include <QCoroTask>
#include <QCursor>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>
#include <coroutine>

namespace ombrel {

namespace sendlist_detail {

const QStringList browserWords = {QStringLiteral("Chrome"), QStringLiteral("Safari"),
    QStringLiteral("Firefox"), QStringLiteral("Arc"), QStringLiteral("Edge"),
    QStringLiteral("Brave"), QStringLiteral("Opera")};

constexpr int gap = 6;
constexpr int clickChecks = 6;
constexpr int clickCheckMs = 150;

// A thin rule 6 px in from each side, centred in a 9 px strip.
class Separator : public QWidget {
public:
    Separator() { setFixedHeight(9); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(QRectF(6, 4, width() - 12, 1), OM::line().resolve(this));
    }
};

// Looks up to six times whether a chat box has come to the front and runs the callback at the
// first success; after the last miss it ends silently. At pace 1 the waits are 150 ms each, so it
// gives up after about 900 ms. A pace of 0 still waits 1 ms per check, and a negative or
// non-finite pace counts as 1. The callback is taken by value because the coroutine frame must own
// it across the waits.
QCoro::Task<void> watchForChatBox(std::function<void()> callback)
{
    double pace = ChatSender::world().pace;
    if (!std::isfinite(pace) || pace < 0)
        pace = 1;
    const int ms = std::max(1, int(std::trunc(clickCheckMs * pace)));
    for (int check = 0; check < clickChecks; ++check) {
        co_await WorldSleep {ms};
        if (ChatSender::chatBoxInFront()) {
            callback();
            co_return;
        }
    }
}

// A plain holder that the row rises in with: the kit's layer draws a plain view's tree, so the
// row's own painting and its labels come along.
QWidget* riser(QWidget* row)
{
    auto* holder = new QWidget;
    auto* fill = new QVBoxLayout(holder);
    fill->setContentsMargins(0, 0, 0, 0);
    // Adding the row to the layout makes the holder its parent. show() relies on this when it
    // animates each row's parentWidget().
    fill->addWidget(row);
    return holder;
}

QLabel* label(const QString& text, const QFont& font, const OMColor& colour)
{
    auto* l = new QLabel(text);
    l->setFont(font);
    kit::setTextColor(l, colour);
    return l;
}

} // namespace sendlist_detail

// ---------------------------------------------------------------------------------------------

SendRow::SendRow(const QString& symbol, const QString& title,
    const std::optional<QString>& trailing, QWidget* parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
    , m_titleLabel(new QLabel(title))
    , m_trailingLabel(new QLabel(trailing.value_or(QString())))
{
    // The button's own text is never drawn: paintEvent() paints only the fill and the symbol, and
    // the label shows the title.
    setText(title);
    setAccessibleName(title);
    setFocusPolicy(Qt::NoFocus);
    setMinimumHeight(32);
    setAttribute(Qt::WA_Hover);
    m_titleLabel->setFont(OMType::body());
    wrapsWords(m_titleLabel, 0, false);
    // With an ignored width hint a long title cannot widen the row; it takes the width left over
    // and wraps inside it.
    m_titleLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Presses and hovering pass through the label to the button, so the text is as clickable as
    // the space around it.
    m_titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_trailingLabel->setFont(OMType::small());
    m_trailingLabel->setVisible(trailing.has_value());
    m_trailingLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    m_trailingLabel->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto* row = new QHBoxLayout(this);
    // The symbol is painted 8 px in, 18 px wide; the title starts 10 px after it.
    row->setContentsMargins(8 + 18 + 10, 7, 10, 7);
    row->setSpacing(8);
    row->addWidget(m_titleLabel, 1);
    row->addWidget(m_trailingLabel, 0, Qt::AlignVCenter);
    connect(this, &QAbstractButton::clicked, this, [this] {
        OMMotion::press(this);
        if (onClick)
            onClick();
    });
    kit::repaintOnAppearanceChange(this, [this] { paint(); });
    paint();
}

void SendRow::setSelected(bool selected)
{
    m_selected = selected;
    paint();
}

// Pushes the current state into the child labels and schedules paintEvent() for the rest. It has
// to follow every change of m_selected or m_hovering, or the row keeps its old look.
void SendRow::paint()
{
    kit::setTextColor(m_titleLabel, m_selected ? OM::accentText() : OM::text());
    kit::setTextColor(m_trailingLabel, OM::text3());
    update();
}

void SendRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Selection wins over hovering, and a row with neither gets no fill, which leaves the panel
    // showing behind it.
    const OMColor* fill = m_selected ? &OM::accentSoft() : m_hovering ? &OM::hover() : nullptr;
    if (fill) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), OMRadius::control, OMRadius::control);
        p.fillPath(shape, fill->resolve(this));
    }
    const QColor tint = (m_selected ? OM::accentText() : OM::text2()).resolve(this);
    OMSymbol::paint(p, QRectF(8, 0, 18, height()), m_symbol, tint);
}

void SendRow::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    m_hovering = true;
    paint();
}

void SendRow::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    m_hovering = false;
    paint();
}

void SendRow::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    // The fill and the tint are resolved inside paintEvent(), so a repaint is enough for them to
    // follow the new palette.
    if (event->type() == QEvent::PaletteChange)
        update();
}

// ---------------------------------------------------------------------------------------------

QPointer<SendList> SendList::s_current;

SendList* SendList::current()
{
    return s_current.data();
}

// Builds the content at its full height first and then decides whether it needs scrolling. Nothing
// is watched yet and s_current is untouched; show() does both once the list is placed.
SendList::SendList(const std::vector<Entry>& entries, const std::optional<QString>& cursorApp,
    std::function<void()> intro)
    : OMPopoverPanel(QSize(listWidth, 100))
{
    using namespace sendlist_detail;
    setAccessibleName(QStringLiteral("Send to"));
    setWindowTitle(QStringLiteral("Send to"));

    auto* document = new QWidget;
    auto* stack = new QVBoxLayout(document);
    stack->setContentsMargins(6, 6, 6, 6);
    stack->setSpacing(1);
    // The width is fixed before measuring because wrapped titles make the height depend on it.
    document->setFixedWidth(listWidth);

    QPointer<SendList> weak(this);
    auto* first = new SendRow(QStringLiteral("cursorarrow.click.2"),
        QStringLiteral("Click in your chat, then Send to Chat."), std::nullopt);
    first->setToolTip(QStringLiteral(
        "The old way: click into a chat, and the picture goes where your cursor is."));
    // dismiss() only hides the list, so this function, owned by one of the list's rows, is still
    // alive when it calls intro afterwards. Deleting the list inside dismiss() would break that.
    first->onClick = [weak, intro] {
        if (weak)
            weak->dismiss();
        if (intro)
            intro();
    };
    stack->addWidget(riser(first));
    m_rows.push_back(first);
    m_content.append(first);
    auto* separator = new Separator;
    stack->addWidget(separator);
    m_content.append(separator);

    bool selectedOne = false;
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& entry = entries[i];
        // A header starts wherever the process differs from the entry before, so entries of one
        // application must be adjacent. IDs 7, 7, 9 give two headers, while 7, 9, 7 would give
        // three.
        if (i == 0 || entry.appID != entries[i - 1].appID) {
            auto* header = new QWidget;
            auto* row = new QHBoxLayout(header);
            row->setContentsMargins(10, 8, 10, 3);
            row->setSpacing(6);
            row->addWidget(CompanyLogo::view(entry.icon, entry.appName, 20));
            const OMType::OverlineText overline = OMType::overlineText(entry.appName);
            QLabel* name = label(overline.text, overline.font, overline.color);
            row->addWidget(name, 1);
            stack->addWidget(header);
            m_content.append(header);
        }
        // The cursor's application is known by name only, so just the first entry with that name
        // is marked. With two windows of the same application, the second gets an ordinary row.
        const bool selected = !selectedOne && cursorApp && entry.appName == *cursorApp;
        selectedOne = selectedOne || selected;
        QString symbol = QStringLiteral("bubble.left");
        if (selected) {
            symbol = QStringLiteral("checkmark");
        } else {
            // The match is case-sensitive and looks for the word anywhere in the name, so "Google
            // Chrome" matches "Chrome" and gets the window symbol.
            for (const QString& word : browserWords) {
                if (entry.appName.contains(word)) {
                    symbol = QStringLiteral("macwindow");
                    break;
                }
            }
        }
        auto* row = new SendRow(symbol, entry.title,
            selected ? std::optional(QStringLiteral("Your cursor is here")) : std::nullopt);
        row->setSelected(selected);
        const QString tip
            = QStringLiteral("Send to ") + entry.title + QStringLiteral(" in ") + entry.appName;
        row->setToolTip(tip);
        row->setAccessibleName(tip);
        // The callback is copied out because `entry` refers into the caller's vector, which may be
        // gone by the time the row is clicked.
        const std::function<void()> pick = entry.pick;
        row->onClick = [weak, pick] {
            if (weak)
                weak->dismiss();
            if (pick)
                pick();
        };
        stack->addWidget(riser(row));
        m_rows.push_back(row);
        m_content.append(row);
    }
    // The first row stays above the note, so clicking into a chat by hand is still offered when no
    // windows are found.
    if (entries.empty()) {
        auto* note = new QWidget;
        auto* inset = new QVBoxLayout(note);
        inset->setContentsMargins(10, 6, 10, 6);
        inset->addWidget(
            label(QStringLiteral("No open chat windows"), OMType::body(), OM::text3()));
        stack->addWidget(note);
        m_content.append(note);
    }

    // The panel has not been shown yet, so the layout is made to calculate now; the size below
    // depends on it.
    stack->activate();
    const int fitting = stack->hasHeightForWidth() ? stack->totalHeightForWidth(listWidth)
                                                   : stack->totalSizeHint().height();
    // Content 620 px high gives a 460 px panel that scrolls; content of 300 px gives a 300 px
    // panel without a scroll area. The document keeps its full height in both cases.
    const int height = std::min(fitting, maxHeight);
    document->setFixedHeight(fitting);
    m_scrolls = fitting > height;
    resize(listWidth, height);

    auto* fill = new QVBoxLayout(surface());
    fill->setContentsMargins(0, 0, 0, 0);
    if (!m_scrolls) {
        fill->addWidget(document);
        return;
    }
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidgetResizable(false);
    scroll->setWidget(document);
    scroll->viewport()->setAutoFillBackground(false);
    // This must come after setWidget(), which turns the background fill of its widget on. Left on,
    // it would cover the panel's surface.
    document->setAutoFillBackground(false);
    fill->addWidget(scroll);
}

SendList::~SendList()
{
    stopWatching();
    // Deletion is deferred, so a newer list may already be current when this one dies; only its
    // own entry may be cleared.
    if (s_current == this)
        s_current = nullptr;
}

QList<QWidget*> SendList::contentViews() const
{
    return m_content;
}

bool SendList::scrolls() const
{
    return m_scrolls;
}

void SendList::show(QWidget* anchor, const std::optional<QString>& cursorApp,
    std::function<void()> intro, std::function<void(const ChatTargets::Window&)> onPick,
    std::function<void()> onClickedIntoChat)
{
    // Turns each open window into an entry whose pick holds its own copy of the window and of
    // onPick, so it does not depend on this call's locals. The order of ChatTargets::open() is
    // kept, and the grouping under headers follows from it.
    std::vector<Entry> entries;
    for (const ChatTargets::Window& window : ChatTargets::open()) {
        Entry entry;
        entry.appID = window.app.processID;
        entry.appName = window.appName();
        entry.icon = CompanyLogo::icon(entry.appName);
        entry.title = window.title;
        entry.pick = [onPick, window] {
            if (onPick)
                onPick(window);
        };
        entries.push_back(std::move(entry));
    }
    show(entries, anchor, cursorApp, std::move(intro), std::move(onClickedIntoChat));
}

std::pair<QRect, QPointF> SendList::placement(
    const QRect& anchor, const QSize& size, const std::optional<QRect>& usable)
{
    using namespace sendlist_detail;
    // The right edges line up. QRect::right() is the last pixel inside, hence the + 1: an anchor
    // at x 500, 100 px wide, and a 340 px list give 599 + 1 - 340 = 260. With the anchor's top at
    // 400 and a list 200 px high, aboveY is 400 - 6 - 200 = 194.
    const int x = anchor.right() + 1 - size.width();
    const int aboveY = anchor.top() - gap - size.height();
    // Without a known usable area the list goes above unchecked. Room below is not tested here;
    // show() passes the frame through keptInRoom() afterwards.
    if (!usable || aboveY >= usable->top())
        return {QRect(QPoint(x, aboveY), size), QPointF(1, 1)};
    return {QRect(QPoint(x, anchor.bottom() + 1 + gap), size), QPointF(1, 0)};
}

void SendList::show(const std::vector<Entry>& entries, QWidget* anchor,
    const std::optional<QString>& cursorApp, std::function<void()> intro,
    std::function<void()> onClickedIntoChat)
{
    // The old list goes even if the new one cannot be shown, because the anchor is tested later.
    // The plain pointer is needed since dismiss() clears s_current, and deletion is deferred in
    // case this call comes from one of the old list's own handlers.
    if (s_current) {
        SendList* old = s_current.data();
        old->dismiss();
        old->deleteLater();
    }
    if (!anchor || !anchor->window() || !anchor->isVisible())
        return;
    auto* list = new SendList(entries, cursorApp, std::move(intro));
    list->m_onClickedIntoChat = std::move(onClickedIntoChat);
    s_current = list;
    WindowPolicy::setLevel(list, WindowPolicy::options(anchor->window()).level + 1);

    const QRect anchorRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    std::optional<QRect> usable;
    // The first screen that touches the anchor decides, even if the anchor spans two. The test
    // uses the full screen, but the list is fitted into the part that panels and docks leave free.
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->geometry().intersects(anchorRect)) {
            usable = screen->availableGeometry();
            break;
        }
    }
    if (!usable && QGuiApplication::primaryScreen())
        usable = QGuiApplication::primaryScreen()->availableGeometry();
    const auto [frame, from] = placement(anchorRect, list->size(), usable);
    // The rows rise in on their own; a pop-in of the surface around them would draw their
    // rising layers inside its own and lose them.
    Q_UNUSED(from);
    list->setGeometry(keptInRoom(frame));
    // The qualified name is required: the static show() overloads of this class hide
    // QWidget::show().
    list->QWidget::show();
    WindowPolicy::raise(list);

    // Only the top twelve rows rise, the click-it-yourself row included, so a long list is not
    // held up by its tail. The holders are animated, not the rows themselves.
    QList<QWidget*> rising;
    for (size_t i = 0; i < list->m_rows.size() && i < size_t(staggeredRows); ++i)
        rising.append(list->m_rows[i]->parentWidget());
    OMMotion::stagger(rising, 6, 0.03);

    // X11 gives keys only to the active window; our own process is never a chat target, so
    // taking the keyboard here costs the user nothing.
    list->activateWindow();
    list->raise();
    list->startWatching();
}

// Two watchers cover all presses: the application-wide event filter sees those inside this
// program, and watchClicks() reports those on the desktop. m_filtering is set before the second
// one starts because its callback ignores presses while the flag is off.
void SendList::startWatching()
{
    qApp->installEventFilter(this);
    m_filtering = true;
    QPointer<SendList> weak(this);
    m_stopClicks = ChatSender::world().watchClicks([weak] {
        if (!weak || !weak->m_filtering)
            return;
        // The desktop reports every press; one over a window of ours is the local monitor's.
        if (QApplication::widgetAt(QCursor::pos()))
            return;
        weak->clickedInAnotherApp();
    });
}

// May run twice for one list, from dismiss() and again from the destructor; the second run finds
// nothing left to stop.
void SendList::stopWatching()
{
    if (m_filtering) {
        qApp->removeEventFilter(this);
        m_filtering = false;
    }
    if (m_stopClicks) {
        // The handle is taken out and the member cleared before the call, so a nested
        // stopWatching() cannot stop the same watch again.
        ChatSender::StopWatching stop = std::move(m_stopClicks);
        m_stopClicks = nullptr;
        stop();
    }
}

bool SendList::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_filtering)
        return false;
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonPress) {
        // A press anywhere else in this program closes the list and still reaches its target.
        auto* widget = qobject_cast<QWidget*>(watched);
        // Native window objects get mouse events too; they are no QWidgets, so the cast leaves
        // them out.
        if (widget && widget->window() != this) {
            QPointer<SendList> weak(this);
            dismiss();
            if (weak)
                weak->deleteLater();
        }
        return false;
    }
    // Escape is swallowed so that it closes the list and nothing else. Other keys go on to their
    // target.
    if (type == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        dismiss();
        deleteLater();
        return true;
    }
    return false;
}

void SendList::clickedInAnotherApp()
{
    // The callback has to be moved out first, because dismiss() clears the member. The poll then
    // owns it and needs nothing from the list, which can be deleted while the checks are still
    // running.
    std::function<void()> callback = std::move(m_onClickedIntoChat);
    dismiss();
    deleteLater();
    if (!callback)
        return;
    // The returned task is dropped on purpose of the call's shape: a QCoro task starts at once and
    // runs on without its handle.
    sendlist_detail::watchForChatBox(std::move(callback));
}

void SendList::dismiss()
{
    // Once the list is closed, by a picked row or by Escape, a later click in a chat must no
    // longer count as an answer.
    m_onClickedIntoChat = nullptr;
    stopWatching();
    hide();
    if (s_current == this)
        s_current = nullptr;
}

} // namespace ombrel

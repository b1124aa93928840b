/*
 * Builds the first-run window and its three permission rows, and keeps them in step with the
 * computer while the window is open. A row holds two functions, one that tests and one that asks;
 * the window passes lambdas that go through world(). Presenting finishes an older window,
 * constructs the new one, records it in a shared guarded pointer and opens it, which places it and
 * starts a timer. Each tick tests the rows again and derives the note and the start button's look
 * from the first row. Both buttons end in finish(), which stores the shown flag, stops the timer
 * and runs the caller's callback.
 */
#include "settings/WelcomeWindow.h"

#include "kit/AppLogo.h"
#include "kit/Glass.h"
#include "kit/GlassButton.h"
#include "kit/GlassView.h"
#include "kit/KitSurface.h"
#include "kit/LabelWrapping.h"
#include "kit/OM.h"
#include "kit/OMAppHeader.h"
#include "kit/OMMetrics.h"
#include "kit/OMMotion.h"
#include "kit/OMOrbLoader.h"
#include "kit/OMSymbolView.h"
#include "kit/OMType.h"
#include "platform/Defaults.h"
#include "platform/X11Desktop.h"
#include "sending/Permissions.h"

#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

namespace ombrel {

namespace welcomewindow_detail {

// Holds the window that current() returns. The guarded pointer turns null by itself when the
// window is deleted, so a caller gets null and not a dangling address.
QPointer<WelcomeWindow>& open()
{
    static QPointer<WelcomeWindow> window;
    return window;
}

QLabel* label(const QString& text, const QFont& font, const OMColor& color, QWidget* parent)
{
    auto* made = new QLabel(text, parent);
    made->setFont(font);
    kit::setTextColor(made, color);
    return made;
}

// Tries a real grab of one pixel, because Qt reports an unreadable screen by returning a null
// pixmap. Having no screen at all counts as not allowed.
bool screenAllowed()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen && !screen->grabWindow(0, 0, 0, 1, 1).isNull();
}

// Either sign is enough: a session whose type is not set still counts as Wayland when
// WAYLAND_DISPLAY has a value.
bool isWayland()
{
    return qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland")
        || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// All conditions must hold, and their order matters: the desktop pointer may be null, so it is
// tested before canPostInput() is called on it. This runs at every tick of the window's timer, and
// passes false where turnOnAccessibility passes true.
bool keysAllowed()
{
    X11Desktop* desktop = X11Desktop::instance();
    return !isWayland() && desktop && desktop->canPostInput()
        && Permissions::accessibilityTrusted(false);
}

// A sound card with a capture device (ALSA lists every one, also under PulseAudio and PipeWire).
bool microphonePresent()
{
    QFile cards(QStringLiteral("/proc/asound/pcm"));
    // A missing or unreadable list counts as having no microphone.
    if (!cards.open(QIODevice::ReadOnly))
        return false;
    // Each line describes one device and ends in parts such as "playback 1 : capture 1", so
    // finding the word once anywhere proves that an input exists.
    return cards.readAll().contains("capture");
}

// Returns only the user's choice. Nothing is switched on here: the keys row calls
// turnOnAccessibility itself after a true.
bool askForAccessibility()
{
    return Permissions::askToOpenSettings(Permissions::accessibilityTitle,
        Permissions::accessibilityStart + Permissions::accessibilityEndingWithoutFiles,
        Permissions::accessibilityButton);
}

// The desktop's own settings for a pane, on the desktops that have them.
bool openSettings(const QString& pane)
{
    // The variable may hold a list such as "ubuntu:GNOME". Lowering it to "ubuntu:gnome" and
    // searching inside it finds the desktop wherever it stands in the list.
    const QString desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP").toLower();
    if (desktop.contains(QLatin1String("gnome")) || desktop.contains(QLatin1String("unity"))) {
        const QString program
            = QStandardPaths::findExecutable(QStringLiteral("gnome-control-center"));
        // GNOME calls its accessibility panel "universal-access"; other pane names, such as
        // "sound", are passed on unchanged.
        const QString panel
            = pane == QLatin1String("accessibility") ? QStringLiteral("universal-access") : pane;
        // The path is empty when the settings program is not installed, which gives false. A true
        // says only that the process started, not that it found the panel.
        return !program.isEmpty() && QProcess::startDetached(program, {panel});
    }
    if (desktop.contains(QLatin1String("kde"))) {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("systemsettings"));
        // Stays empty for a pane with no module here, such as "privacy". The result is then false,
        // and the row shows its own advice instead.
        QString module;
        if (pane == QLatin1String("accessibility"))
            module = QStringLiteral("kcm_access");
        else if (pane == QLatin1String("sound"))
            module = QStringLiteral("kcm_pulseaudio");
        return !program.isEmpty() && !module.isEmpty()
            && QProcess::startDetached(program, {module});
    }
    return false;
}

// Builds a new value at each call, so resetWorld() also brings refreshMs back to its default of
// 1000.
WelcomeWindow::World standardWorld()
{
    WelcomeWindow::World world;
    world.screenAllowed = screenAllowed;
    world.keysAllowed = keysAllowed;
    world.microphonePresent = microphonePresent;
    world.askForAccessibility = askForAccessibility;
    world.turnOnAccessibility = [] { Permissions::accessibilityTrusted(true); };
    world.openSettings = openSettings;
    world.isWayland = isWayland;
    return world;
}

// Opens the desktop's settings where it has them; otherwise the row says what to do.
std::optional<PermissionRow::Answer> openOrSay(
    const QString& pane, const PermissionRow::Answer& otherwise)
{
    // An absent answer makes allow() leave the row as it is, with its button still showing, until
    // a later test passes.
    if (WelcomeWindow::world().openSettings(pane))
        return std::nullopt;
    return otherwise;
}

} // namespace welcomewindow_detail

// ---- one row

PermissionRow::PermissionRow(const QString& symbol, const QString& title, const QString& detail,
    std::function<bool()> isAllowed, std::function<std::optional<Answer>()> onAllow,
    QWidget* parent)
    : QWidget(parent)
    , m_isAllowed(std::move(isAllowed))
    , m_onAllow(std::move(onAllow))
    , m_title(title)
    , m_detailText(detail)
{
    using welcomewindow_detail::label;
    setAccessibleName(title);
    auto* content = new QHBoxLayout(this);
    content->setContentsMargins(12, 8, 10, 8);
    content->setSpacing(10);
    auto* icon = new OMSymbolView(
        symbol, 16, OMType::Weight::regular, OM::accentText(), QSize(32, 32), this);
    icon->setAutoFillBackground(false);
    content->addWidget(icon, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(1);
    QLabel* name = label(title, OMType::bodyStrong(), OM::text(), this);
    texts->addWidget(name);
    m_detail = label(detail, OMType::label(), OM::text2(), this);
    texts->addWidget(m_detail);
    content->addLayout(texts);
    content->addStretch(1);
    m_status = label(QString(), OMType::label(), OM::warnText(), this);
    m_status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_status->hide();
    content->addWidget(m_status, 0, Qt::AlignVCenter);
    m_tick = new OMSymbolView(QStringLiteral("checkmark.circle.fill"), 20, OMType::Weight::regular,
        Glass::seen(), QSize(24, 24), this);
    m_tick->setAccessibleName(QStringLiteral("Allowed"));
    m_tick->setToolTip(QStringLiteral("Allowed"));
    content->addWidget(m_tick, 0, Qt::AlignVCenter);
    // The button's callback holds a guarded pointer, so a click that arrives after the row is gone
    // does nothing.
    const QPointer<PermissionRow> self(this);
    m_button = new GlassButton(QStringLiteral("Allow"), false, [self] {
        if (self)
            self->allow();
    });
    m_button->setFixedWidth(84);
    // The title continues a sentence in the tooltip: "See your screen" becomes "Allow Ombrel
    // Capture to see your screen." An empty title has no first letter to index, hence the check.
    QString lowered = title;
    if (!lowered.isEmpty())
        lowered[0] = lowered[0].toLower();
    m_button->setToolTip(QStringLiteral("Allow Ombrel Capture to ") + lowered
        + QStringLiteral(". Opens the setting on your computer."));
    m_button->setAccessibleName(QStringLiteral("Allow"));
    m_button->setAccessibleDescription(m_button->toolTip());
    content->addWidget(m_button, 0, Qt::AlignVCenter);
    // The row is as tall with its tick or its answer as with its button: the rows below keep
    // their places whatever is allowed.
    setMinimumHeight(sizeHint().height());
    // The first test runs during construction, so the functions passed in must already be callable
    // by then.
    refresh();
}

// Tests again and leaves exactly one of three things visible: the tick when allowed, the answer
// after a failed request, or else the Allow button.
void PermissionRow::refresh()
{
    const bool was = m_allowed;
    // A row without a test function counts as not allowed.
    m_allowed = m_isAllowed && m_isAllowed();
    // A passed test makes the earlier answer stale. Clearing m_told also means that, if the
    // permission is lost later, the Allow button comes back and not the old answer.
    if (m_allowed && m_told) {
        m_told = false;
        m_detail->setText(m_detailText);
        kit::setTextColor(m_detail, OM::text2());
    }
    m_tick->setVisible(m_allowed);
    m_status->setVisible(!m_allowed && m_told);
    m_button->setVisible(!m_allowed && !m_told);
    // The tick pops only on the change from not allowed to allowed, and only in a visible window.
    // A permission that was there from the start therefore shows its tick without the animation.
    if (m_allowed && !was && window() != this && window()->isVisible()) {
        const QPointer<OMSymbolView> tick(m_tick);
        // Waits for the next turn of the event loop, so that the layout can first give the newly
        // shown tick its place. Passing the tick as context drops the call if it is deleted
        // meanwhile.
        QTimer::singleShot(0, tick, [tick] {
            if (tick)
                OMMotion::pop(tick);
        });
    }
}

void PermissionRow::allow()
{
    if (!m_onAllow)
        return;
    // Without an answer the row is not refreshed here; a permission just granted shows at the next
    // timer tick.
    if (const std::optional<Answer> answer = m_onAllow())
        tell(*answer);
}

// Replaces the button with the answer until the test passes. The closing refresh() tests at once,
// so if the permission has arrived in the meantime, the answer is removed again before it is seen.
void PermissionRow::tell(const Answer& answer)
{
    m_told = true;
    m_status->setText(answer.status);
    m_status->setAccessibleName(answer.status);
    m_detail->setText(answer.detail);
    kit::setTextColor(m_detail, OM::warnText());
    refresh();
}

void PermissionRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(OM::line().resolve(this), 1));
    painter.setBrush(OM::panel().resolve(this));
    // The half-pixel inset keeps the one-pixel border inside the widget and sharp: in a row 200
    // wide the path runs from 0.5 to 199.5 and the stroke covers 0 to 200.
    painter.drawRoundedRect(
        QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), OMRadius::small, OMRadius::small);
    // The search returns the first symbol created, which is the row's icon, because the tick is
    // made later. The row paints the soft plate itself, and the icon, being a child, is drawn on
    // top of it.
    if (auto* icon = findChild<OMSymbolView*>()) {
        if (icon != m_tick) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(OM::accentSoft().resolve(this));
            painter.drawRoundedRect(icon->geometry(), OMRadius::control, OMRadius::control);
        }
    }
}

// ---- the window

WelcomeWindow::World& WelcomeWindow::world()
{
    // Made at the first call and returned by reference, so a change reaches windows that are
    // already open, except for the values their constructor has read: isWayland and refreshMs.
    static World w = welcomewindow_detail::standardWorld();
    return w;
}

// Assigns into the same object, so references taken from world() earlier stay valid.
void WelcomeWindow::resetWorld()
{
    world() = welcomewindow_detail::standardWorld();
}

// A missing setting reads as false, that is, not shown yet.
bool WelcomeWindow::hasBeenShown()
{
    return Defaults::standard().boolValue(shownKey, false);
}

WelcomeWindow* WelcomeWindow::current()
{
    return welcomewindow_detail::open();
}

void WelcomeWindow::present(std::function<void()> onFinish)
{
    // Finishing runs the older window's own callback and clears the shared pointer. Deletion waits
    // for the event loop, because this may be called from inside that window's own button click.
    if (WelcomeWindow* old = current()) {
        old->finish();
        old->deleteLater();
    }
    auto* window = new WelcomeWindow();
    window->m_onFinish = std::move(onFinish);
    // Recorded before opening, so current() already finds the window while it is being shown.
    welcomewindow_detail::open() = window;
    window->open();
}

// Builds all widgets but shows nothing and leaves the timer stopped until open(). A window
// constructed directly is not the one that current() returns; only the static present() records
// it.
WelcomeWindow::WelcomeWindow()
    : GlassPopover(OMRadius::dialog, false)
    , m_timer(new QTimer(this))
{
    setMovableByBackground(true);
    using namespace welcomewindow_detail;
    // Unlike most glass panels it can be the active window: its buttons take the keyboard.
    setWindowFlag(Qt::WindowDoesNotAcceptFocus, false);
    WindowPolicy::apply(this, {WindowPolicy::floating, true, false, false});
    setWindowTitle(QStringLiteral("Welcome to Ombrel Capture"));
    // Closing must not delete the window, since finish() and present() still use it afterwards;
    // present() deletes a replaced one explicitly.
    setAttribute(Qt::WA_DeleteOnClose, false);

    QWidget* surface = glass();
    auto* outer = new QVBoxLayout(surface);
    outer->setContentsMargins(26, 30, 26, 24);
    outer->setSpacing(20);
    auto* body = new QHBoxLayout();
    body->setSpacing(24);

    auto* header = new QWidget(surface);
    header->setFixedWidth(230);
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(0, 0, 0, 0);
    headerColumn->setSpacing(8);
    auto* orb = new OMOrbLoader(96, OMOrbLoader::Mode::assemble, header);
    orb->setToolTip(QStringLiteral("Ombrel"));
    orb->setAccessibleName(QStringLiteral("Ombrel"));
    headerColumn->addWidget(orb, 0, Qt::AlignHCenter);
    headerColumn->addSpacing(8);
    headerColumn->addWidget(AppLogo::header(18, header), 0, Qt::AlignHCenter);
    QLabel* title = label(QStringLiteral("Three quick things"), OMType::hero(), OM::text(), header);
    wrapsWords(title);
    title->setAlignment(Qt::AlignCenter);
    headerColumn->addWidget(title);
    QLabel* lede = label(QStringLiteral("Your computer asks you to allow these once. Nothing "
                                        "leaves your computer unless you send it."),
        OMType::lede(), OM::text2(), header);
    wrapsWords(lede);
    lede->setAlignment(Qt::AlignCenter);
    headerColumn->addWidget(lede);
    body->addWidget(header, 0, Qt::AlignVCenter);

    auto* content = new QVBoxLayout();
    content->setSpacing(12);
    World& w = world();
    // Asked once, at construction. In other sessions m_wayland stays null, so users of
    // waylandLabel() must expect that.
    if (w.isWayland && w.isWayland()) {
        m_wayland = label(waylandNote, OMType::label(), OM::warnText(), surface);
        wrapsWords(m_wayland);
        content->addWidget(m_wayland);
    }
    auto* list = new QVBoxLayout();
    list->setSpacing(8);
    // The lambdas call world() each time they run, so replacing a function there takes effect in
    // rows that already exist.
    auto screenRow = new PermissionRow(
        QStringLiteral("display"), QStringLiteral("See your screen"),
        QStringLiteral("So the camera can capture it. Required."),
        [] { return world().screenAllowed(); },
        [] {
            return openOrSay(QStringLiteral("privacy"),
                {QStringLiteral("Can't read the screen"),
                    QStringLiteral("Sign in with an X11 session.")});
        },
        surface);
    auto keysRow = new PermissionRow(
        QStringLiteral("paperplane"), QStringLiteral("Press keys for you"),
        QStringLiteral("So Send to Chat can paste and send."), [] { return world().keysAllowed(); },
        []() -> std::optional<PermissionRow::Answer> {
            // The order is explain, switch on, test again. A refusal changes nothing and keeps the
            // Allow button; the desktop's settings open only when switching on did not help, and
            // the "Still off" answer shows only if those cannot open either.
            World& w = world();
            if (!w.askForAccessibility())
                return std::nullopt;
            w.turnOnAccessibility();
            if (w.keysAllowed())
                return std::nullopt;
            return openOrSay(QStringLiteral("accessibility"),
                {QStringLiteral("Still off"),
                    QStringLiteral("Turn on accessibility in your settings.")});
        },
        surface);
    auto micRow = new PermissionRow(
        QStringLiteral("mic"), QStringLiteral("Hear your voice"),
        QStringLiteral("Only when you record with sound."),
        [] { return world().microphonePresent(); },
        [] {
            // Allow shows only while no sound input is found: the desktop's sound settings,
            // where it has them, may switch one on; either way the row says what it found.
            world().openSettings(QStringLiteral("sound"));
            return std::optional<PermissionRow::Answer>(
                {QStringLiteral("No microphone found"), QStringLiteral("Plug one in to use it.")});
        },
        surface);
    // The screen row must stay first: refresh() takes the first row as the one required
    // permission.
    m_rows = {screenRow, keysRow, micRow};
    for (PermissionRow* row : m_rows)
        list->addWidget(row);
    content->addLayout(list);
    content->addWidget(howToCapture());
    m_note = label(QString(), OMType::label(), OM::text2(), surface);
    wrapsWords(m_note);
    m_note->setAlignment(Qt::AlignCenter);
    content->addWidget(m_note);
    body->addLayout(content, 1);
    outer->addLayout(body);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(10);
    const QPointer<WelcomeWindow> self(this);
    // Both buttons do the same; only their look and tooltips differ. The guarded pointer covers a
    // click after the window is gone.
    auto done = [self] {
        if (self)
            self->finish();
    };
    m_later = new GlassButton(QStringLiteral("Later"), false, done);
    m_later->setToolTip(
        QStringLiteral("Close this for now. You can allow these any time from Capture's menu."));
    m_later->setAccessibleName(QStringLiteral("Later"));
    m_start = new GlassButton(QStringLiteral("Start Using It"), true, done);
    m_start->setToolTip(QStringLiteral("Close this and start capturing. The guided tour shows "
                                       "you around the first time you mark a picture."));
    m_start->setAccessibleName(QStringLiteral("Start Using It"));
    buttons->addWidget(m_later, 1);
    buttons->addWidget(m_start, 1);
    outer->addLayout(buttons);
    surface->setFixedWidth(700);

    m_timer->setInterval(w.refreshMs);
    connect(m_timer, &QTimer::timeout, this, &WelcomeWindow::refresh);
    // Must come after the rows, the note and the start button exist, because it writes to all of
    // them.
    refresh();
}

WelcomeWindow::~WelcomeWindow() = default;

// Returns a box that already belongs to the glass; the caller still has to put it into a layout.
QWidget* WelcomeWindow::howToCapture()
{
    using welcomewindow_detail::label;
    class Hint : public QWidget {
    public:
        using QWidget::QWidget;

    protected:
        void paintEvent(QPaintEvent*) override
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            QColor border = OM::accent().resolve(this);
            border.setAlphaF(0.4);
            painter.setPen(QPen(border, 1));
            painter.setBrush(OM::accentSoft().resolve(this));
            painter.drawRoundedRect(
                QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), OMRadius::small, OMRadius::small);
            // The disc takes the camera symbol's current geometry, so it follows the layout.
            // Children are painted after their parent, which puts the symbol above it.
            if (!children().isEmpty()) {
                if (auto* tile = findChild<OMSymbolView*>()) {
                    painter.setPen(Qt::NoPen);
                    painter.setBrush(OM::accent().resolve(this));
                    painter.drawEllipse(tile->geometry());
                }
            }
        }
    };
    auto* box = new Hint(glass());
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(10, 10, 12, 10);
    row->setSpacing(12);
    auto* camera = new OMSymbolView(QStringLiteral("camera.fill"), 16, OMType::Weight::regular,
        OM::onAccent(), QSize(40, 40), box);
    camera->setAccessibleName(QStringLiteral("Camera button"));
    row->addWidget(camera, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(1);
    texts->addWidget(label(
        QStringLiteral("Then take your first capture"), OMType::bodyStrong(), OM::text(), box));
    QLabel* how
        = label(QStringLiteral("Click the camera button to capture. Hover it to pick a window."),
            OMType::label(), OM::text2(), box);
    wrapsWords(how);
    texts->addWidget(how);
    row->addLayout(texts, 1);
    return box;
}

bool WelcomeWindow::isRefreshing() const
{
    return m_timer->isActive();
}

void WelcomeWindow::open()
{
    // Runs before measuring, because the note's text and the rows' visible parts affect the size.
    refresh();
    glass()->adjustSize();
    adjustSize();
    const QSize size = sizeHint().expandedTo(glass()->sizeHint());
    QScreen* screen = QGuiApplication::primaryScreen();
    // Falls back to any screen when none is primary, and to an assumed area of 1280 by 800 when
    // there is none at all.
    if (!screen && !QGuiApplication::screens().isEmpty())
        screen = QGuiApplication::screens().first();
    const QRect visible = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    // Centres the window by stepping back half its size. In a 1280 by 800 area the centre is (639,
    // 399), so a window of 700 by 500 starts at (289, 149).
    present(QRect(visible.center() - QPoint(size.width() / 2, size.height() / 2), size));
    // The list is copied because a list of PermissionRow pointers does not convert to a list of
    // QWidget pointers.
    QList<QWidget*> rows(m_rows.cbegin(), m_rows.cend());
    OMMotion::stagger(rows, 8, 0.1);
    // From here on the permissions are tested at every tick, until finish() stops the timer.
    m_timer->start();
}

void WelcomeWindow::refresh()
{
    for (PermissionRow* row : m_rows)
        row->refresh();
    // Only screen access decides readiness; keys and microphone may stay off. The start button
    // works either way, as this changes just its emphasis.
    const bool ready = !m_rows.isEmpty() && m_rows.first()->allowed();
    m_start->setMain(ready);
    m_note->setText(ready ? readyNote : waitingNote);
    kit::setTextColor(m_note, ready ? OM::ok() : OM::text2());
}

void WelcomeWindow::finish()
{
    // Stored before anything else runs, so the callbacks below already see the welcome as shown.
    Defaults::standard().set(shownKey, true);
    m_timer->stop();
    hide();
    // Clears the pointer only if it names this window, so finishing another one leaves the current
    // one registered.
    if (current() == this)
        welcomewindow_detail::open() = nullptr;
    if (pointAtCameraButton)
        pointAtCameraButton();
    // The callback is taken out of the member before it runs. A second finish(), even one made
    // from inside the callback, then finds it empty, and it runs once.
    if (auto callback = std::exchange(m_onFinish, {}))
        callback();
}

} // namespace ombrel

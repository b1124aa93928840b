/*
 * Opens the capture picker when the pointer rests on the camera button and fills it with choices.
 * cameraHovered() and the picker's onPointerInside record where the pointer is; a timer then runs
 * updatePicker(), which hides, keeps or shows the picker from those two flags. showPicker()
 * gathers captureChoices(), makes the picker on first use and places it beside the button panel or
 * at a stored anchor. Choices that call back into the delegate hold it through a QPointer and do
 * nothing once it is gone.
 */
#include "app/AppDelegate.h"

#include "app/FloatingButton.h"
#include "app/FloatingButtonPanel.h"
#include "kit/HoverTips.h"
#include "kit/OM.h"
#include "kit/OMSymbol.h"
#include "overlays/CapturePicker.h"
#include "overlays/ColorPick.h"
#include "platform/ScreenSource.h"
#include "platform/ScreenSpace.h"
#include "room/OmbrelSpace.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QScreen>
#include <QTimer>
#include <QToolTip>

#include <cmath>

namespace ombrel {

namespace apppicker_detail {

// A symbol as a plain picture, for the places that show an icon when the symbol is unknown.
QImage symbolIcon(const QString& name)
{
    const auto symbol = OMSymbol::image(name, 15);
    return symbol ? symbol->image(OM::text2().resolved(false)) : QImage();
}

bool isBrowser(const QString& appName)
{
    // Window classes differ in case between desktops ("firefox", "Firefox"): compared case-blind.
    static const QStringList names = {QStringLiteral("Chrome"), QStringLiteral("Safari"),
        QStringLiteral("Firefox"), QStringLiteral("Arc"), QStringLiteral("Edge"),
        QStringLiteral("Brave"), QStringLiteral("Opera")};
    for (const QString& name : names)
        if (appName.contains(name, Qt::CaseInsensitive))
            return true;
    return false;
}

// The window's picture, at most 320 pixels wide. Our own windows stay where they are for it:
// taking them away would take the picker and the camera button from under the pointer.
QCoro::Task<std::optional<QImage>> windowSnapshot(ScreenSource::Window window)
{
    const int width = window.frame.width();
    // A window of 1280 × 800 gives 0.25 and so a 320 × 200 picture; one 200 wide keeps 1.0 and is
    // not enlarged. A width of 0 or 1 skips the division.
    const double s = width <= 1 ? 1.0 : std::min(320.0 / width, 1.0);
    const QSize size(int(window.frame.width() * s), int(window.frame.height() * s));
    const ScreenSource::Grab grabbed = co_await ScreenSource::current().glimpseWindow(window, size);
    if (!grabbed.ok())
        co_return std::nullopt;
    co_return grabbed.image;
}

// The least width and height of a window the picker lists, in pixels: anything smaller is a
// helper's speck, not a window a person would pick.
constexpr int speck = 48;

} // namespace apppicker_detail

// The size limit includes its edge: 48 × 48 passes, 47 in either direction does not. The caller
// passes its own process id to keep the application's windows off the list.
bool AppDelegate::offersWindow(const ScreenSource::Window& window, qint64 ownProcess)
{
    return window.layer == 0 && window.onScreen && window.isNormal && window.ownerPID != ownProcess
        && window.frame.width() >= apppicker_detail::speck
        && window.frame.height() >= apppicker_detail::speck;
}

// The maker goes in front of the model unless the model already begins with it: "Acme" and "X27"
// give "Acme X27", while "Acme" and "ACME X27" stay "ACME X27". Without a model, the start of the
// connector's name picks a general description. An empty pixel size leaves the dimensions off.
QString AppDelegate::screenDetail(
    const QString& output, const QString& manufacturer, const QString& model, QSize pixels)
{
    QString name;
    if (!model.trimmed().isEmpty()) {
        const QString maker = manufacturer.trimmed();
        name = maker.isEmpty() || model.startsWith(maker, Qt::CaseInsensitive)
            ? model.trimmed()
            : maker + QLatin1Char(' ') + model.trimmed();
    } else {
        // The connector names the kind of screen: eDP-1, LVDS-1, HDMI-A-1, DP-2, DVI-D-1, VGA-1.
        const QString connector = output.toUpper();
        const auto is = [&](const char* kind) { return connector.startsWith(QLatin1String(kind)); };
        if (is("EDP") || is("LVDS") || is("DSI"))
            name = QStringLiteral("Built-in display");
        else if (is("HDMI"))
            name = QStringLiteral("HDMI display");
        else if (is("DP") || is("DISPLAYPORT"))
            name = QStringLiteral("DisplayPort display");
        else if (is("DVI"))
            name = QStringLiteral("DVI display");
        else if (is("VGA"))
            name = QStringLiteral("VGA display");
        else
            name = QStringLiteral("Display");
    }
    if (pixels.isEmpty())
        return name;
    // The numbers are filled into the literal before it is joined on, so a percent sign in a
    // model's name is left alone.
    return name + QStringLiteral(", %1 × %2").arg(pixels.width()).arg(pixels.height());
}

void AppDelegate::cameraHovered(bool inside)
{
    m_pointerOnCamera = inside;
    if (!inside && !m_pointerOnPicker)
        m_pickerAnchor.reset();
    // Only the latest hover counts: a timer still waiting is dropped, so quick passes in and out
    // cannot stack up several updates.
    if (m_pickerTimer)
        delete m_pickerTimer.data();
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    // The delay on leaving lets the pointer cross from the button to the picker. If it arrives
    // after 200 ms, m_pointerOnPicker is already true when updatePicker() runs at 400 ms, and the
    // picker stays.
    timer->setInterval(inside ? 450 : 400);
    connect(timer, &QTimer::timeout, this, [this, timer] {
        // The timer is still emitting its signal here, so it may only be deleted once control is
        // back in the event loop.
        timer->deleteLater();
        updatePicker();
    });
    m_pickerTimer = timer;
    timer->start();
}

void AppDelegate::updatePicker()
{
    if (!m_pointerOnCamera && !m_pointerOnPicker) {
        if (m_picker)
            m_picker->orderOut();
        return;
    }
    // A picker already on screen is left as it is, not filled again. A failed preflight ends
    // quietly here, where startScrollCapture() shows an explanation.
    if ((m_picker && m_picker->isVisible()) || !ScreenSource::current().preflight())
        return;
    showPicker();
}

void AppDelegate::showPicker()
{
    std::vector<CaptureChoice> choices = captureChoices();
    // The fixed tiles are added whenever the screen's content could be read, so an empty list
    // means that it could not.
    if ((!m_pointerOnCamera && !m_pointerOnPicker) || choices.empty())
        return;
    if (!m_picker) {
        m_picker = std::make_unique<CapturePicker>();
        QPointer<AppDelegate> self(this);
        m_picker->onPointerInside = [self](bool inside) {
            if (!self)
                return;
            self->m_pointerOnPicker = inside;
            // Leaving the picker takes the same delayed route as leaving the button, so the
            // pointer can also travel back to the camera without the picker closing under way.
            if (!inside)
                self->cameraHovered(self->m_pointerOnCamera);
        };
        // The camera's tip would stand over the picker's rows: none while the picker shows.
        if (m_buttonPanel) {
            // The test is handed over once, when the picker is made, and may be asked after the
            // picker is gone; the QPointer then makes it answer false.
            QPointer<CapturePicker> picker(m_picker.get());
            HoverTips::holdBack(
                m_buttonPanel->cameraButton(), [picker] { return picker && picker->isVisible(); });
        }
    }
    if (m_buttonPanel && HoverTips::panel()->owner() == m_buttonPanel->cameraButton())
        HoverTips::hide();
    QToolTip::hideText();
    const ScreenSpace space = ScreenSpace::current();
    // With no anchor the picker stands beside the button panel, within the free area of the
    // panel's screen. With one it opens at that point, and an anchor outside every screen falls
    // back to screen 0.
    if (!m_pickerAnchor) {
        QRectF beside;
        if (m_buttonPanel)
            beside = space.frameOf(m_buttonPanel);
        const QRectF area
            = OmbrelSpace::free(m_buttonPanel ? space.screenIntersecting(beside) : std::nullopt);
        m_picker->show(choices, beside, area);
        return;
    }
    const QPointF anchor = *m_pickerAnchor;
    int index = 0;
    if (const auto containing = space.screenContaining(anchor))
        index = *containing;
    m_picker->show(choices, anchor, space.visibleFrame(index));
}

std::vector<CaptureChoice> AppDelegate::captureChoices()
{
    using apppicker_detail::symbolIcon;
    ScreenSource& source = ScreenSource::current();
    const auto content = source.shareableContent();
    if (!content)
        return {};
    std::vector<CaptureChoice> choices;
    QPointer<AppDelegate> self(this);

    const auto screens = QGuiApplication::screens();
    for (int i = 0; i < screens.size(); ++i) {
        QPointer<QScreen> screen(screens[i]);
        CaptureChoice choice;
        choice.title = screens.size() == 1 ? QStringLiteral("Whole Screen")
                                           : QStringLiteral("Screen %1").arg(i + 1);
        // Qt gives the geometry in device-independent units: 1280 × 720 at a ratio of 1.5 is
        // described as 1920 × 1080. Going through QSizeF rounds once, after the multiplication.
        choice.detail = screenDetail(screen->name(), screen->manufacturer(), screen->model(),
            (QSizeF(screen->geometry().size()) * screen->devicePixelRatio()).toSize());
        choice.icon = symbolIcon(QStringLiteral("display"));
        choice.isScreen = true;
        choice.symbol = QStringLiteral("display");
        // The first screen answers to "s", the following ones to the number in their title: "2"
        // for "Screen 2".
        choice.key = i == 0 ? QStringLiteral("s") : QString::number(i + 1);
        // A screen can be unplugged while the picker is open; the QPointer is null then and the
        // choice does nothing.
        choice.action = [self, screen] {
            if (self && screen)
                self->capture(screen.data());
        };
        choices.push_back(choice);
    }
    auto tile = [&](const QString& title, const QString& detail, const QString& symbol,
                    const QString& key, std::function<void()> action) {
        CaptureChoice choice;
        choice.title = title;
        choice.detail = detail;
        choice.icon = symbolIcon(symbol);
        // These tiles are marked like the screen rows although they are not screens; only the
        // window rows below are marked false.
        choice.isScreen = true;
        choice.symbol = symbol;
        choice.key = key;
        choice.action = std::move(action);
        choices.push_back(choice);
    };
    tile(QStringLiteral("A Long Page"), QStringLiteral("Scroll a window and get all of it"),
        QStringLiteral("arrow.down.doc"), QStringLiteral("l"), [self] {
            if (self)
                self->startScrollCapture();
        });
    tile(QStringLiteral("In 3 Seconds"), QStringLiteral("Time to open a menu first"),
        QStringLiteral("timer"), QStringLiteral("t"), [self] {
            if (self)
                self->captureAfterCountdown(3);
        });
    tile(QStringLiteral("Pick a Colour"), QStringLiteral("Copies its code, like #5B8CFF"),
        QStringLiteral("eyedropper"), QStringLiteral("c"), [] { ColorPick::pick(); });
    // Title, detail and symbol show the state at the moment the list is made, while the action
    // toggles whatever state holds when it runs.
    const bool recording = isRecording();
    tile(recording ? QStringLiteral("Stop Recording") : QStringLiteral("Record"),
        recording ? QStringLiteral("The recording is running")
                  : QStringLiteral("A video of your screen"),
        recording ? QStringLiteral("stop.circle") : QStringLiteral("record.circle"),
        QStringLiteral("r"), [self] {
            if (self)
                self->toggleRecording();
        });
    // The fallback picture stays the record symbol even while the tile's symbol is "stop.circle".
    // This has to follow the record tile directly, since back() means the last tile added.
    choices.back().icon = symbolIcon(QStringLiteral("record.circle"));

    // Every ordinary window of another program, browsers first, the top one first.
    const qint64 ours = QCoreApplication::applicationPid();
    std::vector<ScreenSource::Window> browsers;
    std::vector<ScreenSource::Window> others;
    // The list is walked from its end, where the topmost window is. With an editor, browser A and
    // browser B from bottom to top, the rows come out as B, A, editor.
    for (auto it = content->windows.rbegin(); it != content->windows.rend(); ++it) {
        const ScreenSource::Window& window = *it;
        if (!offersWindow(window, ours))
            continue;
        (apppicker_detail::isBrowser(window.appClass) ? browsers : others).push_back(window);
    }
    browsers.insert(browsers.end(), others.begin(), others.end());
    for (const ScreenSource::Window& window : browsers) {
        CaptureChoice choice;
        const QString app = window.appClass;
        choice.title = !window.title.isEmpty() ? window.title
            : !app.isEmpty()                   ? app
                                               : QStringLiteral("Window");
        choice.detail = app.isEmpty() ? QStringLiteral("Window") : app;
        if (!app.isEmpty()) {
            // The lower-cased window class serves as the theme's icon name; when the theme has
            // none, the choice simply keeps an empty icon.
            const QIcon icon = QIcon::fromTheme(app.toLower());
            if (!icon.isNull())
                choice.icon = icon.pixmap(36, 36).toImage();
        }
        choice.isScreen = false;
        // No picture is taken while the list is built: the grab starts when the picker calls this.
        choice.thumbnail = [window] { return apppicker_detail::windowSnapshot(window); };
        choice.action = [self, window] {
            if (self)
                self->capture(window);
        };
        choices.push_back(choice);
    }
    return choices;
}

} // namespace ombrel

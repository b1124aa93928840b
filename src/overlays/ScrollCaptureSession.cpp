/*
 * Runs a long-page capture: grabs one window again and again, hands each usable frame to a
 * stitcher and coaches the user on a small glass panel. The constructor builds the panel, begin()
 * shows it, and goPressed() leads first to start() and later to finish(). In between, a grab timer
 * drives grabNow(), grabTask(), take() and coach(), while a second timer may turn the wheel
 * through scrollTick(). coach() closes the loop: from the stitcher's last step it words the
 * status, slows or stops the wheel, and can end the capture. The window, pointer, wheel and clock
 * are reached through the functions in World.
 */
#include "overlays/ScrollCaptureSession.h"

#include "kit/AppLogo.h"
#include "kit/Glass.h"
#include "kit/GlassButton.h"
#include "kit/GlassView.h"
#include "kit/KitSurface.h"
#include "kit/LabelWrapping.h"
#include "kit/OM.h"
#include "kit/OMMetrics.h"
#include "kit/OMOrbLoader.h"
#include "kit/OMSegmented.h"
#include "kit/OMType.h"
#include "overlays/CaptureOutline.h"
#include "platform/ScreenSpace.h"
#include "platform/X11Desktop.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace ombrel {

namespace scrollcapture_detail {

const QString wholeWindowText
    = QStringLiteral("The outlined window is what gets captured. Press Start, then scroll down.");

// The status dot: a 10-point disc in the colour of the mood.
class MoodDot : public QWidget {
public:
    explicit MoodDot(QWidget* parent = nullptr)
        : QWidget(parent)
    {
        setFixedSize(10, 10);
        kit::repaintOnAppearanceChange(this);
    }
    // Keeps only the address of `colour`, so the colour must outlive the dot. It is resolved at
    // paint time, which is why a repaint after an appearance change is enough to pick up the right
    // shade.
    void setColour(const OMColor& colour)
    {
        m_colour = &colour;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_colour->resolve(this));
        painter.drawEllipse(QRectF(rect()));
    }

private:
    const OMColor* m_colour = &OM::accent();
};

const OMColor& colourOf(ScrollCaptureSession::Mood mood)
{
    using Mood = ScrollCaptureSession::Mood;
    switch (mood) {
    case Mood::working:
        return OM::accent();
    case Mood::good:
        return Glass::seen();
    case Mood::warning:
        return OM::warn();
    case Mood::problem:
        return OM::danger();
    case Mood::quiet:
        return Glass::quietText();
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can still
    // warn when a new mood is left out.
    return OM::accent();
}

// The height every flip between screen space and Qt's space uses: the first screen's, or the
// rectangle's own top when there is no screen.
double flipHeight(const QRectF& qtRect)
{
    const ScreenSpace space = ScreenSpace::current();
    return space.screens().empty() ? qtRect.bottom() : space.firstScreenHeight();
}

} // namespace scrollcapture_detail

ScrollCaptureSession::World ScrollCaptureSession::World::standard()
{
    World world;
    // Window and size are taken by value because this is a coroutine: by-value parameters are
    // copied into its frame and stay valid after the caller has gone on. The lambda captures
    // nothing for the same reason, as captures live in the lambda and not in the frame.
    world.grab = [](ScreenSource::Window window, QSize size) -> QCoro::Task<QImage> {
        const ScreenSource::Grab grabbed
            = co_await ScreenSource::current().grabWindow(window, size);
        co_return grabbed.image;
    };
    world.keepWindow = [](const ScreenSource::Window& window) {
        return ScreenSource::current().keepWindowContent(window);
    };
    // Window frames are in device pixels while Qt gives screen geometry in points, so each screen
    // is scaled up before the two are compared: 1920 by 1080 points at ratio 2 covers 3840 by 2160
    // pixels. The first screen that touches the window wins, even if most of the window lies on
    // another. With no match it falls back to the primary screen's ratio, then to 1.
    world.scale = [](const ScreenSource::Window& window) {
        for (QScreen* screen : QGuiApplication::screens()) {
            const double ratio = screen->devicePixelRatio();
            const QRect pixels(
                screen->geometry().topLeft() * ratio, screen->geometry().size() * ratio);
            if (pixels.intersects(window.frame))
                return ratio;
        }
        return QGuiApplication::primaryScreen()
            ? QGuiApplication::primaryScreen()->devicePixelRatio()
            : 1.0;
    };
    // On X11 posting input needs no permission, only the XTest extension.
    world.canScroll = [] {
        X11Desktop* desktop = X11Desktop::instance();
        return desktop && desktop->canPostInput();
    };
    // Pointer positions go out as points times this ratio and come back divided by it, so the
    // position read in scrollTick() can be compared with an area in points. It is asked for anew
    // on each call, so a changed screen setup is picked up.
    auto ratio = [] {
        QScreen* screen = QGuiApplication::primaryScreen();
        return screen ? screen->devicePixelRatio() : 1.0;
    };
    world.movePointer = [ratio](QPointF at) {
        if (X11Desktop* desktop = X11Desktop::instance())
            desktop->movePointer((at * ratio()).toPoint());
    };
    world.pointer = [ratio]() -> std::optional<QPointF> {
        X11Desktop* desktop = X11Desktop::instance();
        if (!desktop)
            return std::nullopt;
        const auto at = desktop->pointer();
        if (!at)
            return std::nullopt;
        return QPointF(*at) / ratio();
    };
    world.scrollDown = [](int notches) {
        if (X11Desktop* desktop = X11Desktop::instance())
            desktop->scrollWheel(notches);
    };
    world.activate = [](const ScreenSource::Window& window) {
        if (X11Desktop* desktop = X11Desktop::instance())
            desktop->activate(window.windowID);
    };
    // A steady clock, because coach() compares times to hold a message for two seconds; a change
    // of the wall clock must not stretch or cut that.
    world.now = [] {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    };
    return world;
}

// Builds the whole panel but shows nothing; begin() does that. The World functions may be left
// empty, as each is tested before its call, except `now`, which coach() calls directly and which
// therefore must be set.
ScrollCaptureSession::ScrollCaptureSession(const ScreenSource::Window& window,
    const QString& appName, std::function<void(std::optional<QImage>)> onDone, World world)
    : GlassPopover(OMRadius::dialog, false)
    , m_window(window)
    , m_world(std::move(world))
    , m_onDone(std::move(onDone))
{
    using namespace scrollcapture_detail;
    setObjectName(QStringLiteral("om.scrollCapture"));
    setWindowTitle(QStringLiteral("Capture a long page"));
    setAccessibleName(QStringLiteral("Capture a long page"));

    // The window's frame in points, then in screen space.
    m_scale = m_world.scale ? std::max(0.1, m_world.scale(window)) : 1.0;
    // The scale was held at 0.1 or more, so these divisions never meet zero. A window of 2400 by
    // 1600 pixels at scale 2 becomes 1200 by 800 points. The outline, the panel's place and the
    // scrolled area all start from this frame, while grabs go on using the pixel size in m_window.
    const QRectF qtFrame(
        QPointF(window.frame.topLeft()) / m_scale, QSizeF(window.frame.size()) / m_scale);
    m_windowFrame = ScreenSpace::flipped(qtFrame, flipHeight(qtFrame));
    const QString name = !appName.isEmpty() ? appName : QStringLiteral("This window");
    m_outline = std::make_unique<CaptureOutline>(m_windowFrame, name);

    QWidget* root = glass();
    root->setFixedWidth(340);
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(appIconView(30), 0, Qt::AlignVCenter);
    m_heading = new QLabel(QStringLiteral("Capture a long page"));
    m_heading->setFont(OMType::title());
    OM::setTextInk(m_heading, OM::text());
    header->addWidget(m_heading, 0, Qt::AlignVCenter);
    m_workingOrb = new OMOrbLoader(22, OMOrbLoader::Mode::spin);
    m_workingOrb->setToolTip(QStringLiteral("Capturing"));
    m_workingOrb->setAccessibleName(QStringLiteral("Capturing"));
    m_workingOrb->hide();
    header->addWidget(m_workingOrb, 0, Qt::AlignVCenter);
    header->addStretch(1);
    column->addLayout(header);
    column->addSpacing(16 - 12);

    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(8);
    auto* dot = new MoodDot;
    m_dot = dot;
    m_status = new QLabel;
    m_status->setFont(OMType::body());
    OM::setTextInk(m_status, OM::text());
    wrapsWords(m_status);
    m_status->setMaximumWidth(300);
    // First baselines: the dot sits level with the text's first line.
    const int firstLine = QFontMetrics(OMType::body()).height();
    auto* dotHolder = new QVBoxLayout;
    dotHolder->setContentsMargins(0, std::max(0, (firstLine - 10) / 2), 0, 0);
    dotHolder->addWidget(dot);
    dotHolder->addStretch(1);
    statusRow->addLayout(dotHolder);
    statusRow->addWidget(m_status, 1);
    column->addLayout(statusRow);

    m_choice = new OMSegmented({QStringLiteral("Whole window"), QStringLiteral("Choose a part")});
    m_choice->setAccessibleName(QStringLiteral("What to capture"));
    // The controls hold plain std::function callbacks, which Qt does not disconnect when the
    // session is destroyed. The guarded pointer turns a late call into nothing.
    QPointer<ScrollCaptureSession> self(this);
    m_choice->onChange = [self](int index) {
        if (self)
            self->choiceChanged(index);
    };
    column->addWidget(m_choice, 0, Qt::AlignLeft);

    m_autoScroll = new QCheckBox(QStringLiteral("Scroll for me"));
    m_autoScroll->setFont(OMType::body());
    OM::setTextInk(m_autoScroll, OM::text());
    m_autoScroll->setToolTip(
        QStringLiteral("It scrolls the page at a safe speed and stops by itself at the bottom."));
    m_autoScroll->setAccessibleName(QStringLiteral("Scroll for me"));
    // The box stays disabled when input can't be posted, so through the panel m_scrollsForYou
    // keeps its initial false and start() makes no scroll timer.
    m_autoScroll->setEnabled(m_world.canScroll && m_world.canScroll());
    connect(m_autoScroll, &QCheckBox::toggled, this, [this](bool ticked) { autoChanged(ticked); });
    column->addWidget(m_autoScroll);
    // These two rows only matter before Start; start() hides them through this array.
    m_setupRows[0] = m_choice;
    m_setupRows[1] = m_autoScroll;

    m_progress = new QLabel;
    m_progress->setFont(OMType::number(12, OMType::Weight::medium));
    OM::setTextInk(m_progress, OM::text2());
    m_progress->hide();
    column->addWidget(m_progress);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    m_cancel = new GlassButton(QStringLiteral("Cancel"), false, [self] {
        if (self)
            self->cancelPressed();
    });
    m_go = new GlassButton(QStringLiteral("Start"), true, [self] {
        if (self)
            self->goPressed();
    });
    buttons->addWidget(m_cancel, 1);
    buttons->addWidget(m_go, 1);
    column->addLayout(buttons);

    kit::repaintOnAppearanceChange(this, [this] {
        OM::setTextInk(m_heading, OM::text());
        OM::setTextInk(m_status, OM::text());
        OM::setTextInk(m_progress, OM::text2());
        OM::setTextInk(m_autoScroll, OM::text());
    });

    // The panel isn't visible yet, so this sets text and colour without placing anything; begin()
    // calls place() itself.
    tell(wholeWindowText, Mood::working);
    m_outline->onPicked = [self](std::optional<QRectF> part) {
        if (!self)
            return;
        // An empty answer is stored too: it clears an earlier part, so grabTask() goes back to
        // passing on the full frame.
        self->m_part = part;
        if (part) {
            self->tell(QStringLiteral(
                           "Only the outlined part gets captured. Press Start, then scroll down."),
                Mood::working);
        } else {
            self->tell(QStringLiteral("That box was too small, so it's the whole window. Drag "
                                      "again to choose a part."),
                Mood::working);
            self->m_choice->select(0, true);
        }
    };
}

ScrollCaptureSession::~ScrollCaptureSession()
{
    stopTimers();
}

void ScrollCaptureSession::begin()
{
    // Before the outline shows: from now on the window's own pixels are kept apart from what
    // lies over them, and the first grab after Start is already clean.
    if (m_world.keepWindow && !m_keptWindow)
        m_keptWindow = m_world.keepWindow(m_window);
    if (m_world.activate)
        m_world.activate(m_window);
    m_outline->show();
    place();
}

// Measures the panel for its current texts and puts it 20 points in from the right and lower edges
// of the free area. tell() calls it again whenever the status changes while the panel shows, since
// a longer text may wrap onto another line.
void ScrollCaptureSession::place()
{
    // The layout takes in the texts just changed before it is measured: a status that grew a
    // line would otherwise leave the panel a line short, its buttons on its bottom edge.
    QLayout* column = glass()->layout();
    column->invalidate();
    column->activate();
    const int w = glass()->width();
    // The status wraps, so the height depends on the width; the larger of the two measures leaves
    // no row squeezed.
    const int h = std::max(column->totalHeightForWidth(w), column->totalMinimumSize().height());
    const ScreenSpace space = ScreenSpace::current();
    std::optional<int> screen = space.screenIntersecting(m_windowFrame);
    if (!screen && !space.screens().empty())
        screen = 0; // the main screen, which is also the first
    // With no screen at all, a made-up area 40 points larger than the panel each way leaves the
    // usual 20 on every side.
    const QRectF visible = screen ? space.visibleFrame(*screen) : QRectF(0, 0, w + 40, h + 40);
    // In screen space y grows upwards, so top(), the smaller y, is the lower edge here. toQt()
    // turns the frame over for Qt.
    const QRectF frame(visible.right() - w - 20, visible.top() + 20, w, h);
    present(space.toQt(frame).toRect());
}

void ScrollCaptureSession::tell(const QString& text, Mood mood)
{
    m_status->setText(text);
    m_mood = mood;
    static_cast<scrollcapture_detail::MoodDot*>(m_dot)->setColour(
        scrollcapture_detail::colourOf(mood));
    if (isVisible())
        place();
}

QString ScrollCaptureSession::heading() const
{
    return m_heading->text();
}

QString ScrollCaptureSession::status() const
{
    return m_status->text();
}

QString ScrollCaptureSession::progress() const
{
    return m_progress->text();
}

bool ScrollCaptureSession::progressShown() const
{
    return !m_progress->isHidden();
}

QString ScrollCaptureSession::goLabel() const
{
    return m_go->label();
}

bool ScrollCaptureSession::autoScrollEnabled() const
{
    return m_autoScroll->isEnabled();
}

// One button does both jobs: it starts the capture, and once that runs it ends it. After m_done is
// set it does nothing, so a session can't be started a second time.
void ScrollCaptureSession::goPressed()
{
    if (m_capturing)
        finish();
    else if (!m_done)
        start();
}

void ScrollCaptureSession::cancelPressed()
{
    if (m_done)
        return;
    // The panel and outline are gone before onDone runs, and m_done is set by then, so a call back
    // into this method from onDone returns at once.
    dismiss();
    m_done = true;
    if (m_onDone)
        m_onDone(std::nullopt);
}

void ScrollCaptureSession::choiceChanged(int index)
{
    // The part is fixed once the capture runs: changing it midway would feed the stitcher frames
    // of a different size.
    if (m_capturing || m_done)
        return;
    if (index == 1) {
        tell(QStringLiteral(
                 "Drag a box over the part that scrolls, like the page without its sidebar."),
            Mood::working);
        m_outline->choosePart();
    } else {
        m_part.reset();
        m_outline->highlight(std::nullopt);
        tell(scrollcapture_detail::wholeWindowText, Mood::working);
    }
}

void ScrollCaptureSession::autoChanged(bool ticked)
{
    // Kept apart from the tick itself: scrollTick() and coach() clear this flag when they give up
    // scrolling, without touching the box, and from then on the messages address a user who
    // scrolls by hand.
    m_scrollsForYou = ticked;
}

QRectF ScrollCaptureSession::scrolledArea() const
{
    return CaptureOutline::captureFrame(m_windowFrame, m_part);
}

// One fortieth of the height each tick, held between 6 and 40 pixels. A height of 800 gives 20;
// 200 would give 5 and is raised to 6; 2000 would give 50 and is cut to 40.
int ScrollCaptureSession::scrollStep(double height)
{
    return int(std::clamp(height * 0.025, 6.0, 40.0));
}

// Rounds to half screens: 1250 rows of 1000 give r = 1.25, 2r = 2.5 rounds to 3, so the text says
// 1.5 screens; 2000 rows give 2, without a decimal. Anything that would round to 0, 0.5 or 1 reads
// as 1 screen, and so does a screen height of 0, which start() passes before a frame has arrived.
QString ScrollCaptureSession::progressText(int stitched, int screenHeight)
{
    const double r = screenHeight >= 1 ? double(stitched) / screenHeight : 0;
    const double n = std::round(2 * r) / 2;
    if (r < 0.75 || n == 1)
        return QStringLiteral("Captured so far: 1 screen");
    const QString number
        = n == std::floor(n) ? QString::number(int(n)) : QString::number(n, 'f', 1);
    return QStringLiteral("Captured so far: ") + number + QStringLiteral(" screens");
}

// Switches the panel from set-up to capture. Rows are hidden and shown before tell(), because
// tell() is what measures the panel again through place().
void ScrollCaptureSession::start()
{
    m_capturing = true;
    m_workingOrb->show();
    for (QWidget* row : m_setupRows)
        row->hide();
    m_progress->show();
    m_go->setLabel(QStringLiteral("Done"));
    m_heading->setText(QStringLiteral("Capturing"));
    m_outline->startCapturing();
    tell(m_scrollsForYou ? QStringLiteral("Scrolling for you. Keep the pointer still.")
                         : QStringLiteral("Start scrolling down."),
        Mood::working);
    updateProgress(0);
    if (m_world.activate)
        m_world.activate(m_window);

    // The first grab is started here instead of waiting for the timer's first tick, so it is under
    // way before the wheel can turn.
    grabNow();
    QPointer<ScrollCaptureSession> self(this);
    m_timer = new QTimer(this);
    m_timer->setInterval(m_world.grabIntervalMs);
    connect(m_timer, &QTimer::timeout, this, [self] {
        if (self)
            self->grabNow();
    });
    m_timer->start();

    if (m_scrollsForYou) {
        const QRectF area = scrolledArea();
        const double height = scrollcapture_detail::flipHeight(area);
        // Wheel events go to whatever lies under the pointer, so it is put in the middle of the
        // area first. The subtraction turns the y-up centre into Qt's y-down coordinates.
        if (m_world.movePointer)
            m_world.movePointer(QPointF(area.center().x(), height - area.center().y()));
        m_step = scrollStep(area.height());
        m_wheelCarry = 0;
        m_scroller = new QTimer(this);
        m_scroller->setInterval(m_world.scrollIntervalMs);
        connect(m_scroller, &QTimer::timeout, this, [self] {
            if (self)
                self->scrollTick();
        });
        m_scroller->start();
    }
}

void ScrollCaptureSession::scrollTick()
{
    if (!m_scroller)
        return;
    // Scrolling for the user stops as soon as the pointer leaves the page, so the wheel never
    // turns in another window the user moved to.
    if (m_world.pointer) {
        const QRectF area = scrolledArea();
        const QRectF qtArea = ScreenSpace::flipped(area, scrollcapture_detail::flipHeight(area));
        const auto at = m_world.pointer();
        // An unknown position doesn't count as leaving: the wheel then keeps turning.
        if (at && !qtArea.contains(*at)) {
            stopScrolling();
            m_scrollsForYou = false;
            tell(QStringLiteral(
                     "You moved the pointer, so it stopped scrolling. Scroll on yourself, or "
                     "press Done."),
                Mood::quiet);
            return;
        }
    }
    // The wheel turns in notches: the step's pixels are saved up until a notch's worth.
    m_wheelCarry += m_step;
    const int notches = m_wheelCarry / pixelsPerNotch;
    if (notches > 0) {
        m_wheelCarry -= notches * pixelsPerNotch;
        if (m_world.scrollDown)
            m_world.scrollDown(notches);
    }
}

void ScrollCaptureSession::grabNow()
{
    // Grabs never overlap: a tick that comes while one is under way is dropped. grabTask() must
    // therefore clear m_busy on each way out while the session lives, or no later tick would grab
    // again.
    if (m_busy)
        return;
    m_busy = true;
    grabTask();
}

QCoro::Task<void> ScrollCaptureSession::grabTask()
{
    QPointer<ScrollCaptureSession> self(this);
    if (!m_capturing || !m_world.grab) {
        m_busy = false;
        co_return;
    }
    const QImage image = co_await m_world.grab(m_window, m_window.frame.size());
    // The session may have been destroyed while the grab was under way; from here on members may
    // only be touched if it still exists.
    if (!self)
        co_return;
    if (image.isNull()) {
        m_busy = false; // the next tick tries again
        co_return;
    }
    QImage frame = image;
    if (m_part) {
        // The part in the picture's pixels, widened to whole pixels.
        const QRectF pixels(m_part->x() * m_scale, m_part->y() * m_scale, m_part->width() * m_scale,
            m_part->height() * m_scale);
        // Left and top round down, right and bottom round up, and the 1 comes off because QRect's
        // corner points are inclusive. At scale 1.5 a part at x 11, 101 wide, spans 16.5 to 168
        // and becomes columns 16 to 167, 152 in all. It is then cut to the picture; if nothing is
        // left, the full frame is used.
        const QRect whole
            = QRect(QPoint(int(std::floor(pixels.left())), int(std::floor(pixels.top()))),
                QPoint(int(std::ceil(pixels.right())) - 1, int(std::ceil(pixels.bottom())) - 1))
                  .intersected(image.rect());
        if (!whole.isEmpty())
            frame = image.copy(whole);
    }
    take(frame);
    m_busy = false;
}

void ScrollCaptureSession::take(const QImage& frame)
{
    // Must come before coach(), which reads the result of this very step from the stitcher. The
    // height passed on is that of the cropped frame, so progress counts screens of the chosen
    // part.
    m_stitcher.add(frame);
    coach(frame.height());
}

void ScrollCaptureSession::updateProgress(int screenHeight)
{
    m_progress->setText(progressText(m_stitcher.height(), screenHeight));
}

void ScrollCaptureSession::coach(int screenHeight)
{
    using Kind = ScrollStitcher::Step::Kind;
    updateProgress(screenHeight);
    const ScrollStitcher::Step step = m_stitcher.lastStep();
    switch (step.kind) {
    case Kind::first:
        break;
    case Kind::moved: {
        m_hasMoved = true;
        m_stillCount = 0;
        // For two seconds after a loss, moves leave the status, the slow count and the wheel step
        // alone, so the request to scroll back stays readable.
        if (m_world.now() <= m_lostUntil)
            break;
        // The share of the frame that moved since the last one. With 800 rows, 500 moved is 0.625
        // and too fast, 120 is 0.15 and good, 30 is 0.0375 and slow. The divisor is at least 1, so
        // an empty frame can't divide by zero.
        const double ratio = double(step.rows) / double(step.of < 2 ? 1 : step.of);
        if (ratio > 0.55 && m_scroller) {
            // It is our own wheel that is near the limit: it turns slower from now on, and the
            // user, who is asked to keep the pointer still, is not told to slow down.
            m_slowCount = 0;
            // Halves on every fast step, 20, 10, 5, 2, 1, and the floor of 1 keeps it from
            // reaching 0, which would stop the wheel for good.
            m_step = std::max(1, m_step / 2);
            tell(QStringLiteral("Scrolling for you. It stops at the bottom."), Mood::good);
        } else if (ratio > 0.55) {
            m_slowCount = 0;
            tell(QStringLiteral("Slow down a little, you're near the limit."), Mood::warning);
        } else if (ratio < 0.05) {
            ++m_slowCount;
            // One slow step says little, so the hint waits for the fifth; a step at good or high
            // speed sets the count back to 0.
            if (m_slowCount >= 5 && !m_scrollsForYou)
                tell(QStringLiteral("You can go faster."), Mood::working);
        } else {
            m_slowCount = 0;
            tell(m_scrollsForYou ? QStringLiteral("Scrolling for you. It stops at the bottom.")
                                 : QStringLiteral("Good speed, keep going."),
                Mood::good);
        }
        break;
    }
    case Kind::still:
        ++m_stillCount;
        if (m_hasMoved) {
            // Once the page has moved, stillness means a pause or the bottom. Six still frames,
            // about 1.8 seconds at the standard interval, are taken as the bottom when the wheel
            // is ours; a user who scrolls by hand may only be reading, so the capture stays open.
            if (m_stillCount < 6)
                break;
            if (m_scrollsForYou)
                finish();
            else
                tell(QStringLiteral("Paused. Keep scrolling, or press Done if that's the end."),
                    Mood::quiet);
        } else {
            if (m_stillCount < 7)
                break;
            if (m_scrollsForYou) {
                tell(QStringLiteral("The page isn't moving. Is the pointer over it?"),
                    Mood::working);
                // Nothing moves under the wheel: stop turning it, and let the user scroll.
                stopScrolling();
                m_scrollsForYou = false;
            } else {
                tell(QStringLiteral("Start scrolling down. Nothing has moved yet."), Mood::working);
            }
        }
        break;
    case Kind::lost:
        // Later moves compare the clock with this moment: a loss at 10.0 holds the message through
        // 12.0.
        m_lostUntil = m_world.now() + 2;
        tell(m_scrollsForYou ? QStringLiteral("Lost its place. Scroll up a little.")
                             : QStringLiteral("Too fast, so a bit was missed. Scroll back up a "
                                              "little, then go slower."),
            Mood::problem);
        break;
    case Kind::full:
        stopScrolling();
        if (m_scrollsForYou)
            finish();
        tell(QStringLiteral("That's as long as one picture can be. Press Done."), Mood::warning);
        break;
    }
}

// May run inside the scroll timer's own timeout, by way of scrollTick(), so the timer is deleted
// later and not on the spot. The cleared pointer also tells coach() that the wheel is no longer
// ours. Calling it with no timer is fine.
void ScrollCaptureSession::stopScrolling()
{
    if (m_scroller) {
        m_scroller->stop();
        m_scroller->deleteLater();
    }
    m_scroller = nullptr;
}

void ScrollCaptureSession::stopTimers()
{
    if (m_timer) {
        m_timer->stop();
        m_timer->deleteLater();
    }
    m_timer = nullptr;
    stopScrolling();
}

void ScrollCaptureSession::finish()
{
    if (!m_capturing)
        return;
    // Cleared before anything else, so a second call returns above and the picture is handed over
    // only once.
    m_capturing = false;
    m_workingOrb->hide();
    stopTimers();
    // onDone gets this only after dismiss() has hidden the panel and closed the outline, so both
    // are off the screen when the picture arrives.
    std::optional<QImage> picture = m_stitcher.finished();
    dismiss();
    m_done = true;
    if (m_onDone)
        m_onDone(std::move(picture));
}

// Can be called in any state and more than once: stopTimers() copes with timers that are already
// gone, and the reset does nothing when no window is kept. It leaves m_done alone; finish() and
// cancelPressed() set that themselves.
void ScrollCaptureSession::dismiss()
{
    m_capturing = false;
    m_workingOrb->hide();
    stopTimers();
    m_keptWindow.reset();
    if (m_outline)
        m_outline->close();
    hide();
}

} // namespace ombrel

/*
 * Takes a screen recording from the menu to the finished file, one at a time. toggleRecording
 * stops a running recording or opens the menu; a chosen item goes through startRecording to the
 * coroutine runStart, which awaits the recorder and puts up the signs, frame and voice panel. The
 * recorder's onFinish leads to recordingEnded, which clears all of that and passes on the result.
 * Outside effects mostly go through m_world, and callbacks check a QPointer because they may run
 * after the control has gone.
 */
#include "recording/RecordingControl.h"

#include "kit/Chime.h"
#include "platform/Defaults.h"
#include "recording/RecordingClock.h"
#include "recording/RecordingFrame.h"
#include "recording/RecordingVoicePanel.h"
#include "sending/Permissions.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QTimer>

#include <chrono>

namespace ombrel {

namespace recordingcontrol_detail {

// The real recorder, as the control drives it.
class LiveRecorder : public RecordingControl::Recorder {
public:
    LiveRecorder(ScreenRecorder::World world, bool zoom)
        : m_recorder(std::move(world))
    {
        m_recorder.setZoomsOnClicks(zoom);
        // The outer callbacks are looked up when an event comes, not copied here, so the control
        // can set them after construction, as it does with onVoiceLevel once recording has
        // started. They capture `this`, so the object must stay at one address.
        m_recorder.onFinish = [this](const ScreenRecorder::Outcome& outcome) {
            if (onFinish)
                onFinish(outcome);
        };
        m_recorder.onFinishing = [this] {
            if (onFinishing)
                onFinishing();
        };
        m_recorder.onVoiceLevel = [this](double level) {
            if (onVoiceLevel)
                onVoiceLevel(level);
        };
    }

    QCoro::Task<std::optional<QString>> start(
        ScreenRecorder::Target target, double scale, bool microphone) override
    {
        return m_recorder.start(std::move(target), scale, microphone);
    }
    void stop() override { m_recorder.stop(); }
    bool hasSound() const override { return m_recorder.hasSound(); }

private:
    ScreenRecorder m_recorder;
};

// Names of browsers, whose windows the menu offers first. Window classes differ in case between
// desktops ("firefox", "Firefox"), so they are compared case-blind.
bool isBrowser(const QString& name)
{
    static const QStringList browsers = {QStringLiteral("Chrome"), QStringLiteral("Safari"),
        QStringLiteral("Firefox"), QStringLiteral("Arc"), QStringLiteral("Edge"),
        QStringLiteral("Brave"), QStringLiteral("Opera")};
    for (const QString& browser : browsers) {
        // A part of the name is enough: the class "google-chrome" matches "Chrome".
        if (name.contains(browser, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

double screenScale(const QScreen* screen)
{
    // With no screen the scale is 1, so callers can divide by it without a check.
    return screen ? screen->devicePixelRatio() : 1.0;
}

} // namespace recordingcontrol_detail

using namespace recordingcontrol_detail;

std::unique_ptr<RecordingControl::Recorder> RecordingControl::screenRecorder(
    ScreenRecorder::World world, bool zoom)
{
    return std::make_unique<LiveRecorder>(std::move(world), zoom);
}

RecordingControl::World RecordingControl::World::standard(ScreenRecorder::World recorderWorld)
{
    World w;
    // The recorder's world is kept by value and copied for each recorder, so one control can make
    // many recordings from it.
    w.makeRecorder = [recorderWorld](bool zoom) { return screenRecorder(recorderWorld, zoom); };
    w.screenCaptureAllowed = [] { return ScreenSource::current().preflight(); };
    w.explainScreenRecording = [] { Permissions::explainScreenRecording(); };
    w.alert
        = [](const QString& title, const QString& message) { Permissions::show(title, message); };
    w.explainFailure = [](const QString& title, const std::optional<QString>& error) {
        Permissions::explainFailure(title, error);
    };
    // The desktop gives every program of the user its microphones: there is nothing to ask.
    w.microphoneAccess = [] { return MicrophoneAccess::authorized; };
    w.askForMicrophone = [] { return true; };
    w.chime = [](bool starting) {
        if (starting)
            Chime::start();
        else
            Chime::stop();
    };
    w.report = [](OmbrelBarLink::State state, const std::optional<QString>& text) {
        OmbrelBarLink::report(state, text);
    };
    w.shareableContent = [] { return ScreenSource::current().shareableContent(); };
    w.wholeScreen = [] { return QGuiApplication::primaryScreen(); };
    w.popUp = [](QMenu* menu) { menu->popup(QCursor::pos()); };
    w.now = [] {
        using namespace std::chrono;
        // The steady clock doesn't jump when the system time is changed, so the elapsed time on
        // display can't either.
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    };
    // With no frame given, startTimer leaves the voice panel unshown; whoever has buttons on
    // screen replaces this function.
    w.buttonsFrame = [] { return std::optional<QRectF>(); };
    w.ownProcess = QCoreApplication::applicationPid();
    return w;
}

RecordingControl::RecordingControl(World world, QObject* parent)
    : QObject(parent)
    , m_world(std::move(world))
{
}

RecordingControl::~RecordingControl()
{
    dropWindows();
}

// The order of the checks decides, as several flags can be set together. Zooming follows saving
// without clearing it, so it is tested first, and a recorder outranks m_isStartingRecording, which
// stays true until runStart has put everything up.
RecordingControl::State RecordingControl::state() const
{
    if (m_recorder) {
        if (m_zooming)
            return State::zooming;
        return m_saving ? State::saving : State::recording;
    }
    if (m_isStartingRecording)
        return State::starting;
    return m_choosing ? State::choosing : State::idle;
}

void RecordingControl::toggleRecording()
{
    if (m_recorder) {
        m_world.chime(false);
        // Done before stop, so that if the recorder reports its end during that call, the idle
        // signs set by recordingEnded are not overwritten with "Saving…".
        showSaving();
        // Stopping twice changes nothing: the recorder finishes once.
        m_recorder->stop();
        return;
    }
    // While the recorder is starting there is nothing to stop yet, so a press is ignored.
    if (m_isStartingRecording)
        return;
    if (!m_world.screenCaptureAllowed()) {
        m_world.explainScreenRecording();
        return;
    }
    showRecordingMenu();
}

std::vector<RecordingControl::Candidate> RecordingControl::candidates(
    const std::vector<ScreenSource::Window>& windows, qint64 ownProcess, double scale)
{
    std::vector<Candidate> browsers;
    std::vector<Candidate> others;
    // The windows come bottom to top; the menu lists the top one first.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        const ScreenSource::Window& window = *it;
        if (window.layer != 0 || !window.onScreen || window.title.isEmpty())
            continue;
        if (window.ownerPID == ownProcess)
            continue;
        // Frames are in device pixels and the limits in scaled units: at scale 2 a window 400
        // pixels wide counts as 200 and is left out, while one of 402 passes if it is tall enough.
        if (window.frame.width() / scale <= 200 || window.frame.height() / scale <= 150)
            continue;
        Candidate candidate;
        candidate.window = window;
        candidate.name = window.appClass.isEmpty() ? QStringLiteral("Window") : window.appClass;
        candidate.title = candidate.name + QStringLiteral(": ") + window.title.left(44);
        (isBrowser(window.appClass) ? browsers : others).push_back(candidate);
    }
    // Browsers go first, and both groups keep their top-to-bottom order.
    browsers.insert(browsers.end(), others.begin(), others.end());
    return browsers;
}

// The menu is built anew each time, so its windows and ticks are those of this moment. Its actions
// copy what they need, because they run after this method has returned.
void RecordingControl::showRecordingMenu()
{
    QScreen* screen = m_world.wholeScreen ? m_world.wholeScreen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    auto menu = std::make_unique<QMenu>();
    menu->setObjectName(QStringLiteral("om.recordingMenu"));
    menu->setAccessibleName(QStringLiteral("Recording"));
    QPointer<RecordingControl> self(this);

    const std::optional<ScreenSource::Content> content = m_world.shareableContent();
    // The display of that screen as the screen source lists it, else the first listed.
    ScreenSource::Display display;
    if (content && !content->displays.empty()) {
        display = content->displays.front();
        for (const ScreenSource::Display& listed : content->displays) {
            if (screen && listed.name == screen->name()) {
                display = listed;
                break;
            }
        }
    }
    const QRectF wholeArea = screen ? QRectF(screen->geometry()) : QRectF();
    menu->addAction(QStringLiteral("Record Whole Screen"), this, [self, display, wholeArea] {
        if (!self)
            return;
        ScreenRecorder::Target target;
        target.kind = ScreenRecorder::Target::Kind::screen;
        target.display = display;
        self->startRecording(
            target, QStringLiteral("whole screen"), wholeArea, std::nullopt, display.scale);
    });

    const double scale = screenScale(QGuiApplication::primaryScreen());
    const std::vector<Candidate> windows = content
        ? candidates(content->windows, m_world.ownProcess, scale)
        : std::vector<Candidate>();
    if (!windows.empty()) {
        menu->addSeparator();
        // A disabled entry that serves as the heading for the windows below it.
        menu->addAction(QStringLiteral("Record One Window"))->setEnabled(false);
        for (const Candidate& candidate : windows) {
            menu->addAction(candidate.title, this, [self, candidate, scale] {
                if (!self)
                    return;
                ScreenRecorder::Target target;
                target.kind = ScreenRecorder::Target::Kind::window;
                target.window = candidate.window;
                const QRectF frame = candidate.window.frame;
                // The recorder gets the window itself, while the frame drawn around it needs
                // scaled units: at scale 2 a window at (200, 100) sized 1600 x 1200 is outlined at
                // (100, 50), 800 x 600.
                self->startRecording(target, candidate.name,
                    QRectF(frame.topLeft() / scale, frame.size() / scale),
                    candidate.window.windowID, scale);
            });
        }
    }

    menu->addSeparator();
    // The settings are stored as "without", so a tick means the stored value is false, and
    // choosing the entry flips it. The action keeps `key` as a bare pointer, so the text must
    // outlive the menu.
    auto option = [&](const QString& title, const char* key) {
        QAction* action = menu->addAction(title);
        action->setCheckable(true);
        action->setChecked(!Defaults::standard().boolValue(QString::fromLatin1(key)));
        connect(action, &QAction::triggered, this, [self, key] {
            Defaults& defaults = Defaults::standard();
            defaults.set(QString::fromLatin1(key), !defaults.boolValue(QString::fromLatin1(key)));
            // The menu comes back with the new tick, once this one has gone.
            QTimer::singleShot(0, self, [self] {
                if (self)
                    self->showRecordingMenu();
            });
        });
    };
    option(QStringLiteral("With Sound"), withoutSoundKey);
    option(QStringLiteral("Zoom and Follow My Pointer"), withoutZoomKey);

    connect(menu.get(), &QMenu::aboutToHide, this, [self] {
        if (self)
            self->m_choosing = false;
    });
    if (m_recordingMenu) {
        // The menu last built may be the one whose option brought this one up.
        m_recordingMenu->hide();
        // Deleted later, not at once, because this may be running while the old menu is still
        // handling its own events.
        m_recordingMenu.release()->deleteLater();
    }
    m_recordingMenu = std::move(menu);
    // Set after the old menu is hidden, since hiding it runs the handler that clears this flag.
    m_choosing = true;
    m_world.popUp(m_recordingMenu.get());
}

bool RecordingControl::microphoneAllowed()
{
    // The user's own choice is checked first, so with sound turned off no permission is asked for
    // and no alert appears.
    if (Defaults::standard().boolValue(QString::fromLatin1(withoutSoundKey)))
        return false;
    switch (m_world.microphoneAccess()) {
    case MicrophoneAccess::notDetermined:
        return m_world.askForMicrophone();
    case MicrophoneAccess::authorized:
        return true;
    case MicrophoneAccess::denied:
        break;
    }
    // Reached only when access is denied. The user is told, and the recording goes ahead without
    // the microphone.
    m_world.alert(QStringLiteral("Recording without your voice"),
        QStringLiteral("Ombrel Capture isn't allowed to use the microphone. You can turn it on "
                       "in Settings > Privacy > Microphone."));
    return false;
}

void RecordingControl::startRecording(const ScreenRecorder::Target& target, const QString& name,
    const QRectF& around, std::optional<quint32> windowID, double scale)
{
    // A menu can still be open when a recording has begun, so a second choice is refused here. The
    // flag is raised before runStart, which gives up control while it waits for the recorder.
    if (m_isStartingRecording || m_recorder)
        return;
    m_isStartingRecording = true;
    m_choosing = false;
    runStart(target, name, around, windowID, scale);
}

// The arguments are taken by value because the coroutine goes on after startRecording has returned
// and its references may have ended.
QCoro::Task<void> RecordingControl::runStart(ScreenRecorder::Target target, QString name,
    QRectF around, std::optional<quint32> windowID, double scale)
{
    QPointer<RecordingControl> self(this);
    const bool zoom = !Defaults::standard().boolValue(QString::fromLatin1(withoutZoomKey));
    const bool microphone = microphoneAllowed();
    std::unique_ptr<Recorder> recorder = m_world.makeRecorder(zoom);
    recorder->onFinish = [self](const ScreenRecorder::Outcome& outcome) {
        if (self)
            self->recordingEnded(outcome);
    };
    recorder->onFinishing = [self] {
        if (!self)
            return;
        self->m_zooming = true;
        // Works on a copy of the current signs, so only the texts change and the rest stays as
        // showSaving or runStart left it.
        Signs signs = self->m_signs;
        signs.toolTip = QStringLiteral("Adding the zooming to your video…");
        signs.time = QStringLiteral("Zooming…");
        signs.statusTitle = QStringLiteral(" Zooming…");
        self->setSigns(signs);
    };
    const std::optional<QString> failed = co_await recorder->start(target, scale, microphone);
    // The control may have been destroyed during the wait, so no member may be touched before this
    // check. The recorder belongs to the coroutine until then and goes with it.
    if (!self)
        co_return;
    if (failed) {
        m_isStartingRecording = false;
        // m_recorder was not set, so clearing the flag is enough to leave the starting state. The
        // recorder is retired, not destroyed here, as it may be what resumed this coroutine.
        retire(std::move(recorder));
        m_world.explainFailure(QStringLiteral("Couldn't start recording"), failed);
        co_return;
    }

    m_world.chime(true);
    // From here state() reports a recording and toggleRecording stops it.
    m_recorder = std::move(recorder);
    m_saving = false;
    m_zooming = false;
    Signs signs;
    signs.symbol = QStringLiteral("stop.fill");
    signs.alert = true;
    signs.pulsing = true;
    signs.toolTip = QStringLiteral("Stop recording ") + name;
    setSigns(signs);
    m_world.report(OmbrelBarLink::State::recording, QStringLiteral("Recording"));
    if (onRecordingChanged)
        onRecordingChanged();

    m_recordingFrame = std::make_unique<RecordingFrame>(name);
    m_recordingFrame->show(around, windowID);
    // A microphone that could not be opened records nothing: no meter to show then.
    if (microphone && m_recorder->hasSound()) {
        m_voicePanel = std::make_unique<RecordingVoicePanel>([self] {
            if (self)
                self->toggleRecording();
        });
        // showSaving removes the panel while the recorder is still finishing, so levels that
        // arrive after that find the pointer empty and are ignored.
        QPointer<RecordingVoicePanel> panel(m_voicePanel.get());
        m_recorder->onVoiceLevel = [panel](double level) {
            if (panel)
                panel->hear(level);
        };
    }
    // Comes after the panel is made, because startTimer is what shows it.
    startTimer();
    m_isStartingRecording = false;
}

void RecordingControl::startTimer()
{
    m_startedAt = m_world.now();
    Signs signs = m_signs;
    // Shows "00:00" at once instead of leaving the time blank until the first tick.
    signs.time = RecordingClock::formatTime(0);
    signs.statusTitle = QStringLiteral(" ") + *signs.time;
    setSigns(signs);
    if (m_voicePanel) {
        if (const std::optional<QRectF> anchor = m_world.buttonsFrame())
            m_voicePanel->show(*anchor);
    }
    delete m_recordingTimer;
    m_recordingTimer = new QTimer(this);
    m_recordingTimer->setTimerType(Qt::PreciseTimer);
    m_recordingTimer->setInterval(clockMs);
    connect(m_recordingTimer, &QTimer::timeout, this, [this] {
        Signs ticked = m_signs;
        // Measured from the start and not counted in ticks, so late or missed ticks cause no
        // drift: 65400 ms after the start gives 65.4 s, shown as "01:05".
        ticked.time = RecordingClock::formatTime((m_world.now() - m_startedAt) / 1000.0);
        ticked.statusTitle = QStringLiteral(" ") + *ticked.time;
        setSigns(ticked);
    });
    m_recordingTimer->start();
}

void RecordingControl::showSaving()
{
    // The clock goes first; a further tick would write the time over the "Saving…" text.
    delete m_recordingTimer;
    if (m_recordingFrame) {
        m_recordingFrame->dismiss();
        m_recordingFrame.reset();
    }
    m_voicePanel.reset();
    m_saving = true;
    Signs signs = m_signs;
    signs.clicksEnabled = false;
    signs.pulsing = false;
    signs.alert = false;
    signs.working = true;
    signs.toolTip = QStringLiteral("Saving your recording…");
    signs.time = QStringLiteral("Saving…");
    signs.statusTitle = QStringLiteral(" Saving…");
    // The recorder may have begun zooming before this runs, and its text must then not fall back
    // to "Saving…".
    if (m_zooming) {
        signs.toolTip = QStringLiteral("Adding the zooming to your video…");
        signs.time = QStringLiteral("Zooming…");
        signs.statusTitle = QStringLiteral(" Zooming…");
    }
    setSigns(signs);
}

// Also the end of a recording that stopped without toggleRecording, in which case showSaving
// hasn't run and the frame and panel are still up for dropWindows to remove.
void RecordingControl::recordingEnded(const ScreenRecorder::Outcome& outcome)
{
    m_world.report(OmbrelBarLink::State::idle, std::nullopt);
    // Moving the recorder out empties m_recorder, so with the flags cleared below state() is
    // already idle when onRecordingChanged is called.
    retire(std::move(m_recorder));
    m_isStartingRecording = false;
    m_saving = false;
    m_zooming = false;
    dropWindows();
    setSigns(Signs());
    if (onRecordingChanged)
        onRecordingChanged();
    // A waiting quit takes precedence: onQuit is called, and neither the failure message nor
    // onFiled follows.
    if (m_quitAfterRecording) {
        if (onQuit)
            onQuit();
        return;
    }
    if (!outcome.file) {
        // An empty error text is passed on as no reason at all.
        m_world.explainFailure(QStringLiteral("The recording didn't save"),
            outcome.error.isEmpty() ? std::nullopt : std::optional<QString>(outcome.error));
        return;
    }
    if (onFiled)
        onFiled(*outcome.file);
}

// False means no recorder is held and onQuit won't be called on this account; true means the
// caller should wait for onQuit, which comes when the recording has ended.
bool RecordingControl::quitWhenSaved()
{
    if (!m_recorder)
        return false;
    // Set before stopping, so an end reported during the stop already sees it.
    m_quitAfterRecording = true;
    toggleRecording();
    return true;
}

void RecordingControl::setSigns(Signs signs)
{
    // Stored before the callback runs, so later changes can start from a copy of what is shown.
    m_signs = std::move(signs);
    if (onSigns)
        onSigns(m_signs);
}

void RecordingControl::retire(std::unique_ptr<Recorder> recorder)
{
    if (!recorder)
        return;
    // The recorder may be the one calling back right now: it goes once the call has returned.
    Recorder* leaving = recorder.release();
    // The timer has no owner, so the recorder is deleted even if the control is destroyed first.
    QTimer::singleShot(0, [leaving] { delete leaving; });
}

// Serves both the destructor and recordingEnded. After showSaving the frame and panel are already
// gone, so the checks and resets find nothing to do.
void RecordingControl::dropWindows()
{
    delete m_recordingTimer;
    if (m_recordingFrame)
        m_recordingFrame->dismiss();
    m_recordingFrame.reset();
    m_voicePanel.reset();
}

} // namespace ombrel

/*
 * Keeps the one global shortcut registered according to the stored setting. start(), refresh() and
 * setCurrentName() all lead to registerKey(), which lets go of the old key, looks up the stored
 * name among the choices, translates its Mac codes and asks the HotKeyGrabber for it. One State
 * shared by the whole process holds the action, the connection and the outcome. Until start() has
 * run, changing the setting only stores it.
 */
#include "app/CaptureHotKey.h"

#include "platform/Defaults.h"
#include "platform/HotKeyGrabber.h"

#include <QPointer>

namespace ombrel {

namespace {

struct State {
    bool handlerInstalled = false;
    std::function<void()> action;
    QPointer<HotKeyGrabber> registered;
    QMetaObject::Connection connection;
    CaptureHotKey::Status status = CaptureHotKey::Status::none;
    std::function<void(const QString&)> onTaken;
};

State& state()
{
    static State s;
    return s;
}

// Mac key positions to X keysyms, for the keys the choices use.
quint32 keysymFor(quint32 macKey)
{
    // A new entry in choices() needs its key here as well; a position not listed becomes 0.
    switch (macKey) {
    case 19:
        return 0x32; // "2"
    case 1:
        return 0x73; // "s"
    case 49:
        return 0x20; // space
    default:
        return 0;
    }
}

// Each flag is translated by itself: 0x300 is 0x100 and 0x200, so Control and Shift; 0x1800 is
// 0x1000 and 0x800, so Super and Alt.
quint32 grabberModifiers(quint32 carbon)
{
    quint32 mods = 0;
    if (carbon & 0x100)
        mods |= HotKeyGrabber::Control; // Command
    if (carbon & 0x200)
        mods |= HotKeyGrabber::Shift;
    if (carbon & 0x800)
        mods |= HotKeyGrabber::Alt; // Option
    if (carbon & 0x1000)
        mods |= HotKeyGrabber::Super; // Control
    return mods;
}

void registerKey()
{
    State& s = state();
    // The old key goes before the new one is asked for. Without the disconnect, an earlier
    // connection would stay and one press would run the action twice.
    if (s.registered) {
        s.registered->release();
        QObject::disconnect(s.connection);
        s.registered = nullptr;
    }
    s.status = CaptureHotKey::Status::none;

    const QString name = CaptureHotKey::currentName();
    const auto& choices = CaptureHotKey::choices();
    const auto match = std::find_if(choices.begin(), choices.end(),
        [&](const CaptureHotKey::Choice& c) { return c.name == name; });
    // An unknown name and "Off" end alike: nothing is grabbed and the status stays none.
    if (match == choices.end() || (match->key == 0 && match->modifiers == 0))
        return;

    HotKeyGrabber& grabber = HotKeyGrabber::current();
    switch (grabber.grab(keysymFor(match->key), grabberModifiers(match->modifiers))) {
    case HotKeyGrabber::Result::grabbed:
        s.registered = &grabber;
        // The action is read at each press instead of being captured, so the connection runs the
        // one currently stored.
        s.connection = QObject::connect(&grabber, &HotKeyGrabber::pressed, &grabber, [] {
            if (state().action)
                state().action();
        });
        s.status = CaptureHotKey::Status::registered;
        break;
    case HotKeyGrabber::Result::taken:
        // The status is set before the callback runs, so the callback can already read it. To hear
        // about the first registration, setOnTaken() has to come before start().
        s.status = CaptureHotKey::Status::taken;
        if (s.onTaken)
            s.onTaken(name);
        break;
    case HotKeyGrabber::Result::failed:
        s.status = CaptureHotKey::Status::failed;
        break;
    }
}

} // namespace

const std::vector<CaptureHotKey::Choice>& CaptureHotKey::choices()
{
    static const std::vector<Choice> list = {
        {QStringLiteral("Shift-Command-2"), 19, 0x300},
        {QStringLiteral("Option-Shift-S"), 1, 0xA00},
        {QStringLiteral("Control-Option-Space"), 49, 0x1800},
        {QStringLiteral("Off"), 0, 0},
    };
    return list;
}

QString CaptureHotKey::currentName()
{
    return Defaults::standard().string(
        QString::fromLatin1(settingKey), QString::fromLatin1(defaultName));
}

void CaptureHotKey::setCurrentName(const QString& name)
{
    // Stored first, because registerKey() reads the name back from the settings. The name is not
    // checked against the choices.
    Defaults::standard().set(QString::fromLatin1(settingKey), name);
    if (state().handlerInstalled)
        registerKey();
}

// Each part is replaced at most once: "Control-Option-Space" becomes "Super+Alt+Space", and "Off"
// stays as it is.
QString CaptureHotKey::displayName(const QString& name)
{
    QStringList parts = name.split(QLatin1Char('-'));
    for (QString& part : parts) {
        if (part == QLatin1String("Command"))
            part = QStringLiteral("Ctrl");
        else if (part == QLatin1String("Option"))
            part = QStringLiteral("Alt");
        else if (part == QLatin1String("Control"))
            part = QStringLiteral("Super");
    }
    // Linux writes key combinations with "+".
    return parts.join(QLatin1Char('+'));
}

void CaptureHotKey::start(std::function<void()> onPress)
{
    State& s = state();
    s.action = std::move(onPress);
    s.handlerInstalled = true;
    registerKey();
}

void CaptureHotKey::refresh()
{
    if (state().handlerInstalled)
        registerKey();
}

CaptureHotKey::Status CaptureHotKey::status()
{
    return state().status;
}

void CaptureHotKey::setOnTaken(std::function<void(const QString&)> onTaken)
{
    state().onTaken = std::move(onTaken);
}

void CaptureHotKey::resetForTesting()
{
    State& s = state();
    // Resetting the state only forgets the grabber, so the key and the connection have to be given
    // up first. The reset clears the onTaken callback too.
    if (s.registered) {
        s.registered->release();
        QObject::disconnect(s.connection);
    }
    s = State {};
}

} // namespace ombrel

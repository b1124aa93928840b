#pragma once

#include <QString>

#include <functional>
#include <vector>

namespace ombrel {

// The one global capture shortcut. The user picks one of a few fixed choices, or "Off". Names
// and key codes keep their stored form (Mac key positions and modifier flags) so settings stay
// valid; on this system Command is Ctrl, Option is Alt and Control is Super.
class CaptureHotKey {
public:
    static constexpr const char* settingKey = "captureShortcut";
    static constexpr const char* defaultName = "Shift-Command-2";

    struct Choice {
        QString name;
        quint32 key = 0; // the US-layout virtual key code
        quint32 modifiers = 0; // command 0x100, shift 0x200, option 0x800, control 0x1000
    };

    enum class Status { none, registered, taken, failed };

    static const std::vector<Choice>& choices();

    // The stored choice's name ("Shift-Command-2" when none is stored); writing stores it and,
    // once started, registers again.
    static QString currentName();
    static void setCurrentName(const QString& name);

    // The choice as this system's keys name it ("Shift+Ctrl+2").
    static QString displayName(const QString& name);

    // Stores the action (replacing any earlier one) and registers the shortcut.
    static void start(std::function<void()> onPress);
    // Registers again after the setting changed; does nothing before `start`.
    static void refresh();

    // What the last registration came to.
    static Status status();
    // Told when the chosen shortcut is held by another program (with the choice's name).
    static void setOnTaken(std::function<void(const QString& name)> onTaken);

    // Tests: forgets the action and the registration, so `start` runs as the first time.
    static void resetForTesting();
};

} // namespace ombrel

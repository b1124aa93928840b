#pragma once

class QScreen;
class QWidget;

namespace ombrel {

// The feedback of a capture: the shutter sound and a brief white flash with a blue viewfinder
// frame closing in over the captured screen. One setting silences it and the chime.
class CaptureEffect {
public:
    static constexpr const char* noShutterEffectKey = "noShutterEffect";
    static constexpr const char* shutterSound = ":/sounds/shutter.wav";

    // True unless "noShutterEffect" is set; writing stores the negation.
    static bool isOn();
    static void setOn(bool on);

    // Sound and flash over `screen` (the primary screen when null).
    static void play(QScreen* screen);

    // The flash panel now on screen, if any; at most one exists.
    static QWidget* flash();
};

} // namespace ombrel

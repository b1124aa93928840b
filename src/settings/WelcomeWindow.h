#pragma once

#include "kit/GlassPopover.h"
#include "kit/OMSymbolView.h"

#include <QList>
#include <QPointer>

#include <functional>
#include <optional>

class QLabel;
class QTimer;

namespace ombrel {

class GlassButton;

// One thing the program needs from the computer: its test, how to ask for it, and whether the
// last test found it allowed. The Allow button hides and a tick shows once it is. When asking
// cannot help here (no microphone at all, no settings to open), the row says so itself, in the
// Allow button's place, until the test finds it allowed after all.
class PermissionRow : public QWidget {
    Q_OBJECT
public:
    // What the row says after Allow when asking could not help: a few words in the button's
    // place, and what to do in the detail line.
    struct Answer {
        QString status;
        QString detail;
    };

    PermissionRow(const QString& symbol, const QString& title, const QString& detail,
        std::function<bool()> isAllowed, std::function<std::optional<Answer>()> onAllow,
        QWidget* parent = nullptr);

    void refresh();
    // The Allow button.
    void allow();
    void tell(const Answer& answer);

    bool allowed() const { return m_allowed; }
    QString title() const { return m_title; }
    GlassButton* button() const { return m_button; }
    QWidget* tick() const { return m_tick; }
    QLabel* detailLabel() const { return m_detail; }
    // What the row said after Allow; hidden until then.
    QLabel* statusLabel() const { return m_status; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<bool()> m_isAllowed;
    std::function<std::optional<Answer>()> m_onAllow;
    QString m_title;
    QString m_detailText;
    QLabel* m_detail;
    QLabel* m_status;
    GlassButton* m_button;
    OMSymbolView* m_tick;
    bool m_allowed = false;
    bool m_told = false;
};

// The first thing a new user sees: what the program needs (reading the screen, pressing keys
// in and reading other programs, the microphone), live, with a way to allow each; how to take
// the first capture. Closing it by either button marks it as shown for good.
class WelcomeWindow : public GlassPopover {
    Q_OBJECT
public:
    static inline const QString shownKey = QStringLiteral("welcomeShown");
    static inline const QString readyNote = QStringLiteral("You're ready.");
    static inline const QString waitingNote = QStringLiteral(
        "After turning on screen access, your computer may ask to quit and reopen the app. That's "
        "normal.");
    static inline const QString waylandNote = QStringLiteral(
        "This is a Wayland session. Here Ombrel Capture can't capture other apps' windows, press "
        "keys in them or read their buttons. Sign in with an X11 session (often called \"GNOME "
        "on Xorg\" or \"Plasma (X11)\") to use all of it.");

    // What the window asks of the computer; tests replace it.
    struct World {
        // Whether a 1x1 picture of the screen can be taken.
        std::function<bool()> screenAllowed;
        // Whether keys can be posted (XTest) and other programs read (the accessibility bus).
        std::function<bool()> keysAllowed;
        // Whether the computer has a sound input.
        std::function<bool()> microphonePresent;
        // Explains the accessibility bus and asks; true when the user agrees.
        std::function<bool()> askForAccessibility;
        std::function<void()> turnOnAccessibility;
        // Opens a pane of the desktop's settings ("privacy", "accessibility", "sound"); false
        // when this desktop has no such settings.
        std::function<bool(const QString& pane)> openSettings;
        std::function<bool()> isWayland;
        int refreshMs = 1000;
    };
    static World& world();
    static void resetWorld();
    // Makes the camera button pulse for a while; the program fills it.
    static inline std::function<void()> pointAtCameraButton;

    static bool hasBeenShown();
    // Finishes an open window first, then opens a new one.
    static void present(std::function<void()> onFinish = {});
    static WelcomeWindow* current();
    using GlassPopover::present;

    WelcomeWindow();
    ~WelcomeWindow() override;

    void open();
    void refresh();
    // Both buttons: remembers the welcome as shown, closes it and runs the finish callback.
    void finish();

    const QList<PermissionRow*>& rows() const { return m_rows; }
    QLabel* note() const { return m_note; }
    QLabel* waylandLabel() const { return m_wayland; }
    GlassButton* startButton() const { return m_start; }
    GlassButton* laterButton() const { return m_later; }
    bool isRefreshing() const;

private:
    QWidget* howToCapture();

    QList<PermissionRow*> m_rows;
    QTimer* m_timer;
    QLabel* m_note = nullptr;
    QLabel* m_wayland = nullptr;
    GlassButton* m_start = nullptr;
    GlassButton* m_later = nullptr;
    std::function<void()> m_onFinish;
};

} // namespace ombrel

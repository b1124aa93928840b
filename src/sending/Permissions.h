#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QMessageBox;
class QTimer;

namespace ombrel {

// The application's modal alerts: plain messages, the explanations of the permissions it needs
// with a way to the right settings, and the standard failure message.
class Permissions {
public:
    static const QString screenRecordingTitle;
    static const QString screenRecordingMessage;
    static const QString accessibilityTitle;
    static const QString accessibilityStart;
    static const QString accessibilityEndingWithoutFiles;
    static const QString accessibilityEndingWithFiles;
    // The accessibility alert's first button: on Linux the program switches the desktop's
    // accessibility on itself, so no settings open.
    static const QString accessibilityButton;
    static const QString openSettingsButton;
    static const QString failureMessage;
    static const QString sentAfterPermission;

    static void show(const QString& title, const QString& message);
    // The same alert with `button` ("Open Settings") and "Not Now"; true for `button`.
    static bool askToOpenSettings(
        const QString& title, const QString& message, const QString& button = openSettingsButton);
    // Keeps an alert over other windows, on every desktop.
    static void keepOnTop(QMessageBox* alert);

    static void explainScreenRecording();
    // The failure alert under `title`, with the system's words when an error is given; the
    // screen-recording explanation instead when screen capture is not allowed.
    static void explainFailure(const QString& title, const std::optional<QString>& error);
    // The accessibility explanation; with `files`, they are sent once access is granted.
    static void explainAccessibility(const std::optional<QList<QUrl>>& files = std::nullopt);
    // The failure message for an optional error.
    static QString failureText(const std::optional<QString>& error);

    // The pending poll that sends pictures once access is granted, if any.
    static QTimer* waitingToSend();

    // Whether other applications' controls can be read and keys pressed in them (the desktop's
    // accessibility bus is on). With `prompt`, asks the desktop to turn it on.
    static bool accessibilityTrusted(bool prompt);

    // The outside world of the alerts, replaceable by tests: how alerts are shown, the trust
    // check, what opens a settings pane, the toast and the sender.
    struct World {
        std::function<void(const QString& title, const QString& message)> show;
        std::function<bool(const QString& title, const QString& message, const QString& button)>
            ask;
        std::function<bool(bool prompt)> trusted;
        std::function<void(const QString& pane)> openPane;
        std::function<void(const QString& text)> toast;
        std::function<bool(const QList<QUrl>& files)> send;
        int pollIntervalMs = 1000;
    };
    static World& world();
    static void resetWorld();
};

} // namespace ombrel

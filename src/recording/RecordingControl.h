#pragma once

#include "account/OmbrelBarLink.h"
#include "platform/ScreenSource.h"
#include "recording/ScreenRecorder.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QMenu;
class QScreen;
class QTimer;

namespace ombrel {

class RecordingFrame;
class RecordingVoicePanel;

// Turns the record command into a recording and back: the recording menu (whole screen, one
// window, sound and zoom), the microphone check, starting the recorder, the signs that a
// recording runs (record button, clock, frame, voice panel, companion status), stopping, the
// saving state, and the end: the library panel, or what went wrong. A quit asked for while
// recording waits until the recording is saved. The application wires it in and shows the signs
// on its own buttons and status item.
class RecordingControl : public QObject {
    Q_OBJECT
public:
    static constexpr const char* withoutSoundKey = "recordWithoutSound";
    static constexpr const char* withoutZoomKey = "recordWithoutZoom";
    static constexpr int clockMs = 500;

    enum class State { idle, choosing, starting, recording, saving, zooming };
    enum class MicrophoneAccess { notDetermined, authorized, denied };

    // The recorder as the control drives it; the real one wraps `ScreenRecorder`.
    class Recorder {
    public:
        virtual ~Recorder() = default;
        // The reason it could not start, or nothing.
        virtual QCoro::Task<std::optional<QString>> start(
            ScreenRecorder::Target target, double scale, bool microphone)
            = 0;
        virtual void stop() = 0;
        // Whether the movie takes sound (a microphone that cannot be used leaves it silent).
        virtual bool hasSound() const = 0;

        std::function<void(const ScreenRecorder::Outcome&)> onFinish;
        std::function<void()> onFinishing;
        std::function<void(double)> onVoiceLevel;
    };
    // The real recorder over `world`.
    static std::unique_ptr<Recorder> screenRecorder(ScreenRecorder::World world, bool zoom);

    // What the record button, the clock under the floating buttons and the status item show.
    struct Signs {
        QString symbol = QStringLiteral("record.circle");
        bool alert = false;
        bool pulsing = false;
        bool clicksEnabled = true; // disabled also draws the button at 0.6 opacity
        bool working = false;
        QString toolTip = QStringLiteral("Record your screen");
        // The clock under the buttons; nothing: hidden.
        std::optional<QString> time;
        // Beside the status item's name; empty when idle.
        QString statusTitle;
        bool operator==(const Signs&) const = default;
    };

    // Every outside operation, replaceable by tests.
    struct World {
        std::function<std::unique_ptr<Recorder>(bool zoom)> makeRecorder;
        std::function<bool()> screenCaptureAllowed;
        std::function<void()> explainScreenRecording;
        std::function<void(const QString& title, const QString& message)> alert;
        std::function<void(const QString& title, const std::optional<QString>& error)>
            explainFailure;
        std::function<MicrophoneAccess()> microphoneAccess;
        // The desktop's own question; the answer.
        std::function<bool()> askForMicrophone;
        std::function<void(bool starting)> chime;
        std::function<void(OmbrelBarLink::State, const std::optional<QString>& text)> report;
        // The displays and windows on offer; nothing when they cannot be listed.
        std::function<std::optional<ScreenSource::Content>()> shareableContent;
        // The screen "Record Whole Screen" records.
        std::function<QScreen*()> wholeScreen;
        // Pops the recording menu up at the pointer.
        std::function<void(QMenu*)> popUp;
        // Milliseconds of a steady clock.
        std::function<qint64()> now;
        // The floating buttons' frame (screen space), which the voice panel opens beside.
        std::function<std::optional<QRectF>()> buttonsFrame;
        // This program's process, whose windows are never offered.
        qint64 ownProcess = 0;

        // The real operations; the recorder over `recorderWorld`.
        static World standard(ScreenRecorder::World recorderWorld = {});
    };

    explicit RecordingControl(World world, QObject* parent = nullptr);
    ~RecordingControl() override;

    // The record command: stops a running recording, else opens the recording menu.
    void toggleRecording();
    void showRecordingMenu();
    // Records `target`; `around` is the recorded area in global points with a top-left origin,
    // `windowID` the recorded window's, none for a screen.
    void startRecording(const ScreenRecorder::Target& target, const QString& name,
        const QRectF& around, std::optional<quint32> windowID, double scale = 1);
    // Whether the recording may use the microphone.
    bool microphoneAllowed();

    // A quit request: when a recording runs it is stopped, and `onQuit` runs once it is saved;
    // true then (the quit waits). False when nothing runs.
    bool quitWhenSaved();

    std::function<void(const Signs&)> onSigns;
    // The recording started or ended: the status menu and icon follow.
    std::function<void()> onRecordingChanged;
    // A recording was filed into the library.
    std::function<void(const QString& file)> onFiled;
    // The pending quit may go ahead.
    std::function<void()> onQuit;

    State state() const;
    bool isRecording() const { return m_recorder != nullptr; }
    bool isStartingRecording() const { return m_isStartingRecording; }
    bool quitAfterRecording() const { return m_quitAfterRecording; }
    const Signs& signs() const { return m_signs; }
    QMenu* recordingMenu() const { return m_recordingMenu.get(); }
    RecordingFrame* recordingFrame() const { return m_recordingFrame.get(); }
    RecordingVoicePanel* voicePanel() const { return m_voicePanel.get(); }

    // The windows the menu offers, browsers first, and each item's title.
    struct Candidate {
        ScreenSource::Window window;
        QString name; // the application's name, or "Window"
        QString title; // name + ": " + the first 44 characters of the window's title
    };
    static std::vector<Candidate> candidates(
        const std::vector<ScreenSource::Window>& windows, qint64 ownProcess, double scale);

private:
    QCoro::Task<void> runStart(ScreenRecorder::Target target, QString name, QRectF around,
        std::optional<quint32> windowID, double scale);
    void startTimer();
    void showSaving();
    void recordingEnded(const ScreenRecorder::Outcome& outcome);
    void setSigns(Signs signs);
    void retire(std::unique_ptr<Recorder> recorder);
    void dropWindows();

    World m_world;
    std::unique_ptr<Recorder> m_recorder;
    bool m_isStartingRecording = false;
    bool m_quitAfterRecording = false;
    bool m_choosing = false;
    bool m_saving = false;
    bool m_zooming = false;
    std::unique_ptr<QMenu> m_recordingMenu;
    QPointer<QTimer> m_recordingTimer;
    qint64 m_startedAt = 0;
    std::unique_ptr<RecordingVoicePanel> m_voicePanel;
    std::unique_ptr<RecordingFrame> m_recordingFrame;
    Signs m_signs;
};

} // namespace ombrel

#pragma once

#include "app/AppDelegate.h"
#include "app/CaptureEditor.h"
#include "platform/HotKeyGrabber.h"
#include "platform/ScreenSource.h"

#include <QCoroSignal>
#include <QObject>
#include <QWidget>

#include <deque>
#include <map>
#include <memory>
#include <vector>

namespace ombrel::test {

// A screen source with scripted displays and grab outcomes; every call goes into `log`.
class FakeScreenSource final : public QObject, public ScreenSource {
    Q_OBJECT
public:
    FakeScreenSource();
    ~FakeScreenSource() override;

    bool allowed = true;
    std::vector<Display> displays;
    std::vector<Window> windows;
    bool contentFails = false;
    // Outcomes of the next grabs, front first: true succeeds, false fails. Empty: succeed.
    std::deque<bool> outcomes;
    // While set, grabs wait until `release()`.
    bool holdGrabs = false;
    // While set, every grab, failed or not, hides our windows: they come back when its holder
    // goes, noted in `log` as "own.back" ("own.back.focusable" for those brought back first).
    bool hidesOwn = false;

    // The display number of each Qt screen, by screen name ("" for the offscreen screen).
    std::map<QString, quint32> screenNumbers;
    std::vector<QString>* log = nullptr;
    int contentReads = 0;
    struct Request {
        Display display;
        Window window;
        QSize size;
        std::vector<qint64> excluded;
    };
    std::vector<Request> grabs;

    void release();

    bool preflight() override;
    std::optional<Content> shareableContent(QString* error) override;
    std::optional<quint32> screenNumber(const QScreen* screen) override;
    QCoro::Task<Grab> grabDisplay(
        Display display, QSize size, std::vector<qint64> excludedPIDs) override;
    QCoro::Task<Grab> grabWindow(Window window, QSize size) override;

signals:
    void released();

private:
    QCoro::Task<Grab> answer(QSize size);
    void note(const QString& entry);
};

// A hot-key grabber that remembers what it holds.
class FakeHotKeyGrabber final : public HotKeyGrabber {
    Q_OBJECT
public:
    FakeHotKeyGrabber();
    ~FakeHotKeyGrabber() override;

    Result nextResult = Result::grabbed;
    bool holding = false;
    quint32 keysym = 0;
    quint32 modifiers = 0;
    int grabCount = 0;
    std::vector<QString>* log = nullptr;

    Result grab(quint32 keysym, quint32 modifiers) override;
    void release() override;
    void press() { emit pressed(); }
};

// An editor that keeps what it is given.
class FakeEditor final : public CaptureEditor {
public:
    struct Made {
        QImage image;
        CaptureStyle style;
        std::optional<AccessibilityReader::Source> source;
    };
    std::vector<QImage> received;
    int presented = 0;
    int tours = 0;
    QStringList settings;
    // Answers of stepOutForNextScreen, front first; false when empty.
    std::deque<bool> stepOutAnswers;
    std::optional<QRectF> flyFrom;
    bool handsBack = false;
    // The window it answers for, shown when presented; none when null.
    QWidget* shownWindow = nullptr;
    struct Restored {
        MarkStore::Saved saved;
        QString picture;
        size_t afterReceived; // how many pictures had been received by then
    };
    std::vector<Restored> restored;
    // What an editor made ready ahead was given when a capture took it.
    struct Begun {
        QImage image;
        QScreen* screen = nullptr;
        QRect beside;
        std::optional<AccessibilityReader::Source> source;
    };
    std::optional<Begun> begun;

    void begin(const QImage& image, QScreen* screen, const QRect& beside,
        const std::optional<AccessibilityReader::Source>& source) override
    {
        begun = Begun {image, screen, beside, source};
    }
    void present() override
    {
        ++presented;
        if (shownWindow)
            shownWindow->show();
    }
    void receiveCapture(
        const QImage& image, const std::optional<AccessibilityReader::Source>&) override
    {
        received.push_back(image);
    }
    bool stepOutForNextScreen() override
    {
        if (stepOutAnswers.empty())
            return false;
        const bool answer = stepOutAnswers.front();
        stepOutAnswers.pop_front();
        return answer;
    }
    void showMeAround() override { ++tours; }
    void settingChanged(const QString& key) override { settings << key; }
    void setFlyFrom(const QRectF& frame) override { flyFrom = frame; }
    void handBackToPrompts() override { handsBack = true; }
    void restoreMarks(const MarkStore::Saved& saved, const QString& picture) override
    {
        restored.push_back({saved, picture, received.size()});
    }
    QWidget* window() const override { return shownWindow; }
};

// Services for the delegate that record each call in `log` by name and stand in for every other
// subsystem; new editors are FakeEditors, the last one made kept in `*lastEditor`.
struct RecordedServices {
    std::vector<QString> log;
    FakeEditor* lastEditor = nullptr;
    std::vector<FakeEditor::Made> made;
    // Given to each new editor as its window.
    QWidget* editorWindow = nullptr;
    bool welcomeShown = true;
    bool hidesButtons = false;
    QString bundleIdentifier;
    std::optional<ChatSender::App> chatTarget;
    std::vector<std::function<void()>> delayed;
    std::function<void()> welcomeFinish;
    std::function<void(const QString&)> launched;
    std::vector<QString> toasts;
    // What the open dialog answers.
    QStringList chosenFiles;

    AppDelegate::Services services();
    // Runs the work scheduled "later", in order.
    void runDelayed();
};

} // namespace ombrel::test

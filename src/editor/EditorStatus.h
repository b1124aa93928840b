#pragma once

#include "markup/canvas/CanvasModel.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QWidget;

namespace ombrel {

class OMOrbLoader;
class OMVoiceBar;

// The editor's status line and how it reports: the current tool's hint at rest, a progress text
// with the working indicator while an action works, and each outcome told as a toast and kept as
// the last message, after which the line goes back to the hint.
class EditorStatus : public QObject {
    Q_OBJECT
public:
    struct Host {
        // The tool of the shown canvas; none while no page is shown.
        std::function<std::optional<CanvasModel::Tool>()> tool;
        // Shows a toast over the editor: the warning form for a problem.
        std::function<void(const QString& text, bool problem)> toast;
        // Ends the dictation of a comment.
        std::function<void()> stopDictation;
    };

    // Work in progress on the status line. While it lasts it owns the line's text; when it is
    // dropped before anything else was said (its task gave up or lost its page), the line goes
    // back to the tool's hint, so no stale progress text stays behind.
    class Work {
    public:
        Work() = default;
        Work(Work&& other) noexcept;
        Work& operator=(Work&& other) noexcept;
        ~Work();
        // Shows a new progress text, while the work still owns the line.
        void say(const QString& text);
        // Whether nothing has been said on the line since this work's last text.
        bool ownsLine() const;

    private:
        friend class EditorStatus;
        Work(EditorStatus* status, quint64 turn);
        void drop();
        QPointer<EditorStatus> m_status;
        quint64 m_turn = 0;
    };

    EditorStatus(QWidget* home, Host host);
    ~EditorStatus() override;

    QLabel* statusLabel() const { return m_label; }
    OMOrbLoader* workingOrb() const { return m_orb; }
    // The row of the working indicator and the status text (and the voice bar once made).
    QWidget* statusLine();
    // The level bar shown while a comment is dictated; made hidden, at the end of the line.
    OMVoiceBar* voiceBar();
    QString text() const;
    const QString& lastMessage() const { return m_lastMessage; }

    static QString toolHint(CanvasModel::Tool tool);
    // The hint of the shown tool, with the working indicator hidden.
    void showHint();
    // Records the outcome as the last message, hides the working indicator, shows the toast and
    // goes back to the hint.
    void tell(const QString& text, bool problem = false);
    // Shows a progress text with the working indicator.
    [[nodiscard]] Work working(const QString& text);

private:
    void setText(const QString& text);

    Host m_host;
    QPointer<QWidget> m_home;
    QLabel* m_label;
    OMOrbLoader* m_orb;
    QPointer<QWidget> m_line;
    QPointer<OMVoiceBar> m_voiceBar;
    QString m_lastMessage;
    quint64 m_turn = 0; // counts what was put on the line
};

} // namespace ombrel

#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <vector>

namespace ombrel::test {

// The test chat application (tests/peers/chat) running on the test's desktop, and the events it
// reports: what was pasted where, what was sent, where its focus went.
class ChatPeer {
public:
    ChatPeer() = default;
    ~ChatPeer();
    ChatPeer(const ChatPeer&) = delete;
    ChatPeer& operator=(const ChatPeer&) = delete;

    // Starts it and waits until its window is on screen; false when it never showed.
    bool start(const QStringList& arguments = {});
    // Moves its keyboard focus to "message", "search", "password" or "terminal".
    bool focus(const QString& field);
    // Sends one line to its standard input ("after-paste password").
    void command(const QString& line);
    // Waits for the next event of this kind not yet taken; none when none came in time.
    std::optional<QJsonObject> next(
        const QString& event, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Every event reported so far, taken or not.
    const std::vector<QJsonObject>& events();
    // Stops and resumes the whole process, as a hung application.
    void pause();
    void resume();

    qint64 pid = 0;
    quint32 window = 0;
    QRect frame;
    QRect messageBox;

private:
    void readLines();

    QProcess m_process;
    std::vector<QJsonObject> m_events;
    std::vector<bool> m_taken;
};

} // namespace ombrel::test

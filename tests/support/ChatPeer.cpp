/*
 * Drives the test chat program as a child process: commands go to its standard input as lines, and
 * its events come back as one JSON object per line. start() must succeed first, as it fills in the
 * pid, window and rectangles from the "ready" event. Events are kept in order of arrival, and
 * next() marks the one it returns as taken without removing it.
 */
#include "support/ChatPeer.h"

#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcessEnvironment>

#include <csignal>

namespace ombrel::test {

namespace chatpeer_detail {

QRect rectOf(const QJsonValue& value)
{
    // Read as x, y, width, height; missing entries count as 0.
    const QJsonArray a = value.toArray();
    return QRect(a.at(0).toInt(), a.at(1).toInt(), a.at(2).toInt(), a.at(3).toInt());
}

} // namespace chatpeer_detail

ChatPeer::~ChatPeer()
{
    if (m_process.state() != QProcess::NotRunning) {
        resume();
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool ChatPeer::start(const QStringList& arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The child must not inherit a platform chosen for the test process, such as offscreen, since
    // it needs a real window.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    m_process.setProcessEnvironment(environment);
    // Errors go to the test's own error output, so they cannot mix with the JSON lines.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(binaryDir() + QStringLiteral("/peer-chat"), arguments);
    if (!m_process.waitForStarted(5000))
        return false;
    const std::optional<QJsonObject> ready
        = next(QStringLiteral("ready"), std::chrono::seconds(15));
    if (!ready)
        return false;
    pid = ready->value(QStringLiteral("pid")).toInteger();
    window = quint32(ready->value(QStringLiteral("window")).toInteger());
    frame = chatpeer_detail::rectOf(ready->value(QStringLiteral("frame")));
    messageBox = chatpeer_detail::rectOf(ready->value(QStringLiteral("message")));
    return true;
}

bool ChatPeer::focus(const QString& field)
{
    m_process.write(QStringLiteral("focus %1\n").arg(field).toUtf8());
    const auto focused = next(QStringLiteral("focused"));
    // Takes the oldest "focused" event not yet taken, so those of earlier moves must have been
    // taken before.
    return focused && focused->value(QStringLiteral("field")).toString() == field;
}

void ChatPeer::command(const QString& line)
{
    m_process.write(line.toUtf8() + '\n');
    m_process.waitForBytesWritten(1000);
}

void ChatPeer::readLines()
{
    // An incomplete line stays in the process buffer for a later call; a line that is no JSON
    // object is dropped.
    while (m_process.canReadLine()) {
        const QJsonObject line = QJsonDocument::fromJson(m_process.readLine()).object();
        if (!line.isEmpty())
            m_events.push_back(line);
    }
}

// Other kinds are skipped but stay available, so events can be asked for out of order. After
// "ready", "pasted", "pasted", two calls for "pasted" give the second and third events.
std::optional<QJsonObject> ChatPeer::next(const QString& event, std::chrono::milliseconds timeout)
{
    std::optional<QJsonObject> found;
    waitUntil(
        [&] {
            readLines();
            // Gives new events an untaken mark and keeps the earlier marks, so both lists match by
            // index.
            m_taken.resize(m_events.size(), false);
            for (size_t i = 0; i < m_events.size(); ++i) {
                if (!m_taken[i] && m_events[i].value(QStringLiteral("event")).toString() == event) {
                    m_taken[i] = true;
                    found = m_events[i];
                    return true;
                }
            }
            return false;
        },
        timeout);
    return found;
}

const std::vector<QJsonObject>& ChatPeer::events()
{
    readLines();
    return m_events;
}

void ChatPeer::pause()
{
    // Before "ready" the pid is 0, and kill() with 0 would stop the test's own process group.
    if (pid > 0)
        ::kill(pid_t(pid), SIGSTOP);
}

void ChatPeer::resume()
{
    if (pid > 0)
        ::kill(pid_t(pid), SIGCONT);
}

} // namespace ombrel::test

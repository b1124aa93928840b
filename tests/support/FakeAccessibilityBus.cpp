/*
 * Answers accessibility reads from a scripted list of objects instead of real programs.
 * Constructing the fake makes it the current bus and destroying it takes it back out, so a test
 * keeps it alive while code under test reads. A node is just an object's index written into a
 * path; the reads of an object turn it back through find(), which also applies the delay and
 * counts. The mutex covers the counters, since reads may come from other threads, but not changes
 * to the public fields, so tests build the tree before reading starts.
 */
#include "support/FakeAccessibilityBus.h"

#include <QMutexLocker>

#include <algorithm>
#include <thread>

namespace ombrel::test {

FakeAccessibilityBus::FakeAccessibilityBus()
{
    AccessibilityBus::setCurrent(this);
}

FakeAccessibilityBus::~FakeAccessibilityBus()
{
    AccessibilityBus::setCurrent(nullptr);
}

int FakeAccessibilityBus::add(Object object, std::optional<int> parent)
{
    objects.push_back(std::move(object));
    const int index = int(objects.size()) - 1;
    if (parent) {
        // Links both ways at once, so children() and parent() agree. The parent must already be in
        // `objects`: its index is used unchecked.
        objects[*parent].children.push_back(index);
        objects[index].parent = *parent;
    }
    return index;
}

int FakeAccessibilityBus::addApplication(qint64 processID)
{
    Object application;
    application.role = QStringLiteral("application");
    // An Object starts out as showing; the root is given no state, so hasState() answers false for
    // it rather than nothing.
    application.states.clear();
    const int index = add(application);
    applications[processID] = index;
    return index;
}

AccessibilityBus::Node FakeAccessibilityBus::nodeOf(int index)
{
    return {QStringLiteral(":fake"), QStringLiteral("/object/%1").arg(index)};
}

const FakeAccessibilityBus::Object* FakeAccessibilityBus::find(
    const Node& node, const Limits& limits)
{
    // A late read is counted here, before the delay can end it, and is then still handled like any
    // other.
    if (limits.expired()) {
        QMutexLocker lock(&m_mutex);
        ++m_lateReads;
    }
    if (delay.count() > 0) {
        // Sleeps for the shorter of the two times. With a delay of 50 ms and 20 ms allowed, it
        // waits 20 ms and gives null before `m_reads` is raised; with 80 ms allowed, it waits 50
        // ms and answers.
        const auto wait = limits.wait();
        std::this_thread::sleep_for(std::min(wait, delay));
        if (wait < delay)
            return nullptr;
    }
    bool ok = false;
    // Takes the number after the last slash, so "/object/3" gives 3. A path without one, or with
    // an index outside the list, finds nothing but still counts as a read.
    const int index = node.path.section(QLatin1Char('/'), -1).toInt(&ok);
    QMutexLocker lock(&m_mutex);
    ++m_reads;
    if (!ok || index < 0 || index >= int(objects.size()))
        return nullptr;
    // The pointer outlives the lock and holds only until `objects` grows, as growth may move the
    // elements.
    return &objects[index];
}

int FakeAccessibilityBus::roleReads(int index) const
{
    QMutexLocker lock(&m_mutex);
    const auto found = m_roleReads.find(index);
    return found == m_roleReads.end() ? 0 : found->second;
}

int FakeAccessibilityBus::textReads(int index, Text which) const
{
    QMutexLocker lock(&m_mutex);
    const auto found = m_textReads.find({index, which});
    return found == m_textReads.end() ? 0 : found->second;
}

int FakeAccessibilityBus::lateReads() const
{
    QMutexLocker lock(&m_mutex);
    return m_lateReads;
}

int FakeAccessibilityBus::reads() const
{
    QMutexLocker lock(&m_mutex);
    return m_reads;
}

bool FakeAccessibilityBus::isEnabled()
{
    return enabled;
}

void FakeAccessibilityBus::enable()
{
    ++enableCalls;
    enabled = true;
}

std::optional<AccessibilityBus::Node> FakeAccessibilityBus::application(
    qint64 processID, const Limits&)
{
    {
        // Looking up a program does not pass through find(), so it is counted here, and neither
        // the delay nor the limits apply to it.
        QMutexLocker lock(&m_mutex);
        ++m_reads;
    }
    const auto found = applications.find(processID);
    if (found == applications.end())
        return std::nullopt;
    return nodeOf(found->second);
}

std::optional<QString> FakeAccessibilityBus::role(const Node& node, const Limits& limits)
{
    const Object* object = find(node, limits);
    if (!object)
        return std::nullopt;
    {
        QMutexLocker lock(&m_mutex);
        // The distance from the start of the list gives back the index that roleReads() is asked
        // for. The read counts even when the role turns out empty.
        ++m_roleReads[int(object - objects.data())];
    }
    if (object->role.isEmpty())
        return std::nullopt;
    return object->role;
}

std::optional<QString> FakeAccessibilityBus::text(
    const Node& node, Text which, const Limits& limits)
{
    const Object* object = find(node, limits);
    if (!object)
        return std::nullopt;
    {
        QMutexLocker lock(&m_mutex);
        ++m_textReads[{int(object - objects.data()), which}];
    }
    const auto found = object->texts.find(which);
    if (found == object->texts.end())
        return std::nullopt;
    return found->second;
}

std::optional<QRectF> FakeAccessibilityBus::frame(const Node& node, const Limits& limits)
{
    const Object* object = find(node, limits);
    return object ? object->frame : std::nullopt;
}

std::optional<bool> FakeAccessibilityBus::hasState(
    const Node& node, State state, const Limits& limits)
{
    const Object* object = find(node, limits);
    if (!object)
        return std::nullopt;
    // An object without the state gives false; only an object that cannot be read gives nothing.
    return object->states.count(state) > 0;
}

std::optional<std::vector<AccessibilityBus::Node>> FakeAccessibilityBus::children(
    const Node& node, const Limits& limits)
{
    const Object* object = find(node, limits);
    if (!object)
        return std::nullopt;
    std::vector<Node> nodes;
    for (int child : object->children)
        nodes.push_back(nodeOf(child));
    return nodes;
}

std::optional<AccessibilityBus::Node> FakeAccessibilityBus::parent(
    const Node& node, const Limits& limits)
{
    const Object* object = find(node, limits);
    // An application is the top of its tree even if `add` gave it a parent.
    if (!object || object->parent < 0 || object->role == QLatin1String("application"))
        return std::nullopt;
    return nodeOf(object->parent);
}

} // namespace ombrel::test

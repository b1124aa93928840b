#pragma once

#include "platform/AccessibilityBus.h"

#include <QMutex>

#include <map>
#include <set>
#include <vector>

namespace ombrel::test {

// An accessibility bus with scripted programs: a tree of objects per process. Every read is
// counted per object and per kind, so tests can tell what was asked and what never was.
class FakeAccessibilityBus final : public AccessibilityBus {
public:
    struct Object {
        QString role;
        std::optional<QRectF> frame;
        std::map<Text, QString> texts;
        std::set<State> states {State::showing};
        std::vector<int> children; // indexes into `objects`
        int parent = -1; // set by `add`
    };

    FakeAccessibilityBus();
    ~FakeAccessibilityBus() override;

    bool enabled = true;
    // How long each read of an object takes to be answered; a read whose limits do not allow
    // that long waits what they allow and gives nothing, as an unanswered call does.
    std::chrono::milliseconds delay {0};
    int enableCalls = 0;
    // Every object of every program; the root of a program is found through `applications`.
    std::vector<Object> objects;
    // Process id to the index of the program's root (its children are its windows).
    std::map<qint64, int> applications;

    // Adds an object and returns its index; with a parent it becomes its last child.
    int add(Object object, std::optional<int> parent = std::nullopt);
    // A program whose root has no role of its own.
    int addApplication(qint64 processID);

    // How often each object's role was read, and each text of it.
    int roleReads(int index) const;
    int textReads(int index, Text which) const;
    // Every read of any kind, all objects.
    int reads() const;
    // Reads asked for when their limits' deadline had already passed.
    int lateReads() const;

    bool isEnabled() override;
    void enable() override;
    std::optional<Node> application(qint64 processID, const Limits& limits) override;
    std::optional<QString> role(const Node& node, const Limits& limits) override;
    std::optional<QString> text(const Node& node, Text which, const Limits& limits) override;
    std::optional<QRectF> frame(const Node& node, const Limits& limits) override;
    std::optional<bool> hasState(const Node& node, State state, const Limits& limits) override;
    std::optional<std::vector<Node>> children(const Node& node, const Limits& limits) override;
    std::optional<Node> parent(const Node& node, const Limits& limits) override;

    static Node nodeOf(int index);

private:
    const Object* find(const Node& node, const Limits& limits);

    mutable QMutex m_mutex;
    std::map<int, int> m_roleReads;
    std::map<std::pair<int, Text>, int> m_textReads;
    int m_reads = 0;
    int m_lateReads = 0;
};

} // namespace ombrel::test

#pragma once

#include <QSet>
#include <QString>

#include <array>
#include <optional>

namespace ombrel {

// The fifteen editor commands that a single key runs, their titles and default keys, and the
// user's changed keys. Nothing is kept in memory: every question reads "editorShortcuts" from the
// standard defaults at that moment, so a change is seen everywhere at once. Main thread.
class EditorShortcut {
public:
    enum Value : int {
        send,
        copy,
        share,
        speak,
        edit,
        add,
        blur,
        tiles,
        organise,
        wand,
        find,
        look,
        undo,
        redo,
        keys
    };

    static inline const QString storageKey = QStringLiteral("editorShortcuts");
    // Posted (without object) by whoever changed a key, after the change.
    static inline const QString didChange = QStringLiteral("EditorShortcutsChanged");
    static constexpr std::array<Value, 15> allCases {send, copy, share, speak, edit, add, blur,
        tiles, organise, wand, find, look, undo, redo, keys};

    constexpr EditorShortcut(Value value = send)
        : m_value(value)
    {
    }
    constexpr operator Value() const { return m_value; }

    // The case name, exactly.
    QString rawValue() const;
    static std::optional<EditorShortcut> fromRawValue(const QString& raw);
    QString title() const;
    // One character, lower case for letters.
    QString defaultKey() const;

    // The key in force: the stored one, else the default; none when the stored key is empty.
    std::optional<QString> key() const;
    // "None" without a key, "?" for "/", else the key in upper case.
    QString keyLabel() const;
    // The first command, in order, whose key is the typed one ("?" reads as "/", anything else
    // lower-cased).
    static std::optional<EditorShortcut> action(const QString& forKey);
    // Gives this command the key (none takes its key away) and takes it from the one other
    // command that had it, which is returned. Writes the defaults and posts nothing; callers
    // test the key with usable() and post changed().
    std::optional<EditorShortcut> setKey(const std::optional<QString>& key) const;
    // Every command back to its default key (an empty dictionary stays stored). Posts nothing.
    static void resetAll();
    // Whether a captured key may become a shortcut: one character, not a tool key, and a
    // letter, a number, "/" or "?".
    static bool usable(const QString& key);
    // Posts didChange.
    static void changed();
    // The keys that pick the editor's six tools before any shortcut is looked up.
    static const QSet<QString>& toolKeys();

private:
    Value m_value;
};

} // namespace ombrel

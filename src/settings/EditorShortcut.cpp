/*
 * Turns typed keys into editor commands and back, using a fixed table of defaults overlaid with
 * the user's stored changes. Lookups read the dictionary with stored() and resolve one command
 * with keyIn(), which treats a missing entry as the default and an empty one as no key. setKey()
 * edits a copy of that dictionary and writes it back whole, after taking the key from its former
 * holder. Storing and announcing are separate steps, so changed() has to follow a change for
 * listeners to hear of it.
 */
#include "settings/EditorShortcut.h"

#include "platform/Defaults.h"
#include "platform/Notifications.h"

#include <QVariantMap>

namespace ombrel {

namespace editorshortcut_detail {

// The enum value is used as the index into the table, so the rows must keep the order of
// EditorShortcut::Value. The raw text is also the command's name in the stored dictionary;
// altering it would cut users off from the key they saved.
struct Entry {
    const char* raw;
    const char* title;
    const char* key;
};

// In command order.
constexpr std::array<Entry, 15> entries {{
    {"send", "Send to Chat", "s"},
    {"copy", "Copy", "c"},
    {"share", "Share", "h"},
    {"speak", "Speak a comment", "v"},
    {"edit", "Type in the current comment", "e"},
    {"add", "Add another screen", "a"},
    {"blur", "Auto-Blur private details", "b"},
    {"tiles", "Crop into Tiles", "t"},
    {"organise", "Organise Steps", "o"},
    {"wand", "Improve the wording", "w"},
    {"find", "Find on the screen", "f"},
    {"look", "Change how comments look", "l"},
    {"undo", "Undo", "u"},
    {"redo", "Redo", "r"},
    {"keys", "Show these shortcuts", "/"},
}};

// The stored dictionary; anything that is not a dictionary of strings reads as empty.
QVariantMap stored()
{
    const QVariant value = Defaults::standard().value(EditorShortcut::storageKey);
    if (value.typeId() != QMetaType::QVariantMap)
        return {};
    const QVariantMap map = value.toMap();
    // One entry of another type discards the whole dictionary, so all commands return to their
    // defaults together.
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.value().typeId() != QMetaType::QString)
            return {};
    }
    return map;
}

std::optional<QString> keyIn(const QVariantMap& map, EditorShortcut command)
{
    const auto found = map.constFind(command.rawValue());
    // Absent and empty mean different things: with no entry for "copy" the key is "c", with an
    // entry of "" there is none.
    const QString key = found != map.cend() ? found.value().toString() : command.defaultKey();
    if (key.isEmpty())
        return std::nullopt;
    return key;
}

QString normalised(const QString& key)
{
    // On layouts where "/" and "?" share a key, this makes Shift irrelevant, and lower-casing does
    // the same for letters: "S" finds the command stored under "s".
    return key == QLatin1String("?") ? QStringLiteral("/") : key.toLower();
}

} // namespace editorshortcut_detail

QString EditorShortcut::rawValue() const
{
    return QString::fromLatin1(editorshortcut_detail::entries[size_t(m_value)].raw);
}

std::optional<EditorShortcut> EditorShortcut::fromRawValue(const QString& raw)
{
    for (Value each : allCases) {
        if (EditorShortcut(each).rawValue() == raw)
            return EditorShortcut(each);
    }
    return std::nullopt;
}

QString EditorShortcut::title() const
{
    return QString::fromLatin1(editorshortcut_detail::entries[size_t(m_value)].title);
}

QString EditorShortcut::defaultKey() const
{
    return QString::fromLatin1(editorshortcut_detail::entries[size_t(m_value)].key);
}

std::optional<QString> EditorShortcut::key() const
{
    return editorshortcut_detail::keyIn(editorshortcut_detail::stored(), *this);
}

QString EditorShortcut::keyLabel() const
{
    const std::optional<QString> current = key();
    if (!current)
        return QStringLiteral("None");
    if (*current == QLatin1String("/"))
        return QStringLiteral("?");
    return current->toUpper();
}

std::optional<EditorShortcut> EditorShortcut::action(const QString& forKey)
{
    const QString wanted = editorshortcut_detail::normalised(forKey);
    const QVariantMap map = editorshortcut_detail::stored();
    for (Value each : allCases) {
        // A command without a key gives an empty optional, which equals no string, so even an
        // empty typed text cannot match it.
        if (editorshortcut_detail::keyIn(map, each) == wanted)
            return EditorShortcut(each);
    }
    return std::nullopt;
}

std::optional<EditorShortcut> EditorShortcut::setKey(const std::optional<QString>& newKey) const
{
    QVariantMap map = editorshortcut_detail::stored();
    std::optional<EditorShortcut> loser;
    // Stays empty when no new key is given, and the empty string is then stored as "no key".
    QString value;
    if (newKey) {
        value = editorshortcut_detail::normalised(*newKey);
        for (Value each : allCases) {
            // Skipping itself lets a command be given the key it already has without counting as
            // its own loser.
            if (each == m_value)
                continue;
            if (editorshortcut_detail::keyIn(map, each) == value) {
                // The loser gets an empty entry because removing the entry would bring its default
                // back. Giving "c" to send stores "" for copy and "c" for send, and returns copy.
                map.insert(EditorShortcut(each).rawValue(), QString());
                loser = EditorShortcut(each);
                break;
            }
        }
    }
    map.insert(rawValue(), value);
    Defaults::standard().set(storageKey, map);
    return loser;
}

void EditorShortcut::resetAll()
{
    Defaults::standard().set(storageKey, QVariantMap());
}

bool EditorShortcut::usable(const QString& key)
{
    // Counting code points rather than QChars lets a letter stored as a surrogate pair pass as one
    // character.
    const QList<uint> codes = key.toUcs4();
    if (codes.size() != 1 || toolKeys().contains(key))
        return false;
    const char32_t lower = QChar::toLower(codes.first());
    if (QChar::isLetterOrNumber(lower))
        return true;
    return key == QLatin1String("/") || key == QLatin1String("?");
}

void EditorShortcut::changed()
{
    Notifications::post(didChange);
}

const QSet<QString>& EditorShortcut::toolKeys()
{
    static const QSet<QString> keys {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
        QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6")};
    return keys;
}

} // namespace ombrel

/*
 * Checks how editor commands map to keys: the defaults, the lookup from a typed key to a command,
 * and what a change writes to the defaults store. Changes go in through setKey and resetAll, and
 * the tests then compare the raw stored dictionary with what key, keyLabel and action make of it.
 * A missing entry means the command's default key, while an empty string means no key at all.
 * Announcing a change is a separate call that the writer must make.
 */
#include "settings/EditorShortcut.h"
#include "platform/Defaults.h"
#include "platform/Notifications.h"

#include <QVariantMap>
#include <gtest/gtest.h>

using namespace ombrel;

namespace {

// The defaults store is shared by the whole process, so it is emptied both before and after a
// test. stored() reads the raw dictionary, which shows what was written rather than what key()
// works out from it.
class EditorShortcutTest : public ::testing::Test {
protected:
    void SetUp() override { Defaults::standard().clear(); }
    void TearDown() override { Defaults::standard().clear(); }
    static QVariantMap stored()
    {
        return Defaults::standard().dictionary(EditorShortcut::storageKey);
    }
};

} // namespace

TEST_F(EditorShortcutTest, DefaultsTitlesAndLookups)
{
    EXPECT_EQ(EditorShortcut::allCases.size(), 15u);
    EXPECT_EQ(EditorShortcut(EditorShortcut::send).key(), QStringLiteral("s"));
    EXPECT_EQ(EditorShortcut(EditorShortcut::keys).keyLabel(), QStringLiteral("?"));
    EXPECT_EQ(EditorShortcut(EditorShortcut::copy).keyLabel(), QStringLiteral("C"));
    EXPECT_EQ(EditorShortcut(EditorShortcut::wand).title(), QStringLiteral("Improve the wording"));
    EXPECT_EQ(EditorShortcut::fromRawValue(QStringLiteral("organise")), EditorShortcut::organise);
    EXPECT_FALSE(EditorShortcut::fromRawValue(QStringLiteral("Organise")));

    // Lookup folds case and treats "?" as "/", so "S" finds send although its key is "s". A
    // character that no command holds, or an empty string, gives no command.
    const struct {
        const char* typed;
        std::optional<EditorShortcut::Value> command;
    } lookups[] = {
        {"?", EditorShortcut::keys},
        {"/", EditorShortcut::keys},
        {"S", EditorShortcut::send},
        {"h", EditorShortcut::share},
        {"1", std::nullopt},
        {"q", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& each : lookups) {
        const auto found = EditorShortcut::action(QString::fromUtf8(each.typed));
        EXPECT_EQ(found ? std::optional(EditorShortcut::Value(*found)) : std::nullopt, each.command)
            << each.typed;
    }
}

TEST_F(EditorShortcutTest, SettingAKeyTakesItFromTheOneCommandThatHadIt)
{
    // "c" for share takes copy's default key.
    EXPECT_EQ(
        EditorShortcut(EditorShortcut::share).setKey(QStringLiteral("c")), EditorShortcut::copy);
    // The command that lost its key gets an empty string. Dropping the entry instead would bring
    // its default "c" back, and two commands would share it.
    EXPECT_EQ(stored().value("copy"), QString());
    EXPECT_EQ(stored().value("share"), QStringLiteral("c"));
    EXPECT_EQ(EditorShortcut(EditorShortcut::copy).keyLabel(), QStringLiteral("None"));
    EXPECT_EQ(EditorShortcut::action(QStringLiteral("c")), EditorShortcut::share);

    // Typed keys are stored lower-cased and "?" as "/".
    EXPECT_EQ(
        EditorShortcut(EditorShortcut::find).setKey(QStringLiteral("S")), EditorShortcut::send);
    EXPECT_EQ(stored().value("find"), QStringLiteral("s"));
    // The takeovers chain: find has just taken "s" from send, and send now takes "/" from keys.
    EXPECT_EQ(
        EditorShortcut(EditorShortcut::send).setKey(QStringLiteral("?")), EditorShortcut::keys);
    EXPECT_EQ(stored().value("send"), QStringLiteral("/"));
    EXPECT_EQ(EditorShortcut(EditorShortcut::send).keyLabel(), QStringLiteral("?"));

    // None stores the empty string and takes nothing.
    EXPECT_FALSE(EditorShortcut(EditorShortcut::undo).setKey(std::nullopt));
    EXPECT_EQ(stored().value("undo"), QString());
    EXPECT_EQ(EditorShortcut(EditorShortcut::undo).keyLabel(), QStringLiteral("None"));

    // Its own key again takes nothing and is stored explicitly.
    EXPECT_FALSE(EditorShortcut(EditorShortcut::redo).setKey(QStringLiteral("r")));
    EXPECT_EQ(stored().value("redo"), QStringLiteral("r"));

    EditorShortcut::resetAll();
    EXPECT_TRUE(Defaults::standard().contains(EditorShortcut::storageKey));
    // Resetting leaves an empty dictionary in the store, so commands that held an empty string
    // fall back to their defaults too.
    EXPECT_TRUE(stored().isEmpty());
    for (EditorShortcut::Value each : EditorShortcut::allCases)
        EXPECT_EQ(EditorShortcut(each).key(), EditorShortcut(each).defaultKey());
}

TEST_F(EditorShortcutTest, OutsideEditsAreReadSafely)
{
    // Not a dictionary of strings: every command has its default key, and the next change
    // writes a well-formed dictionary.
    Defaults::standard().set(EditorShortcut::storageKey, QStringLiteral("garbage"));
    EXPECT_EQ(EditorShortcut(EditorShortcut::send).key(), QStringLiteral("s"));
    EditorShortcut(EditorShortcut::look).setKey(QStringLiteral("k"));
    // Comparing the whole dictionary proves that the defaults of the other commands are not
    // written out along with the change.
    EXPECT_EQ(stored(), (QVariantMap {{"look", QStringLiteral("k")}}));

    // Unknown entries survive a change; a long stored key shows upper-cased and never matches.
    Defaults::standard().set(EditorShortcut::storageKey,
        QVariantMap {{"later", QStringLiteral("x")}, {"edit", QStringLiteral("ee")}});
    EXPECT_EQ(EditorShortcut(EditorShortcut::edit).keyLabel(), QStringLiteral("EE"));
    EXPECT_FALSE(EditorShortcut::action(QStringLiteral("e")));
    EditorShortcut(EditorShortcut::add).setKey(QStringLiteral("z"));
    EXPECT_EQ(stored().value("later"), QStringLiteral("x"));

    // Two commands with one key (only from outside edits): the earlier wins.
    Defaults::standard().set(
        EditorShortcut::storageKey, QVariantMap {{"redo", QStringLiteral("u")}});
    // Undo has no stored entry here and holds "u" by default, so it competes with redo's stored
    // "u".
    EXPECT_EQ(EditorShortcut::action(QStringLiteral("u")), EditorShortcut::undo);
}

TEST_F(EditorShortcutTest, UsableKeys)
{
    // Digits are split: 1 and 6 are refused while 0, 7 and 9 are accepted. The accented letter
    // takes two bytes in UTF-8 but is one character once decoded, so it passes the length rule
    // that refuses "ab".
    const struct {
        const char* key;
        bool usable;
    } cases[] = {{"", false}, {"ab", false}, {" ", false}, {"1", false}, {"6", false}, {"-", false},
        {".", false}, {"a", true}, {"A", true}, {"0", true}, {"7", true}, {"9", true}, {"/", true},
        {"?", true}, {"é", true}};
    for (const auto& each : cases)
        EXPECT_EQ(EditorShortcut::usable(QString::fromUtf8(each.key)), each.usable) << each.key;
}

TEST_F(EditorShortcutTest, WritersPostTheChangeThemselves)
{
    QObject owner;
    int posted = 0;
    Notifications::observe(EditorShortcut::didChange, &owner, [&](const Notice&) { ++posted; });
    EditorShortcut(EditorShortcut::copy).setKey(QStringLiteral("k"));
    EditorShortcut::resetAll();
    // Neither setKey nor resetAll posts, so several writes can be followed by a single changed().
    EXPECT_EQ(posted, 0);
    EditorShortcut::changed();
    EXPECT_EQ(posted, 1);
}

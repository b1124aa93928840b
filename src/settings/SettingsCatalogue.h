#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace ombrel {

// The seven pages of the settings window, in sidebar order (raw values 0 to 6).
class SettingsSection {
public:
    enum Value : int { general, capture, editor, send, shortcuts, account, about };
    static constexpr std::array<Value, 7> allCases {
        general, capture, editor, send, shortcuts, account, about};

    constexpr SettingsSection(Value value = general) // NOLINT(google-explicit-constructor)
        : m_value(value)
    {
    }
    constexpr operator Value() const { return m_value; } // NOLINT(google-explicit-constructor)
    int rawValue() const { return int(m_value); }

    // 0 to 6 give their section, anything else nothing.
    static std::optional<SettingsSection> fromRawValue(int raw);
    // A section by its case name ("general") or its title ("Account & Ombrel Bar"), case-blind;
    // nothing for an absent or empty text. Spaces are not trimmed.
    static std::optional<SettingsSection> named(const std::optional<QString>& name);

    QString caseName() const;
    QString title() const;
    QString subtitle() const;
    QString symbol() const;

private:
    Value m_value;
};

// One row of the settings: the setting's key (the object of the change notice, not always the
// stored key), its texts, and how to make its control (or, for a custom row, its whole view).
struct SettingsItem {
    QString key;
    QString title;
    QString detail;
    bool custom = false;
    bool wide = false;
    std::function<QWidget*()> make;

    // What a search looks in: the title, then the detail. The key is never searched.
    QStringList words() const { return {title, detail}; }
};

// One card of rows under a heading.
struct SettingsGroup {
    SettingsSection section;
    QString heading;
    std::vector<SettingsItem> items;
};

// The search rules: how a query splits into words and when a row matches it.
namespace SettingsSearch {
// The query lower-cased and split at white space and commas, empty pieces dropped.
QStringList words(const QString& query);
// True when every query word occurs somewhere in the row's words (joined by spaces,
// lower-cased); a query without words matches every row.
bool matches(const QString& query, const QStringList& rowWords);
} // namespace SettingsSearch

} // namespace ombrel

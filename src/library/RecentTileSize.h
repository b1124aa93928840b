#pragma once

#include <QString>

#include <array>
#include <optional>

namespace ombrel {

// The four tile sizes of the Recent panel, and the user's choice of one.
class RecentTileSize {
public:
    enum Value { small = 0, medium = 1, large = 2, huge = 3 };

    static inline const QString key = QStringLiteral("recentTileSize");
    static constexpr std::array<Value, 4> allCases {small, medium, large, huge};

    constexpr RecentTileSize(Value value = small)
        : m_value(value)
    {
    }
    // None outside 0 to 3.
    static std::optional<RecentTileSize> fromRawValue(int raw);

    // The stored choice; an absent or out-of-range value reads as small.
    static RecentTileSize current();
    static void setCurrent(RecentTileSize size);

    constexpr Value value() const { return m_value; }
    constexpr int rawValue() const { return int(m_value); }
    double width() const; // the panel's content width
    int columns() const; // the most tile columns per row
    double thumbnailHeight() const;
    double height() const; // the panel height this size asks for
    QString name() const;
    QString symbol() const;

    constexpr bool operator==(const RecentTileSize&) const = default;

private:
    Value m_value;
};

} // namespace ombrel

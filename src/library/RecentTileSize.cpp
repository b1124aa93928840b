/*
 * Maps a stored tile size to its layout numbers, label and symbol name. The enum value doubles as
 * the row index of one constant table, so the accessors are plain lookups, and fromRawValue keeps
 * an integer read from the settings from reaching past that table.
 */
#include "library/RecentTileSize.h"

#include "platform/Defaults.h"

namespace ombrel {

namespace {

struct Row {
    double width;
    int columns;
    double thumbnailHeight;
    double height;
    const char* name;
    const char* symbol;
};

// Large has taller thumbnails than Extra large, which fits a third column instead.
constexpr Row rows[] = {
    {232, 1, 112, 560, "Small", "rectangle.grid.1x2"},
    {420, 2, 112, 600, "Medium", "square.grid.2x2"},
    {620, 2, 190, 700, "Large", "rectangle.grid.2x2"},
    {840, 3, 170, 720, "Extra large", "square.grid.3x2"},
};

} // namespace

std::optional<RecentTileSize> RecentTileSize::fromRawValue(int raw)
{
    // The table has four rows, so 3 is the last valid index; a row added there needs this bound,
    // the enum and allCases extended with it.
    if (raw < 0 || raw > 3)
        return std::nullopt;
    return RecentTileSize(Value(raw));
}

RecentTileSize RecentTileSize::current()
{
    return fromRawValue(Defaults::standard().intValue(key, 0)).value_or(small);
}

void RecentTileSize::setCurrent(RecentTileSize size)
{
    Defaults::standard().set(key, size.rawValue());
}

double RecentTileSize::width() const
{
    return rows[m_value].width;
}

int RecentTileSize::columns() const
{
    return rows[m_value].columns;
}

double RecentTileSize::thumbnailHeight() const
{
    return rows[m_value].thumbnailHeight;
}

double RecentTileSize::height() const
{
    return rows[m_value].height;
}

QString RecentTileSize::name() const
{
    return QString::fromLatin1(rows[m_value].name);
}

QString RecentTileSize::symbol() const
{
    return QString::fromLatin1(rows[m_value].symbol);
}

} // namespace ombrel

#pragma once

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace ombrel {

// How a new capture opens in the editor: marked up on the screen it was taken on
// (`CaptureStyle::onScreen`), or in a Mini Panel beside the user's work
// (`CaptureStyle::miniPanel`). A value type that converts to its enumeration, so it switches
// and compares like one.
class CaptureStyle {
public:
    enum Value { onScreen, miniPanel };

    // The user setting (a string): "onScreen" or "miniPanel".
    static constexpr const char* defaultsKey = "captureStyle";

    constexpr CaptureStyle(Value value = onScreen) // NOLINT(google-explicit-constructor)
        : m_value(value)
    {
    }
    constexpr operator Value() const { return m_value; } // NOLINT(google-explicit-constructor)

    QString rawValue() const;
    // Only the exact raw values make a style.
    static std::optional<CaptureStyle> fromRawValue(const QString& raw);

    // The stored choice: exactly "miniPanel" gives miniPanel; anything else, or nothing,
    // onScreen.
    static CaptureStyle current();
    // Stores the raw value.
    static void setCurrent(CaptureStyle style);

private:
    Value m_value;
};

inline size_t qHash(CaptureStyle style, size_t seed = 0)
{
    return ::qHash(int(CaptureStyle::Value(style)), seed);
}

} // namespace ombrel

template <> struct std::hash<ombrel::CaptureStyle> {
    size_t operator()(ombrel::CaptureStyle style) const noexcept
    {
        return std::hash<int>()(int(ombrel::CaptureStyle::Value(style)));
    }
};

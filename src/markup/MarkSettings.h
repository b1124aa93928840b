#pragma once

#include <QString>

#include <optional>

namespace ombrel::marksettings {

// The few user settings the marks read, at the moment of use.
std::optional<QString> string(const QString& key);
void setString(const QString& key, const QString& value);
std::optional<int> integer(const QString& key);
void setInteger(const QString& key, int value);

} // namespace ombrel::marksettings

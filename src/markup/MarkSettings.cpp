/*
 * Reads and writes single user settings through one shared QSettings object, and answers none when
 * a key is missing or its value has the wrong form, leaving the default to the caller.
 */
#include "markup/MarkSettings.h"

#include <QSettings>

namespace ombrel::marksettings {

// Stand-in until the application's own defaults store is available.
static QSettings& store()
{
    static QSettings settings(QSettings::NativeFormat, QSettings::UserScope,
        QStringLiteral("Ombrel"), QStringLiteral("Ombrel Capture"));
    return settings;
}

std::optional<QString> string(const QString& key)
{
    const QVariant value = store().value(key);
    if (!value.isValid() || value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

void setString(const QString& key, const QString& value)
{
    store().setValue(key, value);
}

std::optional<int> integer(const QString& key)
{
    const QVariant value = store().value(key);
    bool ok = false;
    // toInt also converts numeric text, so "12" reads as 12, while "abc" clears ok and gives none.
    const int result = value.toInt(&ok);
    if (!value.isValid() || !ok)
        return std::nullopt;
    return result;
}

void setInteger(const QString& key, int value)
{
    store().setValue(key, value);
}

} // namespace ombrel::marksettings

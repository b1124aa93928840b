/*
 * Converts the capture style to and from its stored string and keeps the choice in the standard
 * defaults.
 */
#include "settings/CaptureStyle.h"

#include "platform/Defaults.h"

namespace ombrel {

QString CaptureStyle::rawValue() const
{
    switch (m_value) {
    case onScreen:
        return QStringLiteral("onScreen");
    case miniPanel:
        return QStringLiteral("miniPanel");
    }
    // Reached only by a value outside the enumeration.
    return {};
}

std::optional<CaptureStyle> CaptureStyle::fromRawValue(const QString& raw)
{
    // Comparing against `rawValue` keeps the spellings in one place, but a new style must also be
    // added to this list to be read back. Case matters: "minipanel" gives none.
    for (CaptureStyle style : {CaptureStyle(onScreen), CaptureStyle(miniPanel)}) {
        if (raw == style.rawValue())
            return style;
    }
    return std::nullopt;
}

CaptureStyle CaptureStyle::current()
{
    const QString stored = Defaults::standard().string(QString::fromLatin1(defaultsKey));
    return stored == CaptureStyle(miniPanel).rawValue() ? miniPanel : onScreen;
}

void CaptureStyle::setCurrent(CaptureStyle style)
{
    Defaults::standard().set(QString::fromLatin1(defaultsKey), style.rawValue());
}

} // namespace ombrel

#include "markup/StepText.h"

#include <QRegularExpression>

namespace ombrel {

QString tidiedStepText(const QString& text)
{
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    // ASCII digits only: a step number is written with 0 to 9.
    static const QRegularExpression numbering(QStringLiteral("^[0-9]+[.)]\\s*"));
    QString result = text.trimmed();
    result.replace(spaces, QStringLiteral(" "));
    result.remove(numbering);
    if (result.isEmpty())
        return result;
    // The upper case of one character may be longer (the German sharp s becomes "SS"), and a
    // character outside the basic plane is two code units.
    const int first = result[0].isHighSurrogate() && result.size() > 1 ? 2 : 1;
    return result.left(first).toUpper() + result.mid(first);
}

} // namespace ombrel

#include "platform/LinkDetector.h"

#include <QRegularExpression>

namespace ombrel {

namespace linkdetector_detail {

// Endings that make a bare "name.ending" a web address. Endings that are also common file
// extensions (.md, .py, .zip, .mov, ...) are left out: a file name is not a link.
constexpr const char* wellKnownEndings
    = "com|org|net|edu|gov|mil|int|io|co|ai|app|dev|me|info|biz|uk|us|ca|de|fr|nl|eu|au|nz|"
      "jp|cn|in|ru|br|es|it|ch|se|no|dk|fi|pl|be|at|ie|tv|ly|gg|xyz|site|online|tech|store|"
      "cloud|page|blog|news|shop";

const QRegularExpression& pattern()
{
    static const QRegularExpression expression = [] {
        const QString label = QStringLiteral("[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?");
        const QString tail = QStringLiteral("(?::\\d{1,5})?(?:[/?#][^\\s<>\"]*)?");
        const QString email
            = QStringLiteral("[a-z0-9._%+-]+@(?:") + label + QStringLiteral("\\.)+[a-z]{2,}");
        const QString withScheme = QStringLiteral("\\b(?:https?|ftp)://[^\\s<>\"]+");
        const QString www = QStringLiteral("\\bwww\\.(?:") + label + QStringLiteral("\\.)*") + label
            + QStringLiteral("\\.[a-z]{2,}") + tail;
        const QString bare = QStringLiteral("(?<![\\w.@-])(?:") + label + QStringLiteral("\\.)+(?:")
            + QString::fromLatin1(wellKnownEndings) + QStringLiteral(")\\b") + tail;
        // At one place the first alternative that matches wins: an e-mail address is one mail
        // link, not a name and a domain.
        return QRegularExpression(email + QLatin1Char('|') + withScheme + QLatin1Char('|') + www
                + QLatin1Char('|') + bare,
            QRegularExpression::CaseInsensitiveOption
                | QRegularExpression::UseUnicodePropertiesOption);
    }();
    return expression;
}

// Punctuation that ends a sentence or closes a bracket around a link is not part of it.
qsizetype trimmedLength(QStringView link)
{
    qsizetype length = link.size();
    while (length > 0) {
        const QChar last = link[length - 1];
        if (QStringLiteral(".,;:!?'\"").contains(last)) {
            --length;
            continue;
        }
        if (last == QLatin1Char(')') && !link.left(length).contains(QLatin1Char('('))) {
            --length;
            continue;
        }
        break;
    }
    return length;
}

} // namespace linkdetector_detail

std::vector<LinkDetector::Match> LinkDetector::links(const QString& text)
{
    std::vector<Match> found;
    auto matches = linkdetector_detail::pattern().globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const qsizetype length = linkdetector_detail::trimmedLength(
            QStringView(text).mid(match.capturedStart(), match.capturedLength()));
        if (length > 0)
            found.push_back({match.capturedStart(), length});
    }
    return found;
}

} // namespace ombrel

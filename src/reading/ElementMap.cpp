/*
 * Looks up elements in a list the caller supplies: by point, by phrase, or to drop
 * near-duplicates. Nothing is kept between calls but the two constant word tables, and results are
 * copies. find() sorts a phrase into filler, kind and name words, then tries ever looser matches
 * until one finds something. Titles and phrases are compared in compact form, so spacing,
 * punctuation and case make no difference.
 */
#include "reading/ElementMap.h"

#include <QRegularExpression>

#include <algorithm>

namespace ombrel {

namespace elementmap_detail {

// Lower-cased, letters and digits only (of any script).
QString compact(const QString& text)
{
    QString result;
    result.reserve(text.size());
    // Works on whole code points, so letters stored as surrogate pairs survive. "Sign-in (2)"
    // becomes "signin2".
    const QList<uint> codes = text.toUcs4();
    for (uint code : codes) {
        if (QChar::isLetterOrNumber(code)) {
            const char32_t lower = QChar::toLower(code);
            result.append(QString::fromUcs4(&lower, 1));
        }
    }
    return result;
}

// An empty needle (a phrase of punctuation only) is in no title, and an empty title holds
// nothing.
bool holds(const QString& compactTitle, const QString& compactNeedle)
{
    return !compactNeedle.isEmpty() && !compactTitle.isEmpty()
        && compactTitle.contains(compactNeedle);
}

double area(const QRectF& rect)
{
    return rect.width() * rect.height();
}

} // namespace elementmap_detail

// find() looks words up after lower-casing them, so entries must be lower case. A phrase made only
// of these finds nothing.
const QSet<QString>& ElementMap::fillerWords()
{
    static const QSet<QString> words {QStringLiteral("a"), QStringLiteral("an"),
        QStringLiteral("the"), QStringLiteral("my"), QStringLiteral("all"), QStringLiteral("this"),
        QStringLiteral("that")};
    return words;
}

const QHash<QString, ScreenElement::Kind>& ElementMap::kindWords()
{
    using Kind = ScreenElement::Kind;
    static const QHash<QString, Kind> words = [] {
        const std::pair<Kind, const char*> table[] = {
            {Kind::button, "button btn buttons"},
            {Kind::link, "link links"},
            {Kind::image, "image images picture pictures photo photos icon icons logo"},
            {Kind::field, "field fields input inputs box search"},
            {Kind::text, "text heading title label"},
            {Kind::section, "section sections panel card menu sidebar"},
        };
        QHash<QString, Kind> made;
        for (const auto& [kind, list] : table) {
            // A word belongs to one kind: if two rows held the same word, the later row would win.
            for (const QString& word : QString::fromLatin1(list).split(QLatin1Char(' ')))
                made.insert(word, kind);
        }
        return made;
    }();
    return words;
}

std::optional<ScreenElement> ElementMap::element(
    QPointF point, const std::vector<ScreenElement>& elements)
{
    const ScreenElement* best = nullptr;
    double bestArea = 0;
    for (const auto& candidate : elements) {
        const QRectF& r = candidate.rect;
        // Half-open, like every rectangle test of the canvas: a shared edge belongs to one side.
        if (point.x() < r.left() || point.x() >= r.right() || point.y() < r.top()
            || point.y() >= r.bottom())
            continue;
        const double area = elementmap_detail::area(r);
        // The smallest element under the point wins, so a button is chosen over the panel around
        // it. With equal areas the earlier one in the list stays.
        if (!best || area < bestArea) {
            best = &candidate;
            bestArea = area;
        }
    }
    if (!best)
        return std::nullopt;
    return *best;
}

std::vector<ScreenElement> ElementMap::find(
    const QString& phrase, const std::vector<ScreenElement>& elements, int limit)
{
    namespace detail = elementmap_detail;
    // The Unicode option makes no-break and other wide-script spaces split words too.
    static const QRegularExpression space(
        QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    QStringList words;
    for (const QString& word : phrase.toLower().split(space, Qt::SkipEmptyParts)) {
        if (!fillerWords().contains(word))
            words.append(word);
    }
    if (words.isEmpty() || limit <= 0)
        return {};

    // "the blue save button" gives the kind button, the query "bluesave" and the full text
    // "bluesavebutton".
    std::vector<ScreenElement::Kind> kinds;
    QStringList nameWords;
    for (const QString& word : words) {
        const auto kind = kindWords().constFind(word);
        if (kind != kindWords().constEnd())
            kinds.push_back(*kind);
        else
            nameWords.append(word);
    }
    const QString query = detail::compact(nameWords.join(QString()));
    const QString everything = detail::compact(words.join(QString()));

    std::vector<ScreenElement> found;
    const auto collect = [&](auto&& accepts) {
        for (const ScreenElement& element : elements) {
            if (accepts(element))
                found.push_back(element);
        }
    };
    if (!kinds.empty()) {
        // Only the first kind word counts. With no name words, as in "all links", every element of
        // that kind is accepted.
        const ScreenElement::Kind kind = kinds.front();
        collect([&](const ScreenElement& element) {
            return element.kind == kind
                && (query.isEmpty() || detail::holds(detail::compact(element.title), query));
        });
    }
    // A kind word may be part of a title. "search settings" first looks for a field holding
    // "settings"; if there is none, a button titled "Search settings" is found here.
    if (found.empty()) {
        collect([&](const ScreenElement& element) {
            return detail::holds(detail::compact(element.title), everything);
        });
    }
    // Last, the kind is ignored and the name words alone must match. Without kind words this
    // repeats the pass above and finds nothing new.
    if (found.empty() && !query.isEmpty()) {
        collect([&](const ScreenElement& element) {
            return detail::holds(detail::compact(element.title), query);
        });
    }

    // Exact titles first, then the smaller element: the most specific answer leads.
    const QString target = query.isEmpty() ? everything : query;
    // The sort is stable, so elements equal in both respects keep their order in the list.
    std::stable_sort(
        found.begin(), found.end(), [&](const ScreenElement& a, const ScreenElement& b) {
            const bool aExact = detail::compact(a.title) == target;
            const bool bExact = detail::compact(b.title) == target;
            if (aExact != bExact)
                return aExact;
            return detail::area(a.rect) < detail::area(b.rect);
        });
    // Cut only after sorting, so the best matches are the ones that remain.
    if (qsizetype(found.size()) > limit)
        found.resize(size_t(limit));
    return found;
}

std::vector<ScreenElement> ElementMap::merged(const std::vector<ScreenElement>& elements)
{
    std::vector<ScreenElement> kept;
    for (const ScreenElement& element : elements) {
        const QRectF& r = element.rect;
        // Each element is compared with those kept, not those dropped, so small offsets don't add
        // up. With equal tops and sizes, left edges at 0, 5 and 10 keep the first and the third.
        // The earlier element wins, so the caller's order sets which copy stays.
        const bool repeats = std::any_of(kept.begin(), kept.end(), [&](const ScreenElement& k) {
            return std::abs(k.rect.left() - r.left()) < 6 && std::abs(k.rect.top() - r.top()) < 6
                && std::abs(k.rect.width() - r.width()) < 12
                && std::abs(k.rect.height() - r.height()) < 12;
        });
        if (!repeats)
            kept.push_back(element);
    }
    return kept;
}

} // namespace ombrel

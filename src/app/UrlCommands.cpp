/*
 * Turns a list of links into calls on the handlers. Each link is matched to a host by its exact
 * text, the matches are put into the fixed pass order, and the resulting commands are run one
 * after another, with query values parsed only when a command runs. Nothing is remembered between
 * calls, and a command whose handler is not set is skipped.
 */
#include "app/UrlCommands.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <cmath>

namespace ombrel {

QString UrlCommands::hostName(Host host)
{
    switch (host) {
    case Host::signedIn:
        return QStringLiteral("signed-in");
    case Host::picker:
        return QStringLiteral("picker");
    case Host::closePanel:
        return QStringLiteral("close-panel");
    case Host::recent:
        return QStringLiteral("recent");
    case Host::settings:
        return QStringLiteral("settings");
    case Host::record:
        return QStringLiteral("record");
    case Host::capture:
        return QStringLiteral("capture");
    }
    return {};
}

std::optional<UrlCommands::Host> UrlCommands::host(const QString& link)
{
    // Read from the text itself: QUrl lowers the case of schemes and hosts, and these compare
    // exactly.
    const QString prefix = QString::fromLatin1(scheme) + QStringLiteral("://");
    if (link.size() > maxLinkLength || !link.startsWith(prefix, Qt::CaseSensitive))
        return std::nullopt;
    QStringView authority = QStringView(link).mid(prefix.size());
    const qsizetype end = authority.indexOf(QRegularExpression(QStringLiteral("[/?#]")));
    if (end >= 0)
        authority = authority.left(end);
    if (const qsizetype at = authority.lastIndexOf(u'@'); at >= 0)
        authority = authority.mid(at + 1);
    if (const qsizetype colon = authority.indexOf(u':'); colon >= 0)
        authority = authority.left(colon);
    for (Host candidate : passOrder) {
        if (authority == hostName(candidate))
            return candidate;
    }
    return std::nullopt;
}

std::optional<QString> UrlCommands::queryValue(const QString& link, const QString& key)
{
    if (link.size() > maxLinkLength)
        return std::nullopt;
    const QUrl url(link);
    if (!url.hasQuery())
        return std::nullopt;
    // Only the first items are looked at: a link may carry thousands.
    QString items = url.query(QUrl::FullyEncoded);
    // Counts separators in the still encoded query, so a "%26" inside a value does not split it.
    // If the loop runs out, `cut` is the position of the 64th "&", and truncating there keeps
    // exactly 64 items; with fewer separators it ends as -1 and the query stays whole.
    qsizetype cut = -1;
    for (int n = 0; n < maxQueryItems; ++n) {
        cut = items.indexOf(u'&', cut + 1);
        if (cut < 0)
            break;
    }
    if (cut >= 0)
        items.truncate(cut);
    const QUrlQuery query(items);
    if (!query.hasQueryItem(key))
        return std::nullopt;
    return query.queryItemValue(key, QUrl::FullyDecoded);
}

std::optional<double> UrlCommands::number(const QString& key, const QString& link)
{
    const std::optional<QString> text = queryValue(link, key);
    if (!text || text->isEmpty())
        return std::nullopt;
    bool ok = false;
    const double value = text->trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value) || std::abs(value) > maxCoordinate)
        return std::nullopt;
    return value;
}

std::vector<UrlCommands::Command> UrlCommands::plan(const QStringList& links)
{
    // Runs parallel to `links`, so each link is matched once rather than once per pass.
    std::vector<std::optional<Host>> hosts;
    hosts.reserve(links.size());
    for (const QString& link : links)
        hosts.push_back(host(link));
    std::vector<Command> commands;
    // Links for capture, record and signed-in, given in that order, come out as signed-in, record,
    // capture. A link without a host equals no pass and drops out; repeated links are kept and
    // each runs.
    for (Host pass : passOrder) {
        for (qsizetype i = 0; i < links.size(); ++i) {
            if (hosts[size_t(i)] == pass)
                commands.push_back({pass, links[i]});
        }
    }
    return commands;
}

void UrlCommands::handle(const QStringList& links, const Handlers& handlers)
{
    for (const Command& command : plan(links))
        run(command, handlers);
}

void UrlCommands::run(const Command& command, const Handlers& h)
{
    const QString& link = command.link;
    switch (command.host) {
    case Host::signedIn:
        if (h.signedIn)
            h.signedIn(link);
        break;
    case Host::picker: {
        if (!h.picker)
            break;
        // A missing "inside" is nullopt, which also differs from "1", so it counts as the pointer
        // having left.
        if (queryValue(link, QStringLiteral("inside")) != QStringLiteral("1")) {
            h.picker(false, std::nullopt);
            break;
        }
        const auto x = number(QStringLiteral("x"), link);
        const auto y = number(QStringLiteral("y"), link);
        // Half a position is no position: with only one valid coordinate the picker is still
        // called, without an anchor.
        h.picker(true, x && y ? std::optional<QPointF>(QPointF(*x, *y)) : std::nullopt);
        break;
    }
    case Host::closePanel:
        if (h.closePanel)
            h.closePanel();
        break;
    case Host::recent:
        if (h.recent)
            h.recent();
        break;
    case Host::settings: {
        if (!h.settings)
            break;
        std::optional<QString> section = queryValue(link, QStringLiteral("section"));
        if (section && section->isEmpty())
            section.reset();
        h.settings(section);
        break;
    }
    case Host::record:
        if (h.record)
            h.record();
        break;
    case Host::capture:
        // Only a value of exactly "0" hands the picture back; a missing or different "send" gives
        // false.
        if (h.capture)
            h.capture(queryValue(link, QStringLiteral("send")) == QStringLiteral("0"));
        break;
    }
}

} // namespace ombrel

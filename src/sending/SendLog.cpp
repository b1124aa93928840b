/*
 * Keeps a dated count of sent pictures as one JSON text under a single settings key. record()
 * reads the whole log, drops what is too old, appends an entry and writes everything back;
 * thisWeek() reads it again and sums it by place. Nothing is cached between calls. Place names are
 * reduced to a fixed set before they are stored, which lets thisWeek() walk that set in a fixed
 * order.
 */
#include "sending/SendLog.h"

#include "platform/AppIdentity.h"
#include "platform/Defaults.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace ombrel {

// The order here is also the order of thisWeek()'s result. An entry stored under a name that is no
// longer listed would be left out of the week.
const QStringList& SendLog::places()
{
    static const QStringList names {QStringLiteral("Claude"), QStringLiteral("ChatGPT"),
        QStringLiteral("WhatsApp"), QStringLiteral("Slack")};
    return names;
}

QString SendLog::place(const ChatSender::App& app)
{
    // The name known for the identifier comes first and the app's own name is the fallback. The
    // comparison below is exact, so "slack" would be counted as "Other".
    QString name = AppIdentity::chatAppName(app.identifier).value_or(app.name);
    if (name.isEmpty())
        name = QString::fromLatin1(otherPlace);
    return places().contains(name) ? name : QString::fromLatin1(otherPlace);
}

double SendLog::referenceSeconds(const QDateTime& time)
{
    // Milliseconds survive as a fraction: 978307201500 ms becomes 978307201.5 - 978307200 = 1.5.
    return double(time.toMSecsSinceEpoch()) / 1000.0 - double(referenceEpoch);
}

QByteArray SendLog::encode(const std::vector<Entry>& entries)
{
    QJsonArray array;
    for (const Entry& entry : entries) {
        array.append(QJsonObject {{QStringLiteral("date"), entry.date},
            {QStringLiteral("place"), entry.place}, {QStringLiteral("count"), entry.count}});
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<std::vector<SendLog::Entry>> SendLog::decode(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    std::vector<Entry> entries;
    for (const QJsonValue& element : document.array()) {
        if (!element.isObject())
            return std::nullopt;
        const QJsonObject object = element.toObject();
        const QJsonValue date = object.value(QStringLiteral("date"));
        const QJsonValue place = object.value(QStringLiteral("place"));
        const QJsonValue count = object.value(QStringLiteral("count"));
        if (!date.isDouble() || !place.isString() || !count.isDouble())
            return std::nullopt;
        const double whole = count.toDouble();
        // Counts must be whole and fit 64 bits: 3.5 is refused, and so is 1e19. The limit of
        // 9.0e18 lies just under the largest qint64, about 9.22e18.
        if (!std::isfinite(whole) || std::floor(whole) != whole || std::abs(whole) > 9.0e18)
            return std::nullopt;
        entries.push_back({date.toDouble(), place.toString(), count.toInteger()});
    }
    return entries;
}

std::vector<SendLog::Entry> SendLog::stored()
{
    // The settings file has no type for raw bytes, so the log's bytes are kept as their text.
    const QVariant value = Defaults::standard().value(QString::fromLatin1(key));
    QByteArray bytes;
    if (value.typeId() == QMetaType::QString)
        bytes = value.toString().toUtf8();
    else if (value.typeId() == QMetaType::QByteArray)
        bytes = value.toByteArray();
    else
        return {};
    // An unreadable log counts as empty, so the next record() replaces it with a log of one entry.
    return decode(bytes).value_or(std::vector<Entry> {});
}

void SendLog::record(int count, const ChatSender::App& to)
{
    record(count, to, QDateTime::currentDateTimeUtc());
}

void SendLog::record(int count, const ChatSender::App& to, const QDateTime& now)
{
    if (count <= 0)
        return;
    const double today = referenceSeconds(now);
    std::vector<Entry> kept;
    for (Entry& entry : stored()) {
        // The comparison is strict: with today at 6000000 the limit is 816000, and an entry dated
        // exactly 816000 is dropped.
        if (entry.date > today - double(keepSeconds))
            kept.push_back(std::move(entry));
    }
    kept.push_back({today, place(to), count});
    Defaults::standard().set(QString::fromLatin1(key), QString::fromUtf8(encode(kept)));
}

std::vector<std::pair<QString, qint64>> SendLog::thisWeek(const QDateTime& now)
{
    const double cutoff = referenceSeconds(now) - double(weekSeconds);
    QHash<QString, qint64> totals;
    for (const Entry& entry : stored()) {
        if (entry.date > cutoff)
            totals[entry.place] += entry.count;
    }
    std::vector<std::pair<QString, qint64>> week;
    QStringList order = places();
    // `order` is a copy, so appending to it leaves the shared list of places() as it is.
    order.append(QString::fromLatin1(otherPlace));
    for (const QString& name : order) {
        // value() gives 0 for a place without entries, which the test below then skips.
        const qint64 total = totals.value(name);
        if (total > 0)
            week.emplace_back(name, total);
    }
    return week;
}

} // namespace ombrel

/*
 * Looks at launch for a crash report written since the previous launch and passes it on. `run`
 * finds the file with `newestReport`, then either posts the digest that `summary` builds or, when
 * automatic sending is off or no digest can be made, offers to compose an e-mail with the report
 * attached. The folder, endpoint, address and mailer come from the shared `world`, which callers
 * can change. The time of the last look is kept in the defaults and decides which reports count as
 * new.
 */
#include "settings/CrashCheck.h"

#include "account/AppConfig.h"
#include "kit/GlassPrompt.h"
#include "kit/Toast.h"
#include "platform/CrashHandler.h"
#include "platform/Defaults.h"
#include "platform/WebRequests.h"
#include "settings/Updater.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QStringDecoder>

namespace ombrel {

namespace crashcheck {

// The pointer clears itself when the prompt is destroyed, so `CrashCheck::prompt` gives null
// rather than a dangling address.
QPointer<GlassPrompt>& lastPrompt()
{
    static QPointer<GlassPrompt> prompt;
    return prompt;
}

std::optional<QJsonObject> objectOf(QByteArrayView text)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(text.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// A missing or non-string value becomes an empty string, so the digest's text fields are strings
// whatever the report holds.
QString textOf(const QJsonValue& value)
{
    return value.isString() ? value.toString() : QString();
}

// An integer JSON number, or absent.
std::optional<qint64> integerOf(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    const auto whole = static_cast<qint64>(number);
    // The round trip exposes a fraction: 12.5 becomes 12, which is not equal to 12.5, so it counts
    // as absent.
    if (double(whole) != number)
        return std::nullopt;
    return whole;
}

QJsonArray objectsOf(const QJsonValue& value)
{
    QJsonArray objects;
    for (const QJsonValue& item : value.toArray()) {
        if (item.isObject())
            objects.append(item);
    }
    return objects;
}

} // namespace crashcheck

CrashCheck::World& CrashCheck::world()
{
    static World w {
        CrashHandler::defaultFolder(),
        AppConfig::website + QStringLiteral("/api/crash"),
        AppConfig::supportEmail,
        [](const QStringList& arguments) {
            // The result tells only that the mailer was found and started; the program runs on its
            // own and its outcome isn't awaited.
            const QString mailer = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
            return !mailer.isEmpty() && QProcess::startDetached(mailer, arguments);
        },
    };
    return w;
}

bool CrashCheck::sendsAutomatically()
{
    // The stored setting is the off switch, so both this getter and the setter negate it.
    return !Defaults::standard().boolValue(offKey);
}

void CrashCheck::setSendsAutomatically(bool on)
{
    Defaults::standard().set(offKey, !on);
}

GlassPrompt* CrashCheck::prompt()
{
    return crashcheck::lastPrompt();
}

// The report's path is made absolute so that it doesn't depend on the working directory of the
// mailer, which is a separate process.
QStringList CrashCheck::emailArguments(const QString& address, const QString& report)
{
    // Every value follows its option, so none is ever read as an option of its own.
    return {QStringLiteral("--subject"),
        QStringLiteral("Ombrel Capture crash report, version ") + Updater::currentVersion(),
        QStringLiteral("--attach"), QFileInfo(report).absoluteFilePath(), QStringLiteral("--to"),
        address};
}

void CrashCheck::run()
{
    Defaults& defaults = Defaults::standard();
    const QDateTime last = defaults.value(lastSeenKey).toDateTime();
    // The new time is stored before the search, so every later return leaves it updated and a
    // report already covered by this run is not brought up again, even if sending it fails. The
    // old value must be read first.
    defaults.set(lastSeenKey, QDateTime::currentDateTimeUtc());
    // With no earlier time, as on a first launch, there is nothing to compare with: reports
    // already in the folder are left alone.
    if (!last.isValid())
        return;
    const std::optional<QString> report = newestReport(world().folder, last);
    if (!report)
        return;

    if (sendsAutomatically()) {
        QFile file(*report);
        std::optional<QJsonObject> digest;
        // A report that can't be opened, is larger than `largestReport`, isn't valid UTF-8 or
        // can't be summarised leaves `digest` unset, and control falls through to the e-mail
        // prompt.
        if (file.open(QIODevice::ReadOnly) && file.size() <= largestReport) {
            QStringDecoder utf8(QStringDecoder::Utf8);
            const QString text = utf8.decode(file.readAll());
            if (!utf8.hasError())
                digest = summary(text);
        }
        if (digest) {
            // A failed post stays silent, and the return below means it does not lead to the
            // prompt either.
            send(*digest, [](bool received) {
                if (received)
                    Toast::show(sentText, QStringLiteral("ant"));
            });
            return;
        }
    }

    const QString address = world().supportEmail;
    // Without an address there is nobody to write to, so the prompt isn't shown at all.
    if (address.isEmpty())
        return;
    auto* shown = new GlassPrompt(QStringLiteral("No Thanks"));
    shown->say(QStringLiteral("Sorry, it closed unexpectedly"),
        QStringLiteral("Send the report so it can be fixed? You'll see the email first. It only "
                       "says what the app was doing, not what was on your screen."),
        QStringLiteral("Send Report"));
    // The action may run after the prompt is gone; the guarded pointer is then null and the
    // dismissal is skipped, while the e-mail is still composed from the copied path and address.
    QPointer<GlassPrompt> held(shown);
    const QString path = *report;
    shown->onPrimary = [held, path, address] {
        if (held)
            held->dismiss();
        world().composeEmail(emailArguments(address, path));
    };
    crashcheck::lastPrompt() = shown;
    shown->open();
}

std::optional<QString> CrashCheck::newestReport(const QString& folder, const QDateTime& since)
{
    // A missing folder gives an empty list and so no report. The list is unsorted because the loop
    // below finds the latest itself.
    const QFileInfoList items = QDir(folder).entryInfoList(
        QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    std::optional<QString> newest;
    QDateTime newestDate;
    for (const QFileInfo& item : items) {
        if (!item.fileName().startsWith(QLatin1String("OmbrelCapture"))
            || item.suffix() != QLatin1String("ips"))
            continue;
        const QDateTime modified = item.lastModified();
        // Strictly later than `since`: a report modified at exactly that time counts as already
        // seen.
        if (!modified.isValid() || modified <= since)
            continue;
        if (!newest || modified > newestDate) {
            newest = item.absoluteFilePath();
            newestDate = modified;
        }
    }
    return newest;
}

std::optional<QJsonObject> CrashCheck::summary(const QString& report)
{
    using namespace crashcheck;
    // The report is two JSON objects, a header on the first line and a body in everything after
    // it. For a 40-character header, `split` is 40, the header is characters 0 to 39 and the body
    // starts at 41. Both must parse as objects, or there is no digest.
    const qsizetype split = report.indexOf(QLatin1Char('\n'));
    if (split < 0)
        return std::nullopt;
    const std::optional<QJsonObject> header = objectOf(report.left(split).toUtf8());
    const std::optional<QJsonObject> body = objectOf(report.mid(split + 1).toUtf8());
    if (!header || !body)
        return std::nullopt;

    const QJsonArray images = objectsOf(body->value(QLatin1String("usedImages")));
    const QJsonArray threads = objectsOf(body->value(QLatin1String("threads")));
    QJsonObject crashed;
    for (const QJsonValue& thread : threads) {
        if (thread.toObject().value(QLatin1String("triggered")) == QJsonValue(true)) {
            crashed = thread.toObject();
            break;
        }
    }
    // A thread matched above holds at least its "triggered" key, so an empty object means none
    // matched; the first thread then stands in. With no threads at all the digest's frame list is
    // simply empty.
    if (crashed.isEmpty() && !threads.isEmpty())
        crashed = threads.first().toObject();

    QJsonArray frames;
    for (const QJsonValue& frame : objectsOf(crashed.value(QLatin1String("frames")))) {
        // Frames are taken from the start of the list, and those past `mostFrames` are dropped to
        // bound the digest's size.
        if (frames.size() == mostFrames)
            break;
        const QJsonObject f = frame.toObject();
        QString image = QStringLiteral("?");
        const std::optional<qint64> index = integerOf(f.value(QLatin1String("imageIndex")));
        // The index comes from the file, so it is checked against the list before use; a bad or
        // absent one leaves the image as "?".
        if (index && *index >= 0 && *index < images.size()) {
            const QJsonValue name = images.at(*index).toObject().value(QLatin1String("name"));
            // Only the last part of a name: a report never sends where a file lies.
            if (name.isString())
                image = name.toString().section(QLatin1Char('/'), -1);
        }
        const QJsonValue symbol = f.value(QLatin1String("symbol"));
        // A frame without a symbol is given by its decimal offset: image "libdemo" with offset
        // 4096 reads "libdemo +4096", and a missing offset reads "+0".
        const QString where = symbol.isString() ? symbol.toString()
                                                : QStringLiteral("+")
                + QString::number(integerOf(f.value(QLatin1String("imageOffset"))).value_or(0));
        frames.append(image + QLatin1Char(' ') + where);
    }

    const QJsonObject exception = body->value(QLatin1String("exception")).toObject();
    QStringList exceptionParts;
    // The order of the keys fixes the order of the text, type before signal; a part that is
    // missing is left out without a stray space.
    for (const char* key : {"type", "signal"}) {
        const QJsonValue part = exception.value(QLatin1String(key));
        if (part.isString())
            exceptionParts << part.toString();
    }

    QStringList asiTexts;
    const QJsonObject asi = body->value(QLatin1String("asi")).toObject();
    // Each key of "asi" holds a list of messages. Only the strings are kept, in key order, and the
    // keys themselves are dropped.
    for (auto it = asi.begin(); it != asi.end(); ++it) {
        for (const QJsonValue& text : it.value().toArray()) {
            if (text.isString())
                asiTexts << text.toString();
        }
    }
    QStringList reasonParts;
    const QString asiPart = asiTexts.join(QLatin1Char(' '));
    const QString indicator = textOf(
        body->value(QLatin1String("termination")).toObject().value(QLatin1String("indicator")));
    // Empty parts are skipped so that the join adds a space only between two real texts.
    for (const QString& part : {asiPart, indicator}) {
        if (!part.isEmpty())
            reasonParts << part;
    }

    // All seven keys are inserted whatever the report lacked, with empty text or an empty list in
    // place of missing values.
    QJsonObject digest;
    digest.insert(QLatin1String("version"), textOf(header->value(QLatin1String("app_version"))));
    digest.insert(QLatin1String("build"), textOf(header->value(QLatin1String("build_version"))));
    digest.insert(QLatin1String("macos"), textOf(header->value(QLatin1String("os_version"))));
    digest.insert(QLatin1String("cpu"), textOf(body->value(QLatin1String("cpuType"))));
    digest.insert(QLatin1String("exception"), exceptionParts.join(QLatin1Char(' ')));
    // The cut comes after the join, so the limit covers both parts together and a long message can
    // push the indicator out.
    digest.insert(QLatin1String("reason"), reasonParts.join(QLatin1Char(' ')).left(longestReason));
    digest.insert(QLatin1String("frames"), frames);
    return digest;
}

// Posts the digest as compact JSON and reports through `done`, which must be callable since it
// isn't checked. Only status 200 counts as received; another success code such as 204 gives false.
void CrashCheck::send(const QJsonObject& digest, std::function<void(bool)> done)
{
    WebRequests::Request request;
    request.url = QUrl(world().endpoint);
    request.method = "POST";
    request.headers = {{"Content-Type", "application/json"}};
    request.body = QJsonDocument(digest).toJson(QJsonDocument::Compact);
    request.timeoutMs = 20000;
    const bool sent = WebRequests::send(
        request, [done](const WebRequests::Reply& reply) { done(reply.status == 200); });
    // When the request isn't accepted for sending, `done` is called with false before this method
    // returns, so callers must be ready for an immediate answer.
    if (!sent)
        done(false);
}

} // namespace ombrel

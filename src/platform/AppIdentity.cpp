#include "platform/AppIdentity.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace ombrel {

namespace appidentity_detail {

// Window classes and executable names of the programs the application knows, lower-cased.
const QHash<QString, QString>& table()
{
    static const QHash<QString, QString> names {
        {QStringLiteral("firefox"), QStringLiteral("org.mozilla.firefox")},
        {QStringLiteral("firefox-esr"), QStringLiteral("org.mozilla.firefox")},
        {QStringLiteral("org.mozilla.firefox"), QStringLiteral("org.mozilla.firefox")},
        {QStringLiteral("chromium"), QStringLiteral("org.chromium.Chromium")},
        {QStringLiteral("chromium-browser"), QStringLiteral("org.chromium.Chromium")},
        {QStringLiteral("org.chromium.chromium"), QStringLiteral("org.chromium.Chromium")},
        {QStringLiteral("google-chrome"), QStringLiteral("com.google.Chrome")},
        {QStringLiteral("chrome"), QStringLiteral("com.google.Chrome")},
        {QStringLiteral("google-chrome-unstable"), QStringLiteral("com.google.Chrome.canary")},
        {QStringLiteral("brave-browser"), QStringLiteral("com.brave.Browser")},
        {QStringLiteral("brave"), QStringLiteral("com.brave.Browser")},
        {QStringLiteral("microsoft-edge"), QStringLiteral("com.microsoft.edgemac")},
        {QStringLiteral("msedge"), QStringLiteral("com.microsoft.edgemac")},
        {QStringLiteral("opera"), QStringLiteral("com.operasoftware.Opera")},
        {QStringLiteral("vivaldi-stable"), QStringLiteral("com.vivaldi.Vivaldi")},
        {QStringLiteral("vivaldi"), QStringLiteral("com.vivaldi.Vivaldi")},
        {QStringLiteral("vivaldi-bin"), QStringLiteral("com.vivaldi.Vivaldi")},
        {QStringLiteral("zen"), QStringLiteral("app.zen-browser.zen")},
        {QStringLiteral("zen-browser"), QStringLiteral("app.zen-browser.zen")},
        {QStringLiteral("slack"), QStringLiteral("com.slack.Slack")},
        {QStringLiteral("com.slack.slack"), QStringLiteral("com.slack.Slack")},
    };
    return names;
}

} // namespace appidentity_detail

std::optional<QString> AppIdentity::fromName(const QString& name)
{
    const auto& names = appidentity_detail::table();
    const auto found = names.constFind(name.trimmed().toLower());
    if (found == names.constEnd())
        return std::nullopt;
    return *found;
}

std::optional<QString> AppIdentity::identifier(qint64 processID, const QString& windowClass)
{
    if (!windowClass.isEmpty()) {
        if (auto known = fromName(windowClass))
            return known;
    }
    if (processID <= 0)
        return std::nullopt;
    const QString proc = QStringLiteral("/proc/%1/").arg(processID);
    const QString executable = QFileInfo(proc + QStringLiteral("exe")).symLinkTarget();
    if (!executable.isEmpty()) {
        if (auto known = fromName(QFileInfo(executable).fileName()))
            return known;
    }
    QFile comm(proc + QStringLiteral("comm"));
    if (comm.open(QIODevice::ReadOnly))
        return fromName(QString::fromUtf8(comm.readAll()));
    return std::nullopt;
}

} // namespace ombrel

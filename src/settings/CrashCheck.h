#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace ombrel {

class GlassPrompt;

// At start-up, looks for a crash report written since the last look (by the program's own crash
// handler, into the private state folder) and either sends a short digest of it to the maker's
// website or, when automatic sending is off or no digest can be made, offers to e-mail the
// report, which the user sees before sending. Main thread only.
class CrashCheck {
public:
    struct World {
        // Where reports are written.
        QString folder;
        // The crash endpoint on the maker's website.
        QString endpoint;
        QString supportEmail;
        // Opens the mail program with a prepared message; false when there is none.
        std::function<bool(const QStringList& arguments)> composeEmail;
    };
    static World& world();

    static inline const QString lastSeenKey = QStringLiteral("lastCrashSeen");
    static inline const QString offKey = QStringLiteral("crashReportsOff");
    static inline const QString sentText
        = QStringLiteral("It closed unexpectedly last time. A report went to us so we can fix it.");
    static constexpr int mostFrames = 30;
    static constexpr int longestReason = 500;
    static constexpr qint64 largestReport = 4 * 1024 * 1024;

    static void run();
    static bool sendsAutomatically();
    static void setSendsAutomatically(bool on);
    // The newest report (named "OmbrelCapture…", extension "ips") modified after `since`.
    static std::optional<QString> newestReport(const QString& folder, const QDateTime& since);
    // The seven-member digest of a report's text, or absent when it has no two JSON objects.
    static std::optional<QJsonObject> summary(const QString& report);
    // POSTs the digest; `done` gets true only for an HTTP 200 answer.
    static void send(const QJsonObject& digest, std::function<void(bool)> done);
    // The e-mail offer shown last.
    static GlassPrompt* prompt();
    // The mail program's arguments for sending `report` to `address`.
    static QStringList emailArguments(const QString& address, const QString& report);
};

} // namespace ombrel

#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace ombrel {

class Defaults;
struct PeerCredentials;

// Single sign-on through the companion app: when the companion is signed in to the maker's
// account, a token is taken from it over its local socket instead of sending the user through
// the browser, and a companion-granted token is kept fresh in the background unless the user
// opted out. Owns no storage of the account: grants go to the account store through `Hooks`.
//
// Each question opens its own connection to the companion's socket, checks in full that the
// process at the other end is the companion before a byte is sent, writes one JSON line, reads
// one JSON line and closes; every step is bounded by `timeout`. The exchange runs on a worker
// thread; everything else, the hooks included, runs on the main thread.
class OmbrelBarSSO {
public:
    // A token granted by the companion.
    struct Grant {
        QString token;
        QDateTime expires;
        QString email; // empty when the companion gave none
        std::optional<QString> name = {};
        bool operator==(const Grant&) const = default;
    };
    // The companion's signed-in account, from a status reply.
    struct BarAccount {
        QString email;
        std::optional<QString> name; // never empty
        bool silent = false;
        QString shown() const { return name && !name->isEmpty() ? *name : email; }
        bool operator==(const BarAccount&) const = default;
    };
    // The end of a token request: a grant, or the reason to fall back to the browser sign-in.
    struct Outcome {
        enum class Kind { signedIn, fallback };
        Kind kind = Kind::fallback;
        Grant grant;
        QString reason;
        static Outcome signedIn(const Grant& grant) { return {Kind::signedIn, grant, {}}; }
        static Outcome fallback(const QString& reason) { return {Kind::fallback, {}, reason}; }
        bool operator==(const Outcome&) const = default;
    };
    // What the sign-on may read and replace of the stored account.
    struct Hooks {
        std::function<std::optional<QString>()> token;
        std::function<bool()> fromBar;
        std::function<std::optional<QDateTime>()> expires;
        // The grant and the reply's "me" object, when it had one.
        std::function<void(const Grant&, const std::optional<QVariantMap>&)> keep;
        std::function<void()> forget;
    };

    static inline const QString signedOutNote = QStringLiteral("com.ombrel.bar.signedOut");
    static inline const QString barSignedInNote = QStringLiteral("com.ombrel.bar.signedIn");
    static inline const QString barBundleID = QStringLiteral("com.ombrel.bar");
    // The companion's socket, under the user's runtime folder.
    static inline const QString socketName = QStringLiteral("ombrel-bar/sso.sock");
    // Fallback reasons made on this side.
    static inline const QString noBar = QStringLiteral("noBar");
    static inline const QString notBar = QStringLiteral("notBar");
    static inline const QString notReady = QStringLiteral("notReady");

    // A companion-granted token is renewed from this long before it expires.
    static constexpr double renewBefore = 7200;
    // A grant without a usable expiry lasts this long.
    static constexpr double defaultLifetime = 72000;
    // Background renewal is tried this often.
    static constexpr int renewEverySeconds = 1800;
    static constexpr int shortestToken = 20;
    static constexpr int longestToken = 512;
    // The most bytes of a reply held; the rest of a longer line is left unread.
    static constexpr qsizetype replyCap = 1'000'000;
    // The request the companion answers when its peer check fails on our side.
    static inline const QByteArray notBarReply
        = QByteArrayLiteral(R"({"ok":false,"error":"notBar"})");

    static void start(const QString& app, const Hooks& hooks, bool listen = true);
    static bool isStarted();
    static QCoro::Task<std::optional<Outcome>> renewIfNeeded(QDateTime now);
    static bool needsRenewal(const QDateTime& now);
    static QCoro::Task<Outcome> requestToken(bool interactive);
    static QCoro::Task<std::optional<BarAccount>> barAccount();
    static QCoro::Task<Outcome> continueWithBar();
    static void barSignedOut();

    static QString optOutKey(const QString& app);
    static bool isOptedOut();
    static void setOptedOut(bool optedOut);
    // The user signed out here: the sign-on must not sign them in again by itself.
    static void signedOutOfThisApp();

    // One exchange with the socket at `path` (worker thread; the caller's thread stays free).
    static QCoro::Task<std::optional<QVariantMap>> askSocket(QVariantMap request, QString path);
    // The exchange itself; blocks the calling thread for at most `timeoutMs`.
    static std::optional<QByteArray> blockingAsk(const QByteArray& request, const QString& path,
        const std::function<bool(const PeerCredentials&)>& isBar, int timeoutMs);
    // Whether a token from the companion may be kept and sent.
    static bool isAcceptableToken(const QString& token);

    // Replaceable before use (a test or another host sets its own).
    static QString app;
    static std::function<Defaults*()> defaults;
    static std::function<QCoro::Task<std::optional<QVariantMap>>(QVariantMap)> ask;
    static std::function<bool(const PeerCredentials&)> isBar;
    static std::function<QDateTime()> clock;
    static int timeoutMs; // for connecting, writing and reading together; 25 s
    static QString& socketPath(); // worked out once from the runtime folder
    // Back to not started: no hooks, no observers' effects, no timer (tests).
    static void resetForTesting();
};

} // namespace ombrel

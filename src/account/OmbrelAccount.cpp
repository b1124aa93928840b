#include "account/OmbrelAccount.h"

#include "account/AppConfig.h"
#include "account/OmbrelBarLink.h"
#include "account/SignInWindow.h"
#include "kit/Toast.h"
#include "platform/Notifications.h"
#include "platform/SecretStore.h"

#include <QDesktopServices>
#include <QLocale>

#include <QUrlQuery>
#include <cmath>

namespace ombrel {

namespace ombrelaccount {

std::unique_ptr<SecretStore>& storeSlot()
{
    static std::unique_ptr<SecretStore> store;
    return store;
}

std::optional<QString> item(const QString& name)
{
    return OmbrelAccount::store().read(name);
}

SecretStore::Outcome setItem(const QString& name, const QString& value)
{
    return OmbrelAccount::store().write(name, value);
}

// Seconds since 1970 in their shortest decimal form, always with a decimal point.
QString secondsText(double seconds)
{
    QString text = QString::number(seconds, 'f', QLocale::FloatingPointShortest);
    if (!text.contains(u'.'))
        text += QStringLiteral(".0");
    return text;
}

// The first query item named `name`, decoded; nothing when there is none.
std::optional<QString> firstItem(const QUrlQuery& query, const QString& name)
{
    const auto items = query.queryItems(QUrl::FullyDecoded);
    for (const auto& [key, value] : items) {
        if (key == name)
            return value;
    }
    return std::nullopt;
}

bool isAcceptableEmail(const QString& email)
{
    if (email.size() > OmbrelAccount::longestEmail || !email.contains(u'@'))
        return false;
    for (const QChar c : email) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format
            || c.isSpace())
            return false;
    }
    return true;
}

void tellOpenWindow(const QString& email)
{
    if (SignInWindow* window = SignInWindow::current())
        window->finished(email);
}

void changed()
{
    Notifications::post(OmbrelAccount::changedNote);
}

// A sign-in link that was refused: the user was waiting for it, so say that it did not work.
bool refused(const QUrl& link)
{
    if (!OmbrelBarLink::isQuiet(link))
        Toast::warn(OmbrelAccount::notFinishedMessage);
    if (SignInWindow* window = SignInWindow::current())
        window->notFinished(OmbrelAccount::notFinishedMessage);
    return false;
}

} // namespace ombrelaccount

std::function<QString()> OmbrelAccount::server = [] { return AppConfig::website; };
std::function<void(const QUrl&)> OmbrelAccount::openInBrowser
    = [](const QUrl& url) { QDesktopServices::openUrl(url); };

SecretStore& OmbrelAccount::store()
{
    auto& slot = ombrelaccount::storeSlot();
    if (!slot)
        slot = SecretStore::forService(service);
    return *slot;
}

void OmbrelAccount::setStore(std::unique_ptr<SecretStore> store)
{
    ombrelaccount::storeSlot() = std::move(store);
}

bool OmbrelAccount::usesKeychain()
{
    return store().isLasting();
}

std::optional<QString> OmbrelAccount::email()
{
    return ombrelaccount::item(emailItem);
}

bool OmbrelAccount::isSignedIn()
{
    return ombrelaccount::item(tokenItem).has_value();
}

std::optional<QString> OmbrelAccount::source()
{
    return ombrelaccount::item(sourceItem);
}

bool OmbrelAccount::isFromBar()
{
    return source() == QLatin1String("bar");
}

OmbrelBarSSO::Hooks OmbrelAccount::barHooks()
{
    OmbrelBarSSO::Hooks hooks;
    hooks.token = [] { return ombrelaccount::item(tokenItem); };
    hooks.fromBar = [] { return isFromBar(); };
    hooks.expires = []() -> std::optional<QDateTime> {
        const auto text = ombrelaccount::item(expiresItem);
        bool ok = false;
        const double seconds = text ? text->toDouble(&ok) : 0;
        if (!ok || !std::isfinite(seconds))
            return std::nullopt;
        return QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000), Qt::UTC);
    };
    hooks.keep = [](const OmbrelBarSSO::Grant& grant, const std::optional<QVariantMap>&) {
        keepFromBar(grant);
    };
    hooks.forget = [] {
        for (const QString& name : {tokenItem, emailItem, sourceItem, expiresItem})
            ombrelaccount::setItem(name, {});
        OmbrelBarLink::signedOut();
        ombrelaccount::changed();
    };
    return hooks;
}

void OmbrelAccount::keepFromBar(const OmbrelBarSSO::Grant& grant)
{
    if (ombrelaccount::setItem(tokenItem, grant.token) == SecretStore::Outcome::failed)
        return;
    ombrelaccount::setItem(emailItem, grant.email);
    ombrelaccount::setItem(sourceItem, QStringLiteral("bar"));
    ombrelaccount::setItem(expiresItem,
        grant.expires.isValid()
            ? ombrelaccount::secondsText(grant.expires.toMSecsSinceEpoch() / 1000.0)
            : QString());
    if (!grant.email.isEmpty())
        OmbrelBarLink::signedIn(grant.email);
    ombrelaccount::changed();
    ombrelaccount::tellOpenWindow(grant.email);
}

void OmbrelAccount::tellBar()
{
    const auto address = email();
    if (address && isSignedIn())
        OmbrelBarLink::signedIn(*address);
    else
        OmbrelBarLink::signedOut();
}

QUrl OmbrelAccount::signInURL()
{
    return QUrl(server()
        + QStringLiteral("/account?app=capture&return=ombrel-capture://signed-in&state=")
        + OmbrelBarLink::newSignInState());
}

void OmbrelAccount::signIn()
{
    openInBrowser(signInURL());
}

void OmbrelAccount::openAccountPage()
{
    const QUrl page(server() + QStringLiteral("/account"));
    if (page.isValid())
        openInBrowser(page);
}

bool OmbrelAccount::isAcceptableToken(const QString& token)
{
    if (token.size() < shortestToken || token.size() > longestToken)
        return false;
    for (const QChar c : token) {
        if (c.unicode() < 0x21 || c.unicode() > 0x7e)
            return false;
    }
    return true;
}

bool OmbrelAccount::handle(const QUrl& link)
{
    if (link.scheme() != QLatin1String("ombrel-capture")
        || link.host() != QLatin1String("signed-in"))
        return false;
    // Spends the state whatever follows.
    if (!OmbrelBarLink::accepts(link))
        return ombrelaccount::refused(link);
    if (!link.hasQuery())
        return ombrelaccount::refused(link);
    const QUrlQuery query(link);
    const auto token = ombrelaccount::firstItem(query, QStringLiteral("token"));
    if (!token || !isAcceptableToken(*token))
        return ombrelaccount::refused(link);
    const auto address = ombrelaccount::firstItem(query, QStringLiteral("email"));
    if (!address || !ombrelaccount::isAcceptableEmail(*address))
        return ombrelaccount::refused(link);

    // The token goes first: if the keyring refuses it, nothing else changes and the user is
    // told, rather than shown a sign-in that is not there.
    if (ombrelaccount::setItem(tokenItem, *token) == SecretStore::Outcome::failed) {
        Toast::warn(QStringLiteral("Your sign-in couldn't be kept in the keyring. Try again."));
        return false;
    }
    ombrelaccount::setItem(emailItem, *address);
    ombrelaccount::setItem(sourceItem, {});
    ombrelaccount::setItem(expiresItem, {});
    OmbrelBarLink::signedIn(*address);
    if (!OmbrelBarLink::isQuiet(link)) {
        QString message = QStringLiteral("Signed in as ") + *address + u'.';
        if (!usesKeychain())
            message += QStringLiteral(" No keyring is running, so this lasts until Capture quits.");
        Toast::show(message);
    }
    ombrelaccount::changed();
    ombrelaccount::tellOpenWindow(*address);
    return true;
}

void OmbrelAccount::signOut()
{
    OmbrelBarSSO::signedOutOfThisApp();
    if (const auto token = ombrelaccount::item(tokenItem)) {
        if (auto logout = request(QStringLiteral("logout"), *token)) {
            logout->timeoutMs = 10000;
            WebRequests::send(*logout);
        }
    }
    bool removed = true;
    for (const QString& name : {tokenItem, emailItem, sourceItem, expiresItem}) {
        if (ombrelaccount::setItem(name, {}) == SecretStore::Outcome::failed)
            removed = false;
    }
    if (!removed) {
        // Saying "Signed out" here would be false: the keyring still holds the sign-in.
        Toast::warn(QStringLiteral(
            "Your sign-in couldn't be removed from the keyring. Try signing out again."));
        ombrelaccount::changed();
        return;
    }
    OmbrelBarLink::signedOut();
    ombrelaccount::changed();
    Toast::show(
        QStringLiteral("Signed out of your Ombrel account. Capture keeps working as before."));
}

std::optional<WebRequests::Request> OmbrelAccount::request(
    const QString& action, const QString& token)
{
    const QUrl url(server() + QStringLiteral("/api/account?action=") + action);
    const QByteArray bearer = QByteArrayLiteral("Bearer ") + token.toUtf8();
    if (!url.isValid() || !WebRequests::isSafeHeaderValue(bearer))
        return std::nullopt;
    WebRequests::Request request;
    request.url = url;
    request.method = "POST";
    request.headers = {{"Authorization", bearer}, {"Content-Type", "application/json"}};
    request.body = "{}";
    request.timeoutMs = 20000;
    return request;
}

} // namespace ombrel

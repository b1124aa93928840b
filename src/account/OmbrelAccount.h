#pragma once

#include "account/OmbrelBarSSO.h"
#include "platform/WebRequests.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace ombrel {

class SecretStore;

// The optional account with the maker: its token, e-mail address, where it came from and when
// it expires, kept as four secrets of the service "com.ombrel.capture" in the desktop's keyring
// (in memory only while no keyring runs). Signs in through the browser and takes the browser's
// return link, signs out, opens the account page and tells the companion who is signed in.
// Main thread only.
class OmbrelAccount {
public:
    static inline const QString service = QStringLiteral("com.ombrel.capture");
    static inline const QString tokenItem = QStringLiteral("ombrelAccountToken");
    static inline const QString emailItem = QStringLiteral("ombrelAccountEmail");
    static inline const QString sourceItem = QStringLiteral("ombrelAccountSource");
    static inline const QString expiresItem = QStringLiteral("ombrelAccountExpires");

    // What a token from a return link may be: printable ASCII without spaces, in these bounds.
    static constexpr int shortestToken = 20;
    static constexpr int longestToken = 512;
    // The longest e-mail address kept (the longest a mail system delivers to).
    static constexpr int longestEmail = 254;
    // Posted (in this process) after a sign-in or sign-out has been stored, so that whatever
    // shows the account shows it again at once.
    static inline const QString changedNote = QStringLiteral("OmbrelAccountChanged");
    // What the user hears when a return link from the website is refused.
    static inline const QString notFinishedMessage
        = QStringLiteral("Signing in didn't finish. Choose Sign in with Ombrel to try again.");

    static std::optional<QString> email();
    static bool isSignedIn();
    static std::optional<QString> source();
    static bool isFromBar();
    static OmbrelBarSSO::Hooks barHooks();
    static void keepFromBar(const OmbrelBarSSO::Grant& grant);
    static void tellBar();
    // The browser sign-in page with a fresh one-use state.
    static QUrl signInURL();
    static void signIn();
    static void openAccountPage();
    // Takes the browser's return link; answers whether it signed the user in. A sign-in link
    // that is refused says so (unless it is quiet), in a toast and in an open sign-in window.
    static bool handle(const QUrl& link);
    static void signOut();
    // The account interface request for `action`, made with `token`; nothing when the address
    // does not form or the token cannot go into a header.
    static std::optional<WebRequests::Request> request(const QString& action, const QString& token);

    // Whether a token read from a return link may be kept and sent.
    static bool isAcceptableToken(const QString& token);

    // The maker's website; settable (tests point it at a local server).
    static std::function<QString()> server;
    // Opens a page in the default browser; settable (tests).
    static std::function<void(const QUrl&)> openInBrowser;
    // The store of the four items: the keyring when one runs, else memory. Tests set their own.
    static SecretStore& store();
    static void setStore(std::unique_ptr<SecretStore> store);
    // Whether the account outlives this run (kept in a keyring).
    static bool usesKeychain();
};

} // namespace ombrel

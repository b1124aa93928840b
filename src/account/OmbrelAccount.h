#pragma once

#include "account/AppConfig.h"
#include "account/OmbrelBarSSO.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

#include <optional>

namespace ombrel {

// The maker's account. Not available yet: always signed out.
class OmbrelAccount {
public:
    // Re-announces the stored sign-in, or its absence, to the companion.
    static void tellBar() { }
    // What single sign-on may use of the stored account.
    static OmbrelBarSSO::Hooks barHooks() { return {}; }
    // The signed-in account's address; none while signed out.
    static std::optional<QString> email() { return std::nullopt; }
    // Checks and stores a browser sign-in callback; answers whether it did.
    static bool handle(const QUrl& link)
    {
        Q_UNUSED(link)
        return false;
    }
    static void openAccountPage()
    {
        QDesktopServices::openUrl(QUrl(AppConfig::website + QStringLiteral("/account")));
    }
    static void signOut() { }
};

} // namespace ombrel

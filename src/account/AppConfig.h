#pragma once

#include <QString>

namespace ombrel {

// The application's fixed outside identifiers.
namespace AppConfig {

// The maker's website: a secure address without a trailing slash; paths are appended to it.
// The account server is the same address.
inline const QString website = QStringLiteral("https://ombrel.app");
inline const QString supportEmail = QStringLiteral("support@ombrel.app");
// The maker's 10-character code-signing team identifier that downloaded updates and trusted
// companion apps must carry.
inline const QString appleTeamID = QStringLiteral("8QW4N2K7LP");
// The update feed.
inline const QString updatesFeed = website + QStringLiteral("/updates.json");

} // namespace AppConfig

} // namespace ombrel

#pragma once

#include "kit/GlassPopover.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>

namespace ombrel {

// Makes the help page and the release notes readable from the program's resources.
void registerHelpResources();

// One release's notes, as the program's release notes resource lists them.
struct ReleaseNotes {
    QString version;
    QString headline;
    QStringList changes;
    bool operator==(const ReleaseNotes&) const = default;
};

// Decides which release notes the user has not seen yet and shows them once after an update.
class WhatsNew {
public:
    static inline const QString seenVersionKey = QStringLiteral("whatsNewSeenVersion");
    static inline const QString resourcePath = QStringLiteral(":/help/releases.json");

    // The release notes of the resource; empty when it is missing or any entry is malformed.
    static QList<ReleaseNotes> bundled();
    // The same rule over any JSON text.
    static QList<ReleaseNotes> decode(const QByteArray& json);
    static QString installedVersion();
    // Dotted numbers compared part by part, missing parts and non-numbers counting as 0.
    static bool isNewer(const QString& version, const QString& than);
    // The releases at or below `installed`, newest first, newer than `lastSeen`; with no last
    // seen version only the newest of them.
    static QList<ReleaseNotes> unseen(const QList<ReleaseNotes>& releases, const QString& installed,
        const std::optional<QString>& lastSeen);
    // Once per launch: remembers the running version and shows what changed since the last.
    static void showIfUpdated(bool isNewInstall);
    // The notes of the running release, on request.
    static void showLatest();

    // Where the notes come from and the running version; tests replace them.
    static inline std::function<QList<ReleaseNotes>()> source;
    static inline std::function<QString()> version;
};

// The floating panel that lists release notes, newest first. At most one is open.
class WhatsNewWindow : public GlassPopover {
    Q_OBJECT
public:
    static constexpr int listHeightLimit = 300;

    static void present(const QList<ReleaseNotes>& releases, const QString& installed);
    static WhatsNewWindow* current();
    using GlassPopover::present;

    WhatsNewWindow(const QList<ReleaseNotes>& releases, const QString& installed);

    void open();
    // The "Got It" button.
    void finish();

    const QList<QWidget*>& changeRows() const { return m_changeRows; }
    QStringList headings() const { return m_headings; }
    QString headline() const { return m_headline; }
    QWidget* scrollArea() const { return m_scroll; }

private:
    QList<QWidget*> m_changeRows;
    QStringList m_headings;
    QString m_headline;
    QWidget* m_scroll = nullptr;
};

} // namespace ombrel

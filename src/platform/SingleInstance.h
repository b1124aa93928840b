#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QSocketNotifier;

namespace ombrel {

// Keeps one running copy of the application per user. The first copy listens on a local socket
// in a private folder of the user's runtime directory; a later start hands its links
// ("ombrel-capture://...") to it and exits. Only processes of the same user may connect: the
// folder is 0700 and both ends check the other's uid. A socket left by a copy that died is
// found dead and replaced. Plain Unix sockets: every start asks, so this stays clear of the
// network library and the many libraries it loads.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        primary, // this process is the running copy and now listens
        handedOff, // another copy runs and took the links: this process should exit
        unavailable, // no private folder or socket could be set up: run alone, links stay here
    };

    // Upper bounds of what one hand-off may carry. Links beyond them are left out and counted,
    // so the hand-off itself never fails for its size.
    static constexpr int maxLinks = 64;
    static constexpr int maxMessageBytes = 256 * 1024;

    explicit SingleInstance(QObject* parent = nullptr);
    // `folder` replaces the default private folder (tests).
    explicit SingleInstance(const QString& folder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Becomes the running copy, or hands `links` to the one that runs, with the number of links
    // the caller already left out (`ignored`). Blocks for at most a few seconds when the running
    // copy is slow to answer.
    Role start(const QStringList& links, int ignored = 0);
    // Links left out of the last start: the caller's, and those that did not fit the hand-off.
    int ignoredLinks() const { return m_ignored + m_overLimit; }
    // Of those, the ones left out for their number or the hand-off's size, not their length.
    int linksOverLimit() const { return m_overLimit; }

    QString socketPath() const;
    // Whether this process is the running copy: some SingleInstance of it listens. Work that
    // must never run twice at once (filing recordings left by an earlier run) waits for it.
    static bool heldHere();
    // "$XDG_RUNTIME_DIR/ombrel-capture", or without a runtime directory a private folder in the
    // user's own cache ("~/.cache/ombrel-capture"): a shared folder such as /tmp would let
    // another user take the name first.
    static QString defaultFolder();

signals:
    // Links handed over by a later start, in the order given on its command line.
    void linksReceived(const QStringList& links);
    // A later start left out `tooLong` of its links for their length, and `overLimit` more
    // because there were too many to hand over.
    void linksIgnored(int tooLong, int overLimit);

private:
    bool preparePrivateFolder() const;
    Role handOff(int socket, const QStringList& links);
    void acceptConnections();
    void closeListener();

    QString m_folder;
    int m_listener = -1;
    QSocketNotifier* m_listening = nullptr;
    int m_ignored = 0;
    int m_overLimit = 0;
};

} // namespace ombrel

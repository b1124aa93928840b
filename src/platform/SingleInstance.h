#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

namespace ombrel {

// Keeps one running copy of the application per user. The first copy listens on a local socket
// in a private folder of the user's runtime directory; a later start hands its links
// ("ombrel-capture://...") to it and exits. Only processes of the same user may connect: the
// folder is 0700 and both ends check the other's uid. A socket left by a copy that died is
// found dead and replaced.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        primary, // this process is the running copy and now listens
        handedOff, // another copy runs and took the links: this process should exit
        unavailable, // no private folder or socket could be set up: run alone, links stay here
    };

    // Upper bounds of what one hand-off may carry.
    static constexpr int maxLinks = 64;
    static constexpr int maxMessageBytes = 256 * 1024;

    explicit SingleInstance(QObject* parent = nullptr);
    // `folder` replaces the default private folder (tests).
    explicit SingleInstance(const QString& folder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Becomes the running copy, or hands `links` to the one that runs. Blocks for at most a few
    // seconds when the running copy is slow to answer.
    Role start(const QStringList& links);

    QString socketPath() const;
    // "$XDG_RUNTIME_DIR/ombrel-capture", or a private folder in /tmp when there is no runtime
    // directory.
    static QString defaultFolder();

signals:
    // Links handed over by a later start, in the order given on its command line.
    void linksReceived(const QStringList& links);

private:
    bool preparePrivateFolder() const;
    Role handOff(QLocalSocket& socket, const QStringList& links);
    void acceptConnections();
    void readFrom(QLocalSocket* socket);

    QString m_folder;
    QLocalServer* m_server = nullptr;
};

} // namespace ombrel

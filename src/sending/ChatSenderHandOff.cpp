/*
 * Hands picture files to Tarnel through a folder: old hand-offs are cleared, the files are copied
 * into one fresh hand-off, and links to the copies are opened only once all of them exist. A false
 * return means that no link was opened.
 */
#include "sending/ChatSender.h"

#include "sending/HandOffFolder.h"

#include <QDateTime>

namespace ombrel {

bool ChatSender::handToTarnel(const Files& files, const App& app)
{
    World& w = world();
    if (!w.isTarnel(app) || files.isEmpty() || !w.tarnelInstalled())
        return false;
    std::optional<HandOffFolder> folder = HandOffFolder::open(tarnelFolder());
    if (!folder)
        return false;
    folder->removeOlderThan(QDateTime::currentSecsSinceEpoch() - HandOffFolder::keepSeconds);
    const std::optional<QString> handOff = folder->makeHandOff();
    if (!handOff)
        return false;

    QList<QUrl> links;
    for (const QUrl& file : files) {
        if (!file.isLocalFile())
            return false;
        const std::optional<QString> copy = folder->copyInto(*handOff, file.toLocalFile());
        if (!copy)
            return false; // what was copied goes with a later clean-up
        const QUrl link = HandOffFolder::link(*copy);
        if (!link.isValid())
            return false;
        links.append(link);
    }

    // The first link decides the result: if it fails, the copies are removed and nothing is noted.
    // Later failures only lower the count, so three links with the second refused give 2 and still
    // true.
    if (!w.openLink(links.first())) {
        folder->removeHandOff(*handOff);
        return false;
    }
    int count = 1;
    for (qsizetype i = 1; i < links.size(); ++i)
        count += w.openLink(links[i]) ? 1 : 0;
    w.noteSent(count, app);
    w.toast(count == 1 ? QStringLiteral("Picture sent to Tarnel.")
                       : QString::number(count) + QStringLiteral(" pictures sent to Tarnel."),
        QStringLiteral("checkmark.circle.fill"));
    return true;
}

} // namespace ombrel

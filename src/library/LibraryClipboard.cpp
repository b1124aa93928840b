#include "library/LibraryClipboard.h"

#include "library/CaptureStore.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeDatabase>
#include <QUrl>

namespace ombrel {

std::unique_ptr<QMimeData> LibraryClipboard::mimeData(const QStringList& files)
{
    auto data = std::make_unique<QMimeData>();
    if (files.size() == 1 && !CaptureStore::isVideo(files.first())) {
        QFile file(files.first());
        if (!file.open(QIODevice::ReadOnly))
            return nullptr;
        const QByteArray bytes = file.readAll();
        // Label the bytes with what they are, judged by content first, so a JPEG is never
        // offered as PNG to an app that would then fail to read it.
        const QMimeType type = QMimeDatabase().mimeTypeForFileNameAndData(files.first(), bytes);
        data->setData(type.name(), bytes);
        return data;
    }
    QList<QUrl> urls;
    for (const QString& path : files)
        urls.append(QUrl::fromLocalFile(path));
    data->setUrls(urls);
    return data;
}

bool LibraryClipboard::put(const QStringList& files)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard || files.isEmpty())
        return false;
    clipboard->clear();
    std::unique_ptr<QMimeData> data = mimeData(files);
    if (!data)
        return false;
    const QStringList formats = data->formats();
    clipboard->setMimeData(data.release());
    const QMimeData* now = clipboard->mimeData();
    return now && !formats.isEmpty() && now->hasFormat(formats.first());
}

} // namespace ombrel

#include "library/Clipboard.h"

#include "library/CaptureStore.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeDatabase>
#include <QUrl>

namespace ombrel::Clipboard {

namespace clipboard_detail {

bool place(std::unique_ptr<QMimeData> data)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    clipboard->clear();
    if (!data)
        return false;
    const QStringList formats = data->formats();
    clipboard->setMimeData(data.release());
    const QMimeData* now = clipboard->mimeData();
    return now && !formats.isEmpty() && now->hasFormat(formats.first());
}

} // namespace clipboard_detail

bool put(const QByteArray& png)
{
    auto data = std::make_unique<QMimeData>();
    data->setData(QStringLiteral("image/png"), png);
    return clipboard_detail::place(std::move(data));
}

std::unique_ptr<QMimeData> mimeData(const QStringList& files)
{
    auto data = std::make_unique<QMimeData>();
    if (files.size() == 1 && !CaptureStore::isVideo(files.first())) {
        QFile file(files.first());
        if (!file.open(QIODevice::ReadOnly))
            return nullptr;
        const QByteArray bytes = file.readAll();
        // Labelled with what the bytes are, judged by content first, so a JPEG or a GIF is never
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

bool put(const QStringList& files)
{
    if (files.isEmpty())
        return false;
    return clipboard_detail::place(mimeData(files));
}

} // namespace ombrel::Clipboard

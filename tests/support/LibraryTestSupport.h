#pragma once

#include "library/ThumbnailView.h"

#include <QApplication>
#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QString>
#include <QStringList>

#include <ostream>

// Readable failure messages for the Qt types the library tests compare.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* out)
{
    *out << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}
inline void PrintTo(const QDateTime& date, std::ostream* out)
{
    *out << date.toString(Qt::ISODateWithMs).toStdString();
}

namespace ombrel::test {

// A tile of the Recent panel that shows now and has its picture, else null.
inline ThumbnailView* shownRecentTile()
{
    ThumbnailView* tile = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        for (ThumbnailView* each : top->findChildren<ThumbnailView*>())
            if (each->isVisible() && each->hasImage())
                tile = each;
    return tile;
}

// Writes `data` at `path` (making its folders) with the given modification time.
inline void writeLibraryFile(
    const QString& path, const QDateTime& modified, const QByteArray& data = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(data);
    file.flush();
    file.setFileTime(modified, QFileDevice::FileModificationTime);
}

// Writes five plain pictures of 1600 x 1000 in five colours into `root`'s folder "day", each a
// minute older than the one before and every pair a day older: three days of the library. False
// when one cannot be written.
inline bool writeColouredPictures(const QString& root)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QColor colours[] = {QColor("#4F5BFF"), QColor("#17A06A"), QColor("#E0464F"),
        QColor("#C98A12"), QColor("#8A93FF")};
    for (int i = 0; i < 5; ++i) {
        QImage image(1600, 1000, QImage::Format_RGB32);
        image.fill(colours[i]);
        const QString path
            = root + QStringLiteral("/day/Ombrel Capture Image_0000_V%1.png").arg(i + 1);
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (!image.save(path))
            return false;
        QFile touch(path);
        if (!touch.open(QIODevice::ReadWrite))
            return false;
        touch.setFileTime(
            now.addDays(-(i / 2)).addSecs(-60 * i), QFileDevice::FileModificationTime);
    }
    return true;
}

} // namespace ombrel::test

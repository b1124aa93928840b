#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>

// Picture files made in the test, for the tests of what reads pictures from outside.
namespace ombrel::test {

// `image` in a file format ("PNG", "JPEG", ...).
inline QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A small PNG that claims a picture of `width` x `height`: a valid head, so readers tell that
// size, and a first data chunk of a few bytes that would fail to decode.
inline QByteArray hugePngHead(quint32 width = 100000, quint32 height = 100000)
{
    auto crc32Of = [](const QByteArray& bytes) {
        quint32 crc = 0xFFFFFFFFu;
        for (const char byte : bytes) {
            crc ^= quint8(byte);
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        return ~crc;
    };
    auto big = [](quint32 v) {
        const char bytes[] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        return QByteArray(bytes, 4);
    };
    QByteArray ihdr("IHDR");
    ihdr += big(width) + big(height) + QByteArray("\x08\x06\x00\x00\x00", 5);
    const QByteArray idat = QByteArray("IDAT") + QByteArray(16, '\x55');
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + big(13) + ihdr + big(crc32Of(ihdr)) + big(16) + idat
        + big(crc32Of(idat));
}

} // namespace ombrel::test

/*
 * Draws pictures that carry their own number, reads the number back from one, and writes whole
 * movies of them; drawing and reading take their block places from one function, so both follow a
 * change of layout.
 */
#include "support/TestMovie.h"

#include "support/MovieOfPictures.h"

#include <QPainter>

namespace ombrel::test {

namespace testmovie_detail {

// The block of bit `bit` (0: most significant) in a picture of `size`.
QRect block(QSize size, int bit)
{
    // Whole pixels only: at 320 across a block is 26 wide, and the last 8 stay grey.
    const int width = size.width() / TestMovie::bits;
    return QRect(bit * width, size.height() / 3, width, size.height() / 3);
}

} // namespace testmovie_detail

QImage TestMovie::picture(QSize size, int number)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(128, 128, 128));
    QPainter painter(&image);
    for (int bit = 0; bit < bits; ++bit) {
        // Number 5 whitens blocks 9 and 11; bits above the twelfth are dropped, so 4096 draws as
        // 0.
        const bool set = (number >> (bits - 1 - bit)) & 1;
        painter.fillRect(testmovie_detail::block(size, bit), set ? Qt::white : Qt::black);
    }
    return image;
}

std::optional<int> TestMovie::number(const QImage& picture)
{
    int value = 0;
    for (int bit = 0; bit < bits; ++bit) {
        const QRect box = testmovie_detail::block(picture.size(), bit);
        const int level = qGray(picture.pixel(box.center()));
        // The grey ground, 128, falls in this band, so a picture without blocks gives nothing, not
        // 0.
        if (level > 80 && level < 175)
            return std::nullopt;
        value = (value << 1) | (level >= 175 ? 1 : 0);
    }
    return value;
}

std::optional<QString> TestMovie::write(const QString& path) const
{
    MovieSettings settings;
    settings.path = path;
    settings.size = size;
    settings.frameRate = frameRate;
    settings.sound = sound;
    settings.start = 0;
    settings.fragmented = cutOff;
    return writeMovie(
        settings, frames, [this](int n) { return pictures ? pictures(n) : picture(size, n); },
        !cutOff);
}

} // namespace ombrel::test

#include "support/TestMovie.h"

#include "platform/Movie.h"

#include <QPainter>

#include <cmath>
#include <numbers>
#include <vector>

namespace ombrel::test {

namespace testmovie_detail {

// The block of bit `bit` (0: most significant) in a picture of `size`.
QRect block(QSize size, int bit)
{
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
    QString error;
    auto writer = MovieWriter::open(settings, &error);
    if (!writer)
        return error;
    const qint64 step = 1000000 / frameRate;
    const int chunk = 1024;
    std::vector<float> tone(chunk);
    qint64 soundAt = 0; // samples written
    for (int n = 0; n < frames; ++n) {
        if (auto problem = writer->addFrame(picture(size, n), n * step))
            return problem;
        // Sound up to the end of this picture.
        while (sound && soundAt * 1000000 / settings.sampleRate < (n + 1) * step) {
            for (int i = 0; i < chunk; ++i)
                tone[size_t(i)] = 0.2f
                    * float(std::sin(
                        2 * std::numbers::pi * 440 * double(soundAt + i) / settings.sampleRate));
            if (auto problem
                = writer->addSound(tone.data(), chunk, soundAt * 1000000 / settings.sampleRate))
                return problem;
            soundAt += chunk;
        }
    }
    return writer->finish();
}

} // namespace ombrel::test

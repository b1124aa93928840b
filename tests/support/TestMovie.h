#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

namespace ombrel::test {

// Movies the tests make themselves through the program's own movie writer. Picture N carries N
// as a row of black and white blocks across its middle (most significant bit first) on a grey
// ground, large enough to come back through H.264 unharmed.
struct TestMovie {
    static constexpr int bits = 12;

    QSize size {320, 240};
    int frames = 90;
    int frameRate = 30;
    bool sound = false; // a quiet 440 Hz tone, mono at 48 kHz
    // Written as a recording is, in fragments, and never finished: the file a crash leaves.
    bool cutOff = false;
    // When set, picture N is pictures(N) (of `size`) instead of the numbered one.
    std::function<QImage(int)> pictures;

    // Writes the movie to `path`; the reason it failed, or nothing.
    std::optional<QString> write(const QString& path) const;

    // Picture `number` of a movie of `size`.
    static QImage picture(QSize size, int number);
    // The number a picture of such a movie carries; nothing when its blocks are unclear.
    static std::optional<int> number(const QImage& picture);
};

} // namespace ombrel::test

#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>

namespace ombrel {

// How an animated GIF is made: one palette of at most 256 colours for the whole clip, learnt
// from what changes between pictures (so a still background does not crowd out the colours of
// what moves), and pictures matched to it with the chosen dithering.
struct GifSettings {
    QString path; // the file, made or overwritten
    QSize size; // every picture's size
    // "none", "bayer" (ordered, with `bayerScale` 0 to 5), "sierra2_4a", "floyd_steinberg" ...
    QString dither = QStringLiteral("bayer");
    int bayerScale = 5;
    int loop = 0; // 0: forever
};

// Writes a GIF in two passes over the same pictures: first every picture is shown to `learn`,
// then each is added with the time it starts, in hundredths of a second from the start; times
// are whole hundredths of the clip's own time line, so delays never drift. A picture that
// starts at or before the one before is left out. Blocking; one thread at a time.
class GifWriter {
public:
    static std::unique_ptr<GifWriter> open(const GifSettings& settings, QString* error);
    ~GifWriter();
    GifWriter(const GifWriter&) = delete;
    GifWriter& operator=(const GifWriter&) = delete;

    std::optional<QString> learn(const QImage& picture);
    std::optional<QString> add(const QImage& picture, qint64 startCentiseconds);
    // Ends the last picture at `endCentiseconds` and writes the file's end.
    std::optional<QString> finish(qint64 endCentiseconds);

private:
    GifWriter() = default;
    void* m_handle = nullptr;
};

} // namespace ombrel

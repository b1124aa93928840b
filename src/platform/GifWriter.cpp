#include "platform/GifWriter.h"

#include "modules/media/MediaModule.h"
#include "platform/Modules.h"

namespace ombrel {

namespace gifwriter {

const modules::MediaModule* media()
{
    return modules::table<modules::MediaModule>();
}

} // namespace gifwriter

std::unique_ptr<GifWriter> GifWriter::open(const GifSettings& settings, QString* error)
{
    const auto* media = gifwriter::media();
    if (!media) {
        if (error)
            *error = QStringLiteral("GIFs can't be made: a part of the program is missing.");
        return nullptr;
    }
    void* handle = media->openGifWriter(settings, error);
    if (!handle)
        return nullptr;
    std::unique_ptr<GifWriter> writer(new GifWriter);
    writer->m_handle = handle;
    return writer;
}

GifWriter::~GifWriter()
{
    if (m_handle)
        gifwriter::media()->closeGifWriter(m_handle);
}

std::optional<QString> GifWriter::learn(const QImage& picture)
{
    return gifwriter::media()->learnGifPicture(m_handle, picture);
}

std::optional<QString> GifWriter::add(const QImage& picture, qint64 startCentiseconds)
{
    return gifwriter::media()->addGifPicture(m_handle, picture, startCentiseconds);
}

std::optional<QString> GifWriter::finish(qint64 endCentiseconds)
{
    return gifwriter::media()->finishGif(m_handle, endCentiseconds);
}

} // namespace ombrel

/*
 * Passes text recognition calls to the text module, and gives an empty answer, zero or no action
 * when that module is missing. Some entries of its table are checked for null as well before they
 * are called. Waiting tells the module for as long as a person waits, while the count of parallel
 * regions comes from a plain function that needs no table.
 */
#include "platform/TextRecognizer.h"

#include "modules/openmp/OpenMPRegions.h"
#include "modules/text/TextModule.h"
#include "platform/Modules.h"

namespace ombrel {

std::optional<std::vector<TextRecognizer::Observation>> TextRecognizer::perform(
    const QImage& image, const Request& request)
{
    const auto* text = modules::table<modules::TextModule>();
    return text ? text->perform(image, request) : std::nullopt;
}

std::vector<QRect> TextRecognizer::tiles(const QImage& grey, int preferredBandHeight)
{
    const auto* text = modules::table<modules::TextModule>();
    return text ? text->tiles(grey, preferredBandHeight) : std::vector<QRect>();
}

void TextRecognizer::prepare(const Request& request)
{
    if (const auto* text = modules::table<modules::TextModule>())
        text->prepare(request);
}

int TextRecognizer::enginesAlive()
{
    const auto* text = modules::table<modules::TextModule>();
    return text ? text->enginesAlive() : 0;
}

void TextRecognizer::keepEnginesFor(int milliseconds)
{
    if (const auto* text = modules::table<modules::TextModule>())
        text->keepEnginesFor(milliseconds);
}

int TextRecognizer::workerCount()
{
    const auto* text = modules::table<modules::TextModule>();
    return text ? text->workerCount() : 0;
}

int TextRecognizer::backgroundWorkerCount()
{
    const auto* text = modules::table<modules::TextModule>();
    // The entry itself may be null in a loaded table; that reads as 0 too.
    return text && text->backgroundWorkerCount ? text->backgroundWorkerCount() : 0;
}

TextRecognizer::Waiting::Waiting()
{
    // Only a call that reached the module is remembered, so the destructor sends waitedOn(false)
    // just for a waitedOn(true) that was made.
    if (const auto* text = modules::table<modules::TextModule>(); text && text->waitedOn) {
        text->waitedOn(true);
        m_counted = true;
    }
}

TextRecognizer::Waiting::~Waiting()
{
    if (m_counted)
        modules::table<modules::TextModule>()->waitedOn(false);
}

QString TextRecognizer::modelFolder()
{
    const auto* text = modules::table<modules::TextModule>();
    return text ? text->modelFolder() : QString();
}

std::uint64_t TextRecognizer::tilesRead(Level level)
{
    const auto* text = modules::table<modules::TextModule>();
    // A 0 can also mean that the module has no such counter, not only that no tile was read.
    return text && text->tilesRead ? text->tilesRead(level) : 0;
}

std::uint64_t TextRecognizer::regionsRunOnWorkers()
{
    return ombrel_openmp_regions_run_straight();
}

} // namespace ombrel

/*
 * Text recognition is reached through a table of function pointers, filled with the functions
 * declared in ombrel::text and handed out by one exported C function. perform splits a picture
 * into tiles, queues them for worker threads and gathers their lines in reading order.
 */
#pragma once

#include "platform/TextRecognizer.h"

#include <cstddef>
#include <cstdint>

namespace ombrel::modules {

// Tesseract: what `TextRecognizer` does, loaded on its first use.
struct TextModule {
    static constexpr const char* moduleName = "ombrel-text";
    static constexpr const char* entryName = "ombrel_text_table";

    std::size_t size = sizeof(TextModule);
    // Blocks the caller; nullopt means a null image, no model found, a stop or an engine that
    // failed, even if some lines were already delivered.
    std::optional<std::vector<TextRecognizer::Observation>> (*perform)(
        const QImage& image, const TextRecognizer::Request& request)
        = nullptr;
    std::vector<QRect> (*tiles)(const QImage& grey, int preferredBandHeight) = nullptr;
    int (*workerCount)() = nullptr;
    QString (*modelFolder)() = nullptr;
    void (*prepare)(const TextRecognizer::Request& request) = nullptr;
    int (*enginesAlive)() = nullptr;
    void (*keepEnginesFor)(int milliseconds) = nullptr;
    std::uint64_t (*tilesRead)(TextRecognizer::Level level) = nullptr;
    void (*waitedOn)(bool begins) = nullptr;
    int (*backgroundWorkerCount)() = nullptr;
};

} // namespace ombrel::modules

// Inside the module.
namespace ombrel::text {

std::optional<std::vector<TextRecognizer::Observation>> perform(
    const QImage& image, const TextRecognizer::Request& request);
std::vector<QRect> tiles(const QImage& grey, int preferredBandHeight);
int workerCount();
QString modelFolder();
void prepare(const TextRecognizer::Request& request);
int enginesAlive();
void keepEnginesFor(int milliseconds);
// An unsure quick reading is followed by a careful one, so one tile can count at both levels.
std::uint64_t tilesRead(TextRecognizer::Level level);
// Calls must pair up: true adds to a count, false subtracts, and the lower background worker limit
// returns only at zero.
void waitedOn(bool begins);
int backgroundWorkerCount();

} // namespace ombrel::text

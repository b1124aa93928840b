#include "modules/media/MediaModule.h"

extern "C" __attribute__((visibility("default"))) const void* ombrel_media_table()
{
    static const ombrel::modules::MediaModule table {
        .exportSpeechTrack = ombrel::media::exportSpeechTrack,
        .duration = ombrel::media::duration,
        .speechSamples = ombrel::media::speechSamples,
        .firstVideoFrame = ombrel::media::firstVideoFrame,
    };
    return &table;
}

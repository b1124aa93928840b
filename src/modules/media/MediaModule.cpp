/*
 * Puts the addresses of the module's functions into one constant table and hands it out through a
 * single exported C function, so that one symbol lookup reaches them all.
 */
#include "modules/media/MediaModule.h"

// C linkage keeps the name unmangled, so it can be found by the string in `entryName`, and default
// visibility exports it even where the build hides symbols. The type is lost in the return; the
// receiver casts back to `MediaModule`.
extern "C" __attribute__((visibility("default"))) const void* ombrel_media_table()
{
    // Static, so the pointer outlives the call. The entries must stay in the order of the struct's
    // fields; one left out would be null, while `size` keeps its default.
    static const ombrel::modules::MediaModule table {
        .exportSpeechTrack = ombrel::media::exportSpeechTrack,
        .duration = ombrel::media::duration,
        .speechSamples = ombrel::media::speechSamples,
        .firstVideoFrame = ombrel::media::firstVideoFrame,
        .openMovieWriter = ombrel::media::openMovieWriter,
        .addMovieFrame = ombrel::media::addMovieFrame,
        .addMovieSound = ombrel::media::addMovieSound,
        .finishMovie = ombrel::media::finishMovie,
        .movieCounts = ombrel::media::movieCounts,
        .closeMovieWriter = ombrel::media::closeMovieWriter,
        .openMovieReader = ombrel::media::openMovieReader,
        .readMovieFrame = ombrel::media::readMovieFrame,
        .closeMovieReader = ombrel::media::closeMovieReader,
        .probeMovie = ombrel::media::probeMovie,
        .setMovieReaderSize = ombrel::media::setMovieReaderSize,
        .writeMovieGif = ombrel::media::writeMovieGif,
        .openMoviePictures = ombrel::media::openMoviePictures,
        .readMoviePicture = ombrel::media::readMoviePicture,
        .closeMoviePictures = ombrel::media::closeMoviePictures,
        .openMovieSound = ombrel::media::openMovieSound,
        .readMovieSound = ombrel::media::readMovieSound,
        .seekMovieSound = ombrel::media::seekMovieSound,
        .closeMovieSound = ombrel::media::closeMovieSound,
        .readMoviePlanes = ombrel::media::readMoviePlanes,
        .freeMoviePicture = ombrel::media::freeMoviePicture,
        .addMoviePicture = ombrel::media::addMoviePicture,
        .openMovieScaler = ombrel::media::openMovieScaler,
        .scaleMoviePicture = ombrel::media::scaleMoviePicture,
        .closeMovieScaler = ombrel::media::closeMovieScaler,
        .prepareMovieStamp = ombrel::media::prepareMovieStamp,
        .freeMovieStamp = ombrel::media::freeMovieStamp,
        .cutMoviePicture = ombrel::media::cutMoviePicture,
    };
    return &table;
}

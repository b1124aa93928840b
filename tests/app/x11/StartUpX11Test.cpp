#include "support/X11TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

namespace ombrel::startupx11test {

// The libraries that only some commands need, and the program's modules that bring them in.
// Loading them at start-up made the first window wait for more than a hundred libraries; each
// library costs the first window a millisecond or more.
const char* const onFirstUse[] = {"libavcodec", "libavformat", "libswscale", "libswresample",
    "libtesseract", "libpocketsphinx", "libhunspell", "libexttextcat", "libQt6Multimedia",
    "libpulse", "ombrel-media.so", "ombrel-text.so", "ombrel-speech.so", "ombrel-language.so",
    "ombrel-sound.so", "libgio-2.0", "ombrel-desktop.so", "libQt6Concurrent", "libQCoro6",
    "libqrencode", "libsodium", "libxcb-composite", "libxcb-xtest"};

TEST(StartUpX11, TheFirstWindowShowsWithoutTheLibrariesLoadedOnFirstUse)
{
    test::x11::RunningProgram program;
    ASSERT_TRUE(program.start());
    QFile maps(QStringLiteral("/proc/%1/maps").arg(program.processId()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    ASSERT_TRUE(mapped.contains("libQt6Widgets"));
    for (const char* library : onFirstUse)
        EXPECT_FALSE(mapped.contains(library)) << library << " is loaded at start-up";
}

} // namespace ombrel::startupx11test

#pragma once

#include <benchmark/benchmark.h>

#include "kit/CaptureEffect.h"
#include "platform/Defaults.h"

#include <QApplication>
#include <QByteArray>
#include <QtGlobal>

#include <cstdio>

namespace ombrel::bench {

// Runs the registered benchmarks inside an application object of type `App` (QCoreApplication,
// QGuiApplication or QApplication). Graphical ones draw off screen unless the caller chose a
// platform, so a benchmark never needs a display it does not measure.
template <class App> int runBenchmarks(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    App app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Runs the registered benchmarks on the real display, as the program runs, without the shutter
// effect in the way of the timing. `tidy` removes whatever else the benchmarks stored.
template <class Tidy> int runOnDisplay(const char* name, int argc, char** argv, Tidy tidy)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::printf("%s: no DISPLAY; start one with scripts/virtual-display.\n", name);
        return 0;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ombrel Capture Bench"));
    Defaults::standard().set(CaptureEffect::noShutterEffectKey, true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Defaults::standard().remove(CaptureEffect::noShutterEffectKey);
    tidy();
    return 0;
}

} // namespace ombrel::bench

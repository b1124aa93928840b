#pragma once

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QtGlobal>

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

} // namespace ombrel::bench

#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>

namespace ombrel::modules {

// GIO: which program the desktop opens links of a scheme with, and opening one with it.
// Loaded on first use; `TarnelLink` asks it.
struct DesktopModule {
    static constexpr const char* moduleName = "ombrel-desktop";
    static constexpr const char* entryName = "ombrel_desktop_table";

    std::size_t size = sizeof(DesktopModule);
    // The desktop ID of the scheme's handler, empty with none.
    QString (*defaultHandler)(const QByteArray& scheme) = nullptr;
    // Opens `uri` with the scheme's handler when that is one of `handlers` (desktop IDs);
    // whether it started.
    bool (*openWith)(const QByteArray& scheme, const QStringList& handlers, const QByteArray& uri)
        = nullptr;
};

} // namespace ombrel::modules

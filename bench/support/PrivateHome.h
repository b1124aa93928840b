#pragma once

#include <QString>

#include <functional>

namespace ombrel::bench {

// The variables that place a home and its folders, each with its folder's name in a private
// home.
struct HomePlace {
    const char* variable;
    const char* name;
};
inline constexpr HomePlace homePlaces[]
    = {{"HOME", "home"}, {"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"},
        {"XDG_CACHE_HOME", "cache"}, {"XDG_STATE_HOME", "state"}, {"XDG_RUNTIME_DIR", "runtime"}};

// Makes every folder of a home under `root` (the runtime folder its owner's alone) and hands
// each variable with its folder to `place`.
void makeHome(const QString& root, const std::function<void(const char*, const QString&)>& place);

} // namespace ombrel::bench

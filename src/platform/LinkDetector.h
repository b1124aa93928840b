#pragma once

#include <QString>

#include <vector>

namespace ombrel {

// Finds the links written in a text: web addresses with or without their scheme ("https://…",
// "www.…", a bare "name.com/…" with a well-known ending) and e-mail addresses, which are mail
// links. Matches do not overlap and come in text order. Pure; any thread.
class LinkDetector {
public:
    struct Match {
        qsizetype from = 0; // in UTF-16 units of the text
        qsizetype length = 0;
        bool operator==(const Match&) const = default;
    };

    static std::vector<Match> links(const QString& text);
};

} // namespace ombrel

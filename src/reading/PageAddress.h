#pragma once

#include <QString>

namespace ombrel {

// Whether a capture may carry the web address of the page it shows. Stored inverted under
// "noPageAddress", so an absent key means on.
class PageAddress {
public:
    static inline const QString key = QStringLiteral("noPageAddress");
    static bool isOn();
    static void setOn(bool on);
};

} // namespace ombrel

#pragma once

#include "editor/EditorReaders.h"

#include <QCoroTask>

#include <functional>
#include <memory>

namespace ombrel {

class CapturePage;

// Finds the web address of the page a browser showed when it was captured, so it can be printed
// on the picture: first from the browser windows' address fields, else by asking the browser in
// the captured area. The reading runs on a worker; the page is updated on the main thread, and
// only while it is still in its editor's set.
class PageAddressLookup {
public:
    // Replaces the page's links with one included link per address found and runs `onUpdated`
    // with the page; answers whether it did. Nothing found, or a page removed or gone in the
    // meantime, changes nothing.
    static QCoro::Task<bool> run(std::weak_ptr<CapturePage> page,
        AccessibilityReader::Source source, std::shared_ptr<const EditorReaders> readers,
        std::function<void(CapturePage& page)> onUpdated = {});
};

} // namespace ombrel

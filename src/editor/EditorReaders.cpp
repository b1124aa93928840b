#include "editor/EditorReaders.h"

#include "platform/TextRecognizer.h"
#include "reading/ElementMap.h"
#include "reading/PageAddress.h"
#include "reading/VisualReader.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <algorithm>

namespace ombrel {

EditorReaders EditorReaders::standard()
{
    EditorReaders readers;
    readers.readText = [](const QImage& picture, bool careful, const TextFinder::Stopped& stopped,
                           const TextFinder::Delivered& delivered) {
        return TextFinder::read(picture, careful, stopped, delivered);
    };
    // Loading the recogniser's library the first time takes a while: not on the main thread,
    // and not on a reading thread either, where it would hold up the page's first reading (on
    // two cores there is only one).
    readers.prepareText = [] { QThreadPool::globalInstance()->start(&TextFinder::prepare); };
    readers.waitOnText = [] { return std::make_shared<TextRecognizer::Waiting>(); };
    readers.accessibilityElements = &AccessibilityReader::elements;
    readers.visualElements = [](const QImage& picture, const Lines& lines) {
        return VisualReader::elements(picture, lines);
    };
    readers.merged = [](Elements elements) { return ElementMap::merged(elements); };
    readers.pageAddresses = &AccessibilityReader::pageAddresses;
    readers.browserProcess = &AccessibilityReader::browserProcess;
    // Asking the browser for its front page reads its focused window; the lookup already runs
    // on a reading worker, so the blocking read serves.
    readers.askedAddress = [](qint32 processID) {
        return PageAddress::isOn() ? AccessibilityReader::pageAddress(processID)
                                   : std::optional<QString> {};
    };
    return readers;
}

EditorReaders EditorReaders::unavailable()
{
    EditorReaders readers;
    readers.readText = [](const QImage&, bool, const TextFinder::Stopped&,
                           const TextFinder::Delivered&) { return Lines {}; };
    readers.prepareText = [] {};
    readers.waitOnText = [] { return std::shared_ptr<void>(); };
    readers.accessibilityElements
        = [](const AccessibilityReader::Source&, QSizeF) { return Elements {}; };
    readers.visualElements = [](const QImage&, const Lines&) { return Elements {}; };
    readers.merged = [](Elements elements) { return elements; };
    readers.pageAddresses = [](const AccessibilityReader::Source&) { return QStringList {}; };
    readers.browserProcess
        = [](const AccessibilityReader::Source&) { return std::optional<qint32> {}; };
    readers.askedAddress = [](qint32) { return std::optional<QString> {}; };
    return readers;
}

EditorReaders EditorReaders::completed() const
{
    const EditorReaders fallback = unavailable();
    EditorReaders readers = *this;
    const auto fill = [&](auto member) {
        if (!(readers.*member))
            readers.*member = fallback.*member;
    };
    fill(&EditorReaders::readText);
    fill(&EditorReaders::prepareText);
    fill(&EditorReaders::waitOnText);
    fill(&EditorReaders::accessibilityElements);
    fill(&EditorReaders::visualElements);
    fill(&EditorReaders::merged);
    fill(&EditorReaders::pageAddresses);
    fill(&EditorReaders::browserProcess);
    fill(&EditorReaders::askedAddress);
    return readers;
}

int ReadingPools::quickThreads(int cores)
{
    return std::max(1, cores - 1);
}

QThreadPool* ReadingPools::quick()
{
    // Owned by the application so the threads are joined before it goes.
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool(QCoreApplication::instance());
        made->setObjectName(QStringLiteral("ombrel.reading.quick"));
        made->setMaxThreadCount(quickThreads(QThread::idealThreadCount()));
        return made;
    }();
    return pool;
}

QThreadPool* ReadingPools::careful()
{
    // Owned by the quick pool, whose tasks start the careful ones: it goes only after every
    // quick task has ended, also when the application quits while a page is being read.
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool(quick());
        made->setObjectName(QStringLiteral("ombrel.reading.careful"));
        made->setMaxThreadCount(carefulThreads);
        made->setThreadPriority(QThread::LowPriority);
        return made;
    }();
    return pool;
}

} // namespace ombrel

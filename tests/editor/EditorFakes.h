#pragma once

#include "editor/CapturePage.h"
#include "editor/EditorReaders.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace ombrel::test {

// A door a reader waits at until the test opens it (or ten seconds pass, so a failed test never
// hangs a worker for good).
class Gate {
public:
    explicit Gate(bool open = true)
        : m_open(open)
    {
    }
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    void close()
    {
        std::lock_guard lock(m_mutex);
        m_open = false;
    }
    void pass()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open;
};

// Screen reading that answers what the test set, each step held at its own gate and counted.
// The lines' text tells the passes apart; the picture's elements are named after the lines they
// were found with.
struct FakeReading : std::enable_shared_from_this<FakeReading> {
    Gate quickGate, carefulGate, accessibilityGate, addressGate;
    std::atomic<int> quickReads {0}, carefulReads {0}, accessibilityReads {0}, visualReads {0};
    // Passes begun, counted before their gate.
    std::atomic<int> quickStarts {0}, carefulStarts {0};
    std::atomic<int> addressReads {0}, browserReads {0}, askedReads {0};
    // Text reads that found themselves stopped once through their gate.
    std::atomic<int> stoppedReads {0};
    // Holders of the text reading's full speed: someone waits on it.
    std::atomic<int> textWaiters {0};

    // Set before reading starts; read on the workers. Without lines of their own the passes
    // give one line named after them.
    std::optional<EditorReaders::Lines> quickLines, carefulLines;
    // When set, the quick pass hands its lines over in these many parts (the first part's
    // lines first) and waits at `restGate` after the first part.
    int quickPartCount = 0;
    Gate restGate;
    // Whether the picture shows elements named after its lines.
    bool picturesHaveElements = true;
    EditorReaders::Elements accessibility;
    QStringList addresses;
    std::optional<qint32> browser;
    std::optional<QString> asked;

    static TextFinder::Line line(const QString& text) { return {text, nullptr}; }
    static ScreenElement element(const QString& title, QRectF rect)
    {
        return {ScreenElement::Kind::button, title, rect};
    }

    std::shared_ptr<const EditorReaders> readers()
    {
        auto self = shared_from_this();
        EditorReaders readers;
        readers.readText = [self](const QImage&, bool careful, const TextFinder::Stopped& stopped,
                               const TextFinder::Delivered& delivered) {
            ++(careful ? self->carefulStarts : self->quickStarts);
            (careful ? self->carefulGate : self->quickGate).pass();
            ++(careful ? self->carefulReads : self->quickReads);
            if (stopped && stopped()) {
                ++self->stoppedReads;
                return EditorReaders::Lines {};
            }
            const auto& own = careful ? self->carefulLines : self->quickLines;
            const EditorReaders::Lines lines
                = own.value_or(EditorReaders::Lines {line(careful ? "careful" : "quick")});
            if (!careful && delivered && self->quickPartCount > 0) {
                const size_t each = (lines.size() + size_t(self->quickPartCount) - 1)
                    / size_t(self->quickPartCount);
                for (size_t from = 0; from < lines.size(); from += each) {
                    if (from > 0)
                        self->restGate.pass();
                    delivered(EditorReaders::Lines(lines.begin() + qsizetype(from),
                        lines.begin() + qsizetype(std::min(lines.size(), from + each))));
                }
            }
            return lines;
        };
        readers.waitOnText = [self] {
            ++self->textWaiters;
            return std::shared_ptr<void>(self.get(), [self](void*) { --self->textWaiters; });
        };
        readers.accessibilityElements = [self](const AccessibilityReader::Source&, QSizeF) {
            self->accessibilityGate.pass();
            ++self->accessibilityReads;
            return self->accessibility;
        };
        readers.visualElements = [self](const QImage&, const EditorReaders::Lines& lines) {
            ++self->visualReads;
            EditorReaders::Elements found;
            if (!self->picturesHaveElements)
                return found;
            // The quick pass finds its element where the first accessibility element is in
            // the tests; the careful pass finds one further down.
            for (const TextFinder::Line& each : lines) {
                found.push_back(element(each.text,
                    each.text == "careful" ? QRectF(10, 60, 40, 20) : QRectF(10, 10, 40, 20)));
            }
            return found;
        };
        // Keeps the first of elements with the same rectangle.
        readers.merged = [](EditorReaders::Elements elements) {
            EditorReaders::Elements kept;
            for (const ScreenElement& each : elements) {
                const bool repeat = std::any_of(kept.begin(), kept.end(),
                    [&](const ScreenElement& earlier) { return earlier.rect == each.rect; });
                if (!repeat)
                    kept.push_back(each);
            }
            return kept;
        };
        readers.pageAddresses = [self](const AccessibilityReader::Source&) {
            self->addressGate.pass();
            ++self->addressReads;
            return self->addresses;
        };
        readers.browserProcess = [self](const AccessibilityReader::Source&) {
            ++self->browserReads;
            return self->browser;
        };
        readers.askedAddress = [self](qint32) {
            ++self->askedReads;
            return self->asked;
        };
        return std::make_shared<const EditorReaders>(readers);
    }

    void openAll()
    {
        quickGate.open();
        restGate.open();
        carefulGate.open();
        accessibilityGate.open();
        addressGate.open();
    }
};

// A recognised line that lies at `place` (fractions of the picture, top-left origin), its
// characters evenly spread over its width.
inline TextFinder::Line placedLine(const QString& text, QRectF place, float confidence = 1)
{
    struct Spread : TextFinder::Candidate {
        QRectF place;
        qsizetype length = 1;
        float sure = 1;
        float confidence() const override { return sure; }
        std::optional<QRectF> box(qsizetype from, qsizetype count) const override
        {
            const qreal step = place.width() / qreal(std::max<qsizetype>(1, length));
            // The recogniser's boxes have their origin at the bottom-left.
            return QRectF(place.x() + step * qreal(from), 1 - place.bottom(), step * qreal(count),
                place.height());
        }
    };
    auto candidate = std::make_shared<Spread>();
    candidate->place = place;
    candidate->length = text.size();
    candidate->sure = confidence;
    return {text, candidate};
}

// Page services with fake readers and a library that hands out numbered names, counting asks.
// The names lie in a temporary folder of its own, so a page that is written (a send, a close)
// lands nowhere else.
struct FakeLibrary {
    std::shared_ptr<int> asks = std::make_shared<int>(0);
    std::shared_ptr<QTemporaryDir> folder = std::make_shared<QTemporaryDir>();
    CapturePage::Services services(std::shared_ptr<const EditorReaders> readers) const
    {
        auto counter = asks;
        auto root = folder;
        return {std::move(readers), [counter, root](bool cropped) {
                    ++*counter;
                    return root->filePath(QStringLiteral("Ombrel Capture %1_%2.png")
                                              .arg(cropped ? "Crop" : "Image")
                                              .arg(*counter));
                }};
    }
};

// A small picture with a few coloured bands, so tiles and sheets have something to cut.
inline QImage picture(QSize size = {240, 160})
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.fillRect(QRect(0, 0, size.width(), size.height() / 3), QColor(30, 90, 200));
    painter.fillRect(QRect(0, size.height() / 3, size.width() / 2, size.height() / 3), Qt::red);
    return image;
}

// A screenful of an application: a dark title bar, a button and two lines of text.
inline QImage screenshotPicture()
{
    QImage image(900, 560, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(245, 246, 248));
    QPainter painter(&image);
    painter.fillRect(QRect(0, 0, 900, 48), QColor(40, 44, 52));
    painter.fillRect(QRect(40, 100, 300, 40), QColor(79, 91, 255));
    painter.fillRect(QRect(40, 170, 520, 16), QColor(200, 204, 212));
    painter.fillRect(QRect(40, 200, 460, 16), QColor(200, 204, 212));
    return image;
}

inline const AccessibilityReader::Source& someSource()
{
    static const AccessibilityReader::Source source {4242, QRectF(0, 0, 1920, 1080)};
    return source;
}

} // namespace ombrel::test

/*
 * Runs the find, copy and blur commands as coroutines on a page's text readings. A command takes
 * the shown page, starts its reading, waits without blocking, then checks that the editor, status
 * line and page are still wanted before it shows its result. Finding tries the earliest parts of a
 * running quick reading, then elements, quick lines and careful lines; copying and blurring share
 * readFor, which lets the careful reading race a timer and falls back to the quick one. After a
 * wait, the weak copy of m_alive is tested before members are used, since the object may be gone.
 */
#include "editor/PictureWords.h"

#include "editor/EditorStatus.h"
#include "kit/OMType.h"
#include "markup/canvas/CanvasView.h"
#include "platform/WindowPolicy.h"
#include "reading/ElementMap.h"
#include "reading/TextFinder.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QFuture>
#include <QFutureWatcher>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPromise>
#include <QTimer>

namespace ombrel {

namespace picturewords_detail {

using Lines = CapturePage::Lines;

// A finished future of no lines, for a page without that reading.
QFuture<Lines> orNothing(const std::optional<QFuture<Lines>>& reading)
{
    return reading ? *reading : QtFuture::makeReadyFuture(Lines {});
}

// Escape in the find field empties it and gives the keyboard back to the picture.
// The key never reaches the window, whose Escape would close the editor.
class FindEscape final : public QObject {
public:
    FindEscape(QLineEdit* field, std::function<void()> backToPicture)
        : QObject(field)
        , m_backToPicture(std::move(backToPicture))
    {
        field->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress
            || static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape)
            return false;
        auto* field = static_cast<QLineEdit*>(watched);
        // Emptying the field also drops a search still under way, since searchWanted compares the
        // field with the text that search began with.
        field->clear();
        if (m_backToPicture)
            m_backToPicture();
        return true;
    }

private:
    std::function<void()> m_backToPicture;
};

// Blank means only spaces and tabs: a line break is something typed.
bool isBlank(const QString& text)
{
    // An empty text runs no round and counts as blank too.
    for (QChar c : text) {
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t'))
            return false;
    }
    return true;
}

Markup::Box box(const QRectF& rect, bool hides, std::optional<QString> element = std::nullopt)
{
    Markup::Box made;
    made.rect = rect;
    made.hides = hides;
    made.element = std::move(element);
    return made;
}

// Whichever comes first: the careful lines, or the end of the patience (none). Both racers run
// on the main thread, so a plain flag tells the loser that the answer was given.
QFuture<std::optional<Lines>> carefulWithin(std::optional<QFuture<Lines>> careful, double patience)
{
    struct Once {
        QPromise<std::optional<Lines>> promise;
        bool done = false;
        void answer(std::optional<Lines> lines)
        {
            if (done)
                return;
            done = true;
            promise.addResult(std::move(lines));
            promise.finish();
        }
    };
    // Shared by the reading's two handlers and the timer, so the promise outlives this call and
    // stays valid for whichever racer comes last.
    auto once = std::make_shared<Once>();
    once->promise.start();
    QFuture<std::optional<Lines>> answer = once->promise.future();
    // Without a careful reading there is nothing to race, so the caller gets none at once instead
    // of sitting out the patience.
    if (!careful) {
        once->answer(std::nullopt);
        return answer;
    }
    // The reader is never cancelled: a careful reading that comes late still serves later
    // commands.
    careful->then(QCoreApplication::instance(), [once](const Lines& lines) { once->answer(lines); })
        .onCanceled(QCoreApplication::instance(), [once] { once->answer(std::nullopt); });
    // Patience comes in seconds: 4 becomes 4000 ms, and the cast drops any fraction of a
    // millisecond.
    QTimer::singleShot(std::chrono::milliseconds(qint64(patience * 1000)),
        QCoreApplication::instance(), [once] { once->answer(std::nullopt); });
    return answer;
}

// The part of a reading's lines at `index` once it is handed over; none once the reading has
// ended without it.
QFuture<std::optional<Lines>> partAt(const QFuture<Lines>& parts, int index)
{
    auto promise = std::make_shared<QPromise<std::optional<Lines>>>();
    promise->start();
    QFuture<std::optional<Lines>> answer = promise->future();
    auto* watcher = new QFutureWatcher<Lines>(QCoreApplication::instance());
    const auto answerOnce = [promise, watcher](std::optional<Lines> part) {
        // Both signals below can lead here for the same part; the promise takes one result, so the
        // second call must do nothing.
        if (promise->future().isFinished())
            return;
        promise->addResult(std::move(part));
        promise->finish();
        watcher->disconnect();
        // This runs inside one of the watcher's own signals, so the watcher may not be deleted on
        // the spot.
        watcher->deleteLater();
    };
    // The signal's `end` is one past the last ready result: index 2 is there once `end` is 3. Both
    // connections are made before setFuture, or results already held could be announced with
    // nobody listening.
    QObject::connect(watcher, &QFutureWatcher<Lines>::resultsReadyAt, watcher, [=](int, int end) {
        if (end > index)
            answerOnce(watcher->future().resultAt(index));
    });
    // With three results in an ended reading, index 2 still gets its part, while index 3 gets
    // none, which ends the caller's loop.
    QObject::connect(watcher, &QFutureWatcher<Lines>::finished, watcher, [=] {
        const QFuture<Lines> ended = watcher->future();
        answerOnce(
            ended.resultCount() > index ? std::optional(ended.resultAt(index)) : std::nullopt);
    });
    // The watcher replays what the future already holds.
    watcher->setFuture(parts);
    return answer;
}

std::vector<QRectF> without(std::vector<QRectF> rects, const std::vector<QRectF>& shown)
{
    // A rectangle goes only when it equals one already shown; one that the whole reading places
    // differently stays in.
    std::erase_if(rects, [&shown](const QRectF& rect) {
        return std::find(shown.begin(), shown.end(), rect) != shown.end();
    });
    return rects;
}

// Lights the lines of the quick reading within the crop as each part of them is read, so the
// person sees the text being taken up band by band while Copy Text waits for the whole page.
// Stops once `done` is set, the page has left its set, or the reading has ended.
QCoro::Task<> lightAsRead(std::weak_ptr<CapturePage> weak, std::shared_ptr<const bool> done)
{
    std::optional<QFuture<Lines>> parts;
    // The page is locked only for a moment and its future copied, so waiting for parts does not
    // keep a closed page alive.
    if (const auto page = weak.lock())
        parts = page->quickParts;
    if (!parts)
        co_return;
    std::vector<QRectF> lit;
    for (int index = 0;; ++index) {
        QFuture<std::optional<Lines>> next = partAt(*parts, index);
        const std::optional<Lines> part = co_await next;
        const auto page = weak.lock();
        // `done` is looked at after the wait because copying may have finished meanwhile; a late
        // part must not light over the final lines. A null page is ruled out before isInSet is
        // called on it.
        if (!part || *done || !page || !page->isInSet())
            co_return;
        // The crop is read anew for each part, so a change made while reading applies to the parts
        // still to come.
        const Markup& markup = page->canvas().markup();
        const std::vector<QRectF> rects
            = TextFinder::lineRects(*part, markup.imageSize(), markup.crop);
        // The list grows over the rounds, and the canvas is handed all the lines so far, not just
        // the newest part's.
        lit.insert(lit.end(), rects.begin(), rects.end());
        page->canvas().light(lit);
    }
}

} // namespace picturewords_detail

PictureWords::PictureWords(QWidget* home, EditorStatus* status, Host host)
    : m_home(home)
    , m_status(status)
    , m_host(std::move(host))
{
}

QLineEdit* PictureWords::findField()
{
    // The pointer clears itself if the field is destroyed with its parent, and the next call then
    // makes a new one.
    if (m_findField)
        return m_findField;
    auto* field = new QLineEdit(m_home);
    field->setPlaceholderText(QStringLiteral("Find"));
    field->setAccessibleName(QStringLiteral("Find"));
    field->setToolTip(QStringLiteral("Find words on the screen, or kinds of thing such as login "
                                     "button or images, then press Return"));
    field->setFont(OMType::label());
    field->setClearButtonEnabled(true);
    field->setMinimumWidth(80);
    field->setMaximumWidth(180);
    // Only Return searches: the text is looked for whole, never on every keystroke.
    QObject::connect(field, &QLineEdit::returnPressed, field, [this] { find(); });
    // The field is the filter's parent and deletes it, so the pointer need not be kept.
    new picturewords_detail::FindEscape(field, [this] {
        // The page is asked for when Escape is pressed, not when the field is made, as another
        // page may be on show by then.
        const std::shared_ptr<CapturePage> page
            = m_host.currentPage ? m_host.currentPage() : nullptr;
        if (!page)
            return;
        WindowPolicy::takeKeyboard(page->canvas().window());
        page->canvas().setFocus(Qt::OtherFocusReason);
    });
    m_findField = field;
    return field;
}

// Destroying m_alive here is what tells waiting tasks that the editor is gone: their weak copies
// expire.
PictureWords::~PictureWords() = default;

bool PictureWords::stillWanted(const CapturePage& page) const
{
    return m_status && page.isInSet();
}

// ---- finding

bool PictureWords::searchWanted(const CapturePage& page, const QString& text) const
{
    // The comparison is exact: a search for "log" is dropped once the field reads "login", even if
    // the same matches would fit.
    return stillWanted(page) && m_findField && m_findField->text() == text;
}

QString PictureWords::foundText(int count)
{
    return QStringLiteral("Found ") + QString::number(count)
        + QStringLiteral(". Add a comment below.");
}

QString PictureWords::notFoundText(const QString& typed)
{
    return QStringLiteral("Couldn't see \"") + typed + QStringLiteral("\". Try the words on it.");
}

void PictureWords::find()
{
    const QString text = findField()->text();
    if (picturewords_detail::isBlank(text))
        return;
    std::shared_ptr<CapturePage> page = m_host.currentPage ? m_host.currentPage() : nullptr;
    if (!page || !m_status)
        return;
    // Comes before the task starts, because finding looks at the page's reading futures straight
    // away.
    page->startReading();
    finding(std::move(page), text);
}

// The page and text are taken by value, since the coroutine goes on after find() has returned. The
// page therefore lives until the search ends, even if it leaves its set.
QCoro::Task<> PictureWords::finding(std::shared_ptr<CapturePage> page, QString text)
{
    using namespace picturewords_detail;
    // Taken before the first wait, while the object surely exists.
    const std::weak_ptr<bool> alive = m_alive;
    EditorStatus::Work work = m_status->working(looking);
    // Not used again by name; it is held so that it lives until the task ends, whichever return is
    // taken.
    const std::shared_ptr<void> waiting = page->waitOnReading();
    const QSizeF size = page->canvas().markup().imageSize();
    std::vector<Markup::Box> boxes;

    // While the quick reading runs, each part of its lines is searched as it comes: the band
    // holding the words answers at once, and the matches further down follow when the whole
    // page is read. A search once the reading is done takes the elements first.
    if (page->quickParts && page->quickReading && !page->quickReading->isFinished()) {
        const QFuture<Lines> parts = *page->quickParts;
        const QFuture<Lines> whole = *page->quickReading;
        std::vector<QRectF> first;
        // Stops at the first part with a match. If only the third part holds the words, indexes 0
        // and 1 find nothing and index 2 ends the loop.
        for (int index = 0; first.empty(); ++index) {
            QFuture<std::optional<Lines>> next = partAt(parts, index);
            const std::optional<Lines> part = co_await next;
            // The reading ended without a match in its parts, so `first` stays empty and the
            // search goes on with the elements below.
            if (!part)
                break;
            first = TextFinder::find(text, *part, size);
        }
        if (!first.empty()) {
            // The order matters: searchWanted uses members, so it may be called only once `alive`
            // shows that the object still exists.
            if (alive.expired() || !searchWanted(*page, text))
                co_return;
            for (const QRectF& rect : first)
                boxes.push_back(box(rect, false));
            m_status->tell(foundText(int(first.size())));
            page->canvas().add(boxes);
            // Emptied so that the second add holds only the new boxes and does not mark the first
            // matches twice.
            boxes.clear();
            QFuture<Lines> reading = whole;
            const Lines lines = co_await reading;
            // The whole reading contains the part already searched, so its matches turn up again
            // and are taken out here.
            const std::vector<QRectF> rest = without(TextFinder::find(text, lines, size), first);
            // With nothing further down, the first message and its boxes stand as they are.
            if (rest.empty() || alive.expired() || !searchWanted(*page, text))
                co_return;
            for (const QRectF& rect : rest)
                boxes.push_back(box(rect, false));
            // The message gives the total: 2 matches shown first and 3 found later read as 5,
            // though only 3 boxes are added now.
            m_status->tell(foundText(int(first.size() + rest.size())));
            page->canvas().add(boxes);
            co_return;
        }
    }

    // Elements win over words: if one matches, its boxes carry the element's label and the text
    // lines are not searched at all.
    if (page->elementsReady) {
        QFuture<CapturePage::Elements> reading = *page->elementsReady;
        const CapturePage::Elements elements = co_await reading;
        for (const ScreenElement& element : ElementMap::find(text, elements))
            boxes.push_back(box(element.rect, false, element.label()));
    }
    if (boxes.empty()) {
        QFuture<Lines> quick = orNothing(page->quickReading);
        // A page without this reading yields no lines at once, so the search moves straight on to
        // the careful one.
        const Lines quickLines = co_await quick;
        std::vector<QRectF> rects = TextFinder::find(text, quickLines, size);
        if (rects.empty()) {
            // Touches only the task's own `work` and a static text, so it needs no check that the
            // object is still there.
            work.say(lookingCloser);
            QFuture<Lines> careful = orNothing(page->carefulReading);
            const Lines carefulLines = co_await careful;
            rects = TextFinder::find(text, carefulLines, size);
        }
        for (const QRectF& rect : rects)
            boxes.push_back(box(rect, false));
    }

    // A search whose text, page or editor is gone says nothing; dropping `work` puts the
    // tool's hint back.
    if (alive.expired() || !searchWanted(*page, text))
        co_return;
    if (boxes.empty())
        m_status->tell(notFoundText(text), true);
    else
        m_status->tell(foundText(int(boxes.size())));
    page->canvas().add(boxes);
}

// ---- reading carefully

QCoro::Task<PictureWords::Reading> PictureWords::readCarefully(
    std::shared_ptr<CapturePage> page, double patience)
{
    using namespace picturewords_detail;
    // Must come first, as carefulReading is picked up just below and an absent one counts as
    // patience already spent.
    page->startReading();
    const std::shared_ptr<void> waiting = page->waitOnReading();
    // Stays on through both possible waits and is turned off just before the result is returned.
    // No member is used here, so this can finish after the editor has gone; readFor makes that
    // check afterwards.
    page->canvas().scanning(true);
    QFuture<std::optional<Lines>> racing = carefulWithin(page->carefulReading, patience);
    std::optional<Lines> careful = co_await racing;
    Reading reading;
    if (careful) {
        reading.lines = std::move(*careful);
    } else {
        // The fallback has no time limit of its own. If there is no quick reading either, the
        // result is an empty list still marked as quick.
        QFuture<Lines> quick = orNothing(page->quickReading);
        reading.lines = co_await quick;
        reading.quickly = true;
    }
    page->canvas().scanning(false);
    co_return reading;
}

// ---- copying the text

int PictureWords::lineCount(const QString& text)
{
    int count = 0;
    // "one", a blank line, then "two" splits into three pieces, of which two count. A line holding
    // only spaces is not empty and counts.
    for (const QStringView piece : QStringView(text).split(QLatin1Char('\n'))) {
        if (!piece.isEmpty())
            ++count;
    }
    return count;
}

QString PictureWords::copiedText(int lines, bool quickly)
{
    QString text = QStringLiteral("Copied ") + QString::number(lines) + QStringLiteral(" line")
        + (lines == 1 ? QString() : QStringLiteral("s"))
        + QStringLiteral(" of text. Paste it anywhere.");
    if (quickly)
        text += QStringLiteral(" Your computer is busy, so give it a quick check.");
    return text;
}

void PictureWords::copyText()
{
    run(&PictureWords::copying);
}

void PictureWords::run(QCoro::Task<> (PictureWords::*command)(std::shared_ptr<CapturePage>))
{
    std::shared_ptr<CapturePage> page = m_host.currentPage ? m_host.currentPage() : nullptr;
    // The returned task is let go: a QCoro task starts at once and runs on without its handle.
    // With no page or no status line the command does nothing.
    if (page && m_status)
        (this->*command)(std::move(page));
}

QCoro::Task<std::optional<PictureWords::Reading>> PictureWords::readFor(
    std::shared_ptr<CapturePage> page, double patience)
{
    const std::weak_ptr<bool> alive = m_alive;
    // The pace is applied before the wait: a patience of 20 at a pace of 0.01 becomes 0.2 seconds.
    QCoro::Task<Reading> reading = readCarefully(page, patience * pace);
    Reading read = co_await std::move(reading);
    // None means the caller must return without touching its members, since the object itself may
    // be gone.
    if (alive.expired() || !stillWanted(*page))
        co_return std::nullopt;
    co_return read;
}

QCoro::Task<> PictureWords::copying(std::shared_ptr<CapturePage> page)
{
    EditorStatus::Work work = m_status->working(readingWords);
    // The lighting task below looks for the quick parts as soon as it starts and gives up without
    // them, so the reading has to be started here rather than left to readCarefully.
    page->startReading();
    // Shared because the lighting task runs on its own and may still be waiting for a part when
    // this one has ended.
    const auto done = std::make_shared<bool>(false);
    picturewords_detail::lightAsRead(page, done);
    QCoro::Task<std::optional<Reading>> reading = readFor(page, copyPatience);
    const std::optional<Reading> read = co_await std::move(reading);
    *done = true;
    if (!read)
        co_return;
    // Taken after the wait, so the crop in force now decides what is copied, not the one at the
    // click.
    const Markup& markup = page->canvas().markup();
    const QString text = TextFinder::plainText(read->lines, markup.imageSize(), markup.crop);
    if (text.isEmpty()) {
        m_status->tell(noWordsToCopy, true);
        co_return;
    }
    // Replaces the quick reading's guide with the lines the copied text was taken from.
    page->canvas().light(TextFinder::lineRects(read->lines, markup.imageSize(), markup.crop));
    if (m_host.copy)
        m_host.copy(text);
    // The check mark is kept for a careful reading; after a quick one the message asks for a check
    // instead.
    if (!read->quickly && m_host.success)
        m_host.success(page->canvas());
    m_status->tell(copiedText(lineCount(text), read->quickly), read->quickly);
}

// ---- hiding private areas

QString PictureWords::blurredText(int count, bool quickly)
{
    // Comes before the quick case, so a quick reading that finds nothing gives the same text as a
    // careful one.
    if (count == 0)
        return nothingToBlur;
    if (quickly) {
        return QStringLiteral("Blurred ") + QString::number(count)
            + QStringLiteral(" with a quick read, as your computer is busy. Have a careful look "
                             "yourself.");
    }
    return QStringLiteral("Blurred ") + QString::number(count)
        + QStringLiteral(". It can miss things, so have a quick look.");
}

void PictureWords::hidePrivate()
{
    run(&PictureWords::hiding);
}

QCoro::Task<> PictureWords::hiding(std::shared_ptr<CapturePage> page)
{
    EditorStatus::Work work = m_status->working(readingCarefully);
    QCoro::Task<std::optional<Reading>> reading = readFor(page, blurPatience);
    const std::optional<Reading> read = co_await std::move(reading);
    if (!read)
        co_return;
    // Searches the whole picture: unlike copying, no crop is passed, so details outside the kept
    // area are covered as well.
    const std::vector<QRectF> areas
        = TextFinder::privateAreas(read->lines, page->canvas().markup().imageSize());
    const int count = int(areas.size());
    // The flag is set when nothing was found or the reading was quick: 3 areas from a careful
    // reading leave it false, 3 from a quick one set it.
    m_status->tell(blurredText(count, read->quickly), count == 0 || read->quickly);
    std::vector<Markup::Box> boxes;
    for (const QRectF& rect : areas)
        boxes.push_back(picturewords_detail::box(rect, true));
    page->canvas().add(boxes);
    if (count > 0 && !read->quickly && m_host.success)
        m_host.success(page->canvas());
}

} // namespace ombrel

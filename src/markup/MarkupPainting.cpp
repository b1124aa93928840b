/*
 * Draws a marked-up picture layer by layer onto a QPainter and works out the sizes and places of
 * its labels, badges and outlines. paint() and flattenedHere() both lead to paintLayers(), where a
 * later layer covers an earlier one and coordinates are those of the picture. flattened() hands
 * flattenedHere() to PageThread and blocks until the page is made; pngData() encodes that page and
 * tiles() cuts pieces out of one. The measuring methods take their sizes from Measures, so the
 * rectangles they report match what the painting helpers draw.
 */
#include "markup/Markup.h"

#include "markup/CommentStrip.h"
#include "markup/HiddenAreaCopy.h"
#include "markup/MarkColors.h"
#include "markup/MarkupNotes.h"
#include "markup/PNGFile.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QThread>
#include <QThreadPool>
#include <QtMath>

#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <utility>

namespace ombrel {

namespace {

// In radians, on each side of the shaft: about 26 degrees, so the tip opens to about 52.
constexpr qreal arrowHalfAngle = 0.45;
const QColor shadowBlack = QColor::fromRgbF(0, 0, 0, 0.35f);

// Every measure of a mark scales with the kept width; the settings are read once a paint.
struct Measures {
    qreal keptWidth;
    qreal sizeScale;
    qreal borderScale;

    explicit Measures(const Markup& markup)
        : keptWidth(markup.keptRect().width())
        , sizeScale(MarkStyle::sizeScale())
        , borderScale(MarkStyle::borderScale())
    {
    }
    // The floor applies before the setting's factor. It takes over below a kept width of 2100:
    // 1400 gives 1.5 and 2800 gives 2, each then multiplied by borderScale.
    qreal outlineWidth() const { return std::max(keptWidth / 1400, 1.5) * borderScale; }
    // Independent of both settings: 26 up to a kept width of 1196, which makes a badge 27.3
    // across.
    qreal badgeBase() const { return std::max(keptWidth / 46, 26.0); }
    qreal badgeDiameter() const { return badgeBase() * 1.05; }
    qreal arrowWidth() const { return std::max(keptWidth / 320, 4.0) * borderScale; }
    qreal labelSize() const { return sizeScale * std::max(keptWidth / 48, 20.0); }
};

// Scales the three channels by what is left and keeps the alpha: with an amount of 0.25, a channel
// of 0.8 becomes 0.6. An invalid colour comes back as it is.
QColor towardBlack(const QColor& color, qreal amount)
{
    const QColor rgb = color.toRgb();
    if (!rgb.isValid())
        return color;
    return QColor::fromRgbF(float(rgb.redF() * (1 - amount)), float(rgb.greenF() * (1 - amount)),
        float(rgb.blueF() * (1 - amount)), rgb.alphaF());
}

// The width is that of the widest line. Empty text still splits into one line, so it has no width
// but the height of a line.
QSizeF measure(const QFont& font, const QString& text)
{
    const QFontMetricsF metrics(font);
    const QStringList lines = text.split(QLatin1Char('\n'));
    qreal width = 0;
    for (const QString& line : lines)
        width = std::max(width, metrics.horizontalAdvance(line));
    return QSizeF(width, metrics.lineSpacing() * lines.size());
}

// `origin` is the top left corner of the words, not their baseline. The rectangle is one unit
// larger than measured, so that rounding does not clip the last glyphs.
void drawWords(QPainter& painter, const Markup::LabelText& words, const QPointF& origin)
{
    painter.setFont(words.font);
    painter.setPen(words.color);
    painter.drawText(
        QRectF(origin, words.size + QSizeF(1, 1)), Qt::AlignLeft | Qt::AlignTop, words.text);
}

// The arrow grows from its start: `progress` moves the end along the full line, and the tip
// travels with it. An arrow still at most one unit long draws nothing, its words included.
void paintArrow(QPainter& painter, const Markup& markup, const Markup::Drawing& drawing,
    qreal progress, const Measures& measures)
{
    const QPointF start = drawing.start;
    const QPointF end = start + progress * (drawing.end - start);
    const qreal length = QLineF(start, end).length();
    if (length <= 1)
        return;
    const QColor color = markup.ink(drawing.tint);
    const qreal width = measures.arrowWidth();
    // Taken from the full line rather than the grown part, so the direction holds steady while the
    // arrow grows.
    const qreal angle
        = std::atan2(drawing.end.y() - drawing.start.y(), drawing.end.x() - drawing.start.x());
    // The head follows the length between two limits set by the line width. At width 4, a length
    // of 30 gives 13.5, a length of 10 is raised to 8 and a length of 100 is held at 16.8.
    const qreal head = std::min(std::max(0.45 * length, 2 * width), 4.2 * width);
    // The shaft stops inside the head, whose base lies about 0.9 of `head` behind the point. Run
    // to the very end, its round cap would stick out past the tip.
    const QPointF shaftEnd = end - 0.6 * head * QPointF(std::cos(angle), std::sin(angle));

    painter.setBrush(Qt::NoBrush);
    // Three units wider than the coloured line laid over it, which leaves a dark rim of 1.5 on
    // either side.
    painter.setPen(QPen(shadowBlack, width + 3, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(start, shaftEnd);
    painter.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(start, shaftEnd);

    QPainterPath tip;
    tip.moveTo(end);
    tip.lineTo(
        end - head * QPointF(std::cos(angle - arrowHalfAngle), std::sin(angle - arrowHalfAngle)));
    tip.lineTo(
        end - head * QPointF(std::cos(angle + arrowHalfAngle), std::sin(angle + arrowHalfAngle)));
    tip.closeSubpath();
    // The stroke is centred on the tip's edge and the fill then covers its inner half, leaving the
    // same 1.5 rim as along the shaft.
    painter.strokePath(tip, QPen(shadowBlack, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.fillPath(tip, color);

    // The words appear at once in the last part of the growth. Their plate is placed from the full
    // drawing, so it does not move with the growing end.
    if (progress > 0.6) {
        if (const auto rect = markup.wordsRect(drawing)) {
            const qreal size = markup.labelFontSize();
            const qreal pad = 0.35 * size;
            QPainterPath ground;
            ground.addRoundedRect(*rect, 0.3 * size, 0.3 * size);
            painter.fillPath(ground, color);
            drawWords(painter, markup.labelText(drawing.text, color),
                rect->topLeft() + QPointF(pad, pad / 2));
        }
    }
}

// Fades the label in while it rises into place. At font size 20 and progress 0.25 it sits 6 units
// low at a quarter of its opacity; at progress 1 it fills labelRect() exactly.
void paintLabel(
    QPainter& painter, const Markup& markup, const Markup::Drawing& drawing, qreal progress)
{
    if (drawing.text.isEmpty())
        return;
    const qreal size = markup.labelFontSize();
    const qreal pad = 0.35 * size;
    const QColor color = markup.ink(drawing.tint);
    const QRectF rect = markup.labelRect(drawing).translated(0, 0.4 * size * (1 - progress));
    painter.save();
    // Multiplied into the opacity already set, so a caller's own fade still counts.
    painter.setOpacity(painter.opacity() * progress);
    QPainterPath ground;
    ground.addRoundedRect(rect, 0.3 * size, 0.3 * size);
    painter.fillPath(ground, color);
    drawWords(
        painter, markup.labelText(drawing.text, color), rect.topLeft() + QPointF(pad, pad / 2));
    painter.restore();
}

} // namespace

namespace markuppainting_detail {

// Qt's raster engine hands every large fill to its global thread pool in slices and waits
// for them, unless it already runs on one of the pool's threads. A page is many middling fills
// (notes, shadows, text): the hand-offs cost more than the slices save, and more so the more
// cores there are. So pages are made on a thread of that pool kept for them, one page at a
// time, while the caller waits. Kept, because Qt keeps fonts and glyphs per thread: a fresh
// thread would look them all up again for every page. The pool gets one more place for it,
// so Qt's own slices never wait behind it.
class PageThread {
public:
    static void run(const std::function<void()>& job)
    {
        // A pool thread does the work itself. This also covers a job that calls run() again:
        // queued from the page thread, it would wait for the very thread it is blocking.
        if (QThreadPool::globalInstance()->contains(QThread::currentThread())) {
            job();
            return;
        }
        shared().submit(job);
    }

private:
    // Keeps the address of the caller's function, not a copy. The pointer stays valid because this
    // call returns only after the job has run.
    void submit(const std::function<void()>& job)
    {
        // Held until the page is done. There is one job slot and one done flag, and a second
        // caller let in early would overwrite both.
        const std::lock_guard<std::mutex> oneAtATime(m_callers);
        std::unique_lock<std::mutex> lock(m_mutex);
        // Starts the thread on first use, and again if it has been stopped since. It blocks on
        // m_mutex in serve() until the wait below releases it, and by then the job is set.
        if (!m_running)
            start();
        m_job = &job;
        m_done = false;
        m_wake.notify_all();
        m_finished.wait(lock, [this] { return m_done; });
    }

    // Expects m_mutex to be held by the caller.
    void start()
    {
        m_running = true;
        // Cleared before the thread starts: left over from an earlier stop, it would end the new
        // loop at once.
        m_stopping = false;
        QThreadPool* pool = QThreadPool::globalInstance();
        // One more place and one reservation cancel out for Qt's own work: a limit of 8 becomes 9,
        // of which one is taken here. serve() gives the place back when it leaves.
        pool->setMaxThreadCount(pool->maxThreadCount() + 1);
        pool->reserveThread();
        pool->startOnReservedThread([this] { serve(); });
        // The pool waits for its threads when the program ends: this one leaves first.
        qAddPostRoutine([] { PageThread::stopShared(); });
    }

    // The loop of the page thread: sleep until there is a job or a stop, run the job, report it
    // done. m_mutex is held throughout except while sleeping and while the job runs.
    void serve()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_job || m_stopping; });
            if (m_stopping)
                break;
            // Taking the job also empties the slot. Left filled, it would satisfy the next wait
            // and the same job would run again after its caller had gone.
            const std::function<void()>* job = std::exchange(m_job, nullptr);
            lock.unlock();
            (*job)();
            // The done flag is set under the lock, so the caller cannot miss it between testing
            // the flag and going to sleep.
            lock.lock();
            m_done = true;
            m_finished.notify_all();
        }
        QThreadPool* pool = QThreadPool::globalInstance();
        pool->setMaxThreadCount(pool->maxThreadCount() - 1);
        // Releases stopShared(), and lets a later submit() start a new thread.
        m_running = false;
        m_finished.notify_all();
    }

    // Built on first use; the language makes that happen once even if several threads arrive
    // together.
    static PageThread& shared()
    {
        static PageThread thread;
        return thread;
    }

    // Taking m_callers first waits out a page in progress, so a stop does not leave a submitted
    // job undone. If the thread is not running, the final wait ends at once.
    static void stopShared()
    {
        PageThread& thread = shared();
        const std::lock_guard<std::mutex> oneAtATime(thread.m_callers);
        std::unique_lock<std::mutex> lock(thread.m_mutex);
        thread.m_stopping = true;
        thread.m_wake.notify_all();
        thread.m_finished.wait(lock, [&thread] { return !thread.m_running; });
    }

    // Lets one caller in at a time. Where both are needed it is taken before m_mutex, in submit()
    // and stopShared() alike; the opposite order could deadlock.
    std::mutex m_callers;
    // Guards the job pointer and the three flags below.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    // Signals both a finished page and the end of the thread; each waiter tests its own condition.
    std::condition_variable m_finished;
    // Borrowed from the waiting caller; null when there is nothing to run.
    const std::function<void()>* m_job = nullptr;
    bool m_done = false;
    bool m_running = false;
    bool m_stopping = false;
};

// Copies the picture onto the page as painting it over a clear page at `keptOrigin` would: row
// by row, with whatever lies beyond the picture clear. False where a copy cannot stand in for
// painting (a picture of another kind, a kept area off whole pixels).
bool copyPicture(const QImage& picture, const QRect& kept, const QPointF& keptOrigin, QImage& page)
{
    const bool opaque = picture.format() == QImage::Format_RGB32;
    if (!opaque && picture.format() != QImage::Format_ARGB32_Premultiplied)
        return false;
    // Rows are copied at whole-pixel offsets, so a kept corner with a fraction is refused. So is a
    // negative one, which would read before the start of the picture.
    if (QPointF(kept.topLeft()) != keptOrigin || kept.left() < 0 || kept.top() < 0
        || page.format() != QImage::Format_ARGB32_Premultiplied || page.size() != kept.size())
        return false;
    // The part of each row that the picture covers. A picture 100 wide with a kept area 50 wide
    // from column 80 gives 20 columns to copy and 30 to clear; a kept area beyond the right edge
    // gives 0.
    const int columns = std::max(0, std::min(kept.width(), picture.width() - kept.left()));
    for (int y = 0; y < page.height(); ++y) {
        auto* out = reinterpret_cast<quint32*>(page.scanLine(y));
        const int row = kept.top() + y;
        int x = 0;
        // Rows below the picture, such as those of the comment strip, copy nothing and are cleared
        // whole.
        if (row < picture.height() && columns > 0) {
            const auto* in
                = reinterpret_cast<const quint32*>(picture.constScanLine(row)) + kept.left();
            if (opaque) {
                // The top byte of an RGB32 pixel is not guaranteed to be 255, but the page reads
                // it as alpha.
                for (; x < columns; ++x)
                    out[x] = in[x] | 0xff000000u;
            } else {
                std::memcpy(out, in, size_t(columns) * 4);
                x = columns;
            }
        }
        // A new QImage holds arbitrary bytes, so whatever the copy did not reach must be cleared
        // here.
        if (x < page.width())
            std::memset(out + x, 0, size_t(page.width() - x) * 4);
    }
    return true;
}

} // namespace markuppainting_detail

void Markup::paint(QPainter& painter, std::optional<int> selected, bool frozenScreen,
    std::optional<int> editing) const
{
    paintLayers(painter, selected, frozenScreen, editing, true);
}

// `withPicture` is false when the page already holds the picture's pixels. `laidOutStrip` lets a
// caller that has laid out the strip pass it in instead of having it done twice; it is only read
// during the call. The painter's state is restored at the end.
void Markup::paintLayers(QPainter& painter, std::optional<int> selected, bool frozenScreen,
    std::optional<int> editing, bool withPicture, const commentstrip::Layout* laidOutStrip) const
{
    const Measures measures(*this);
    const QRectF kept = keptRect();
    const QRectF whole(QPointF(0, 0), imageSize());
    commentstrip::Layout ownStrip;
    if (!laidOutStrip)
        ownStrip = commentstrip::layout(*this);
    const commentstrip::Layout& strip = laidOutStrip ? *laidOutStrip : ownStrip;

    painter.save();
    painter.setRenderHints(
        QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);

    // 1. The picture.
    if (withPicture)
        painter.drawImage(whole, m_image);

    // 2. Hidden areas, from the ready blurred copy: a clipped draw, never a filter pass.
    const qreal hiddenRadius = 0.25 * strip.fontSize;
    // Fetched at the first hiding box, so a picture without one never asks for the blur.
    QImage blurredCopy;
    for (int i = 0; i < int(boxes.size()); ++i) {
        const Box& box = boxes[size_t(i)];
        if (!box.hides)
            continue;
        if (blurredCopy.isNull())
            blurredCopy = blurred();
        // Without a blurred copy the area turns solid black at once, whatever its growth, so its
        // content stays covered.
        if (blurredCopy.isNull()) {
            painter.fillRect(box.rect, Qt::black);
            continue;
        }
        const qreal g = growth.value(i, 1);
        painter.save();
        QPainterPath clip;
        clip.addRoundedRect(box.rect, hiddenRadius, hiddenRadius);
        // Intersecting keeps a clip the caller has set; replacing it could draw outside that.
        painter.setClipPath(clip, Qt::IntersectClip);
        painter.setOpacity(painter.opacity() * g);
        const QRectF area = box.rect.intersected(whole);
        if (!area.isEmpty()) {
            // Large text in an area needs blocks as large as the text, whatever the picture's
            // width: such an area gets a copy of its own.
            const QRect pixels = area.toAlignedRect().intersected(m_image.rect());
            // The second size ignores the area, so this asks whether the area itself calls for
            // coarser blocks than the shared copy has.
            if (hiddenarea::blockSize(m_image.width(), pixels)
                > hiddenarea::blockSize(m_image.width())) {
                // With no m_areaCopies to use, a temporary one makes this single copy.
                const QImage own = m_areaCopies ? m_areaCopies->copy(m_image, pixels)
                                                : hiddenarea::AreaCopies().copy(m_image, pixels);
                if (own.isNull())
                    painter.fillRect(area, Qt::black);
                else
                    painter.drawImage(QRectF(pixels), own);
            } else {
                painter.drawImage(area, blurredCopy, area);
            }
        }
        painter.restore();
    }

    // 3. Outlines.
    for (int i = 0; i < int(boxes.size()); ++i) {
        const Box& box = boxes[size_t(i)];
        if (box.hides)
            continue;
        // An empty `selected` equals no index, so without a selection no outline is doubled.
        const qreal width = measures.outlineWidth() * (selected == i ? 2 : 1);
        painter.strokePath(outline(box.rect, growth.value(i, 1)),
            QPen(ink(box.tint), width, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin));
    }

    // 4. Number badges, kept whole inside the kept area.
    const qreal diameter = measures.badgeDiameter();
    for (int i = 0; i < int(boxes.size()); ++i) {
        const Box& box = boxes[size_t(i)];
        if (box.hides)
            continue;
        const qreal g = growth.value(i, 1);
        QRectF square = badgeRect(box.rect);
        // While growing, the badge shrinks or swells about its centre. At k = 1.18 the inset of a
        // 27.3 badge is about -2.5, which makes it larger than its final size for a moment.
        if (g < 1) {
            const qreal k = pop(g);
            if (k <= 0.01)
                continue;
            const qreal inset = (1 - k) * diameter / 2;
            square.adjust(inset, inset, -inset, -inset);
        }
        const QColor color = ink(box.tint);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(square);
        // The number scales with the circle, so it keeps its share of the badge during the pop.
        const QFont font = MarkStyle::systemFont(
            0.65 * measures.badgeBase() * (square.width() / diameter), QFont::Bold);
        const QString number = QString::number(this->number(i));
        const QSizeF size = measure(font, number);
        painter.setFont(font);
        painter.setPen(HighlightPalette::numberColor(color));
        painter.drawText(QRectF(square.center() - QPointF(size.width(), size.height()) / 2, size),
            Qt::AlignCenter, number);
    }

    // 5. Arrows and text labels.
    for (int i = 0; i < int(drawings.size()); ++i) {
        const Drawing& drawing = drawings[size_t(i)];
        const qreal g = drawingGrowth.value(i, 1);
        if (drawing.kind == Drawing::Kind::text)
            paintLabel(painter, *this, drawing, g);
        else
            paintArrow(painter, *this, drawing, g, measures);
    }

    // 6. Notes beside their boxes.
    marknotes::paintNotes(painter, *this, editing);

    // 7. The crop shown over the frozen screen, or the comment strip under the kept area.
    if (frozenScreen) {
        if (crop) {
            QPainterPath dim;
            // With the odd-even rule the crop lies inside two rectangles and stays unfilled, so
            // the dimming covers just what surrounds it.
            dim.setFillRule(Qt::OddEvenFill);
            dim.addRect(whole);
            dim.addRect(*crop);
            painter.fillPath(dim, QColor::fromRgbF(0, 0, 0, 0.55f));
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(markcolors::accent(), std::max(whole.width() / 800, 3.0)));
            painter.drawRect(*crop);
        }
    } else if (strip.text && strip.height > 0) {
        // The strip begins at the bottom edge of the kept area and reaches below it, so the target
        // needs strip.height more room than the kept area.
        const qreal margin = 0.7 * strip.fontSize;
        painter.fillRect(QRectF(kept.left(), kept.bottom(), kept.width(), strip.height),
            towardBlack(color, 0.25));
        marktext::draw(painter, *strip.text, QPointF(kept.left() + margin, kept.bottom() + margin));
    }
    painter.restore();
}

// The job writes to a local by reference, which works because run() does not return before the job
// has ended.
QImage Markup::flattened() const
{
    QImage result;
    markuppainting_detail::PageThread::run([&] { result = flattenedHere(); });
    return result;
}

// Makes the page on the current thread: kept area plus strip, sizes cut to whole pixels, with
// nothing selected or being edited. An empty size or a failed allocation gives a null image.
QImage Markup::flattenedHere() const
{
    const QRectF kept = keptRect();
    const commentstrip::Layout strip = commentstrip::layout(*this);
    const int width = int(kept.width());
    const int height = int(kept.height() + strip.height);
    if (width <= 0 || height <= 0)
        return {};
    QImage result(width, height, QImage::Format_ARGB32_Premultiplied);
    if (result.isNull())
        return {};
    // A copy, since this method is const. With the growth values cleared, each lookup falls back
    // to 1 and the marks are drawn finished.
    Markup still = *this;
    still.growth.clear();
    still.drawingGrowth.clear();
    // The picture over a clear page is the picture's own pixels: where it lies on whole pixels
    // they are copied row by row rather than blended.
    const QRect keptPixels(int(kept.left()), int(kept.top()), width, height);
    // The whole-pixel rectangle is compared with the true corner: a kept left of 10.5 becomes 10,
    // the two differ, and the picture is painted instead.
    const bool copied
        = markuppainting_detail::copyPicture(m_image, keptPixels, kept.topLeft(), result);
    if (!copied)
        result.fill(Qt::transparent);
    QPainter painter(&result);
    // Moves the corner of the kept area to the corner of the page, as the layers draw in picture
    // coordinates.
    painter.translate(-kept.left(), -kept.top());
    // The strip that set the page's height is passed on, so the one drawn fits the room made for
    // it.
    still.paintLayers(painter, std::nullopt, false, std::nullopt, !copied, &strip);
    painter.end();
    return result;
}

// Cuts each box that does not hide out of a page carrying only the hidden areas, so a tile shows
// no outline or badge but still covers what is hidden.
std::vector<TileSheet::Tile> Markup::tiles() const
{
    Markup hiddenOnly = *this;
    hiddenOnly.boxes.clear();
    for (const Box& box : boxes) {
        if (box.hides)
            hiddenOnly.boxes.push_back(box);
    }
    hiddenOnly.drawings.clear();
    hiddenOnly.comment.clear();
    // Boxes are cut at their picture coordinates without any shift, so the page must start at the
    // picture's own corner.
    hiddenOnly.crop.reset();
    const QImage flat = hiddenOnly.flattened();
    if (flat.isNull())
        return {};
    std::vector<TileSheet::Tile> result;
    const QRectF whole(QPointF(0, 0), imageSize());
    for (int i = 0; i < int(boxes.size()); ++i) {
        const Box& box = boxes[size_t(i)];
        if (box.hides)
            continue;
        const QRectF part = box.rect.intersected(whole);
        if (part.width() < 1 || part.height() < 1)
            continue;
        // The cut is rounded outwards to whole pixels, 10.4 to 20.2 becoming 10 to 21. number(i)
        // is asked of the full markup, so a tile carries the number of its badge.
        result.push_back({flat.copy(part.toAlignedRect().intersected(flat.rect())), number(i),
            box.element, box.note});
    }
    return result;
}

std::optional<QByteArray> Markup::pngData() const
{
    const QImage flat = flattened();
    if (flat.isNull())
        return std::nullopt;
    return PNGFile::data(flat);
}

qreal Markup::labelFontSize() const
{
    return Measures(*this).labelSize();
}

// `on` is the colour behind the words and decides theirs; without it the markup's own colour is
// used. It has no effect on the size, so callers that only measure leave it out.
Markup::LabelText Markup::labelText(const QString& text, const std::optional<QColor>& on) const
{
    LabelText result;
    result.text = text;
    result.font = MarkStyle::systemFont(labelFontSize(), QFont::Bold);
    result.color = HighlightPalette::numberColor(on.value_or(color));
    result.size = measure(result.font, text);
    return result;
}

// Room of `pad` at either side and half of it above and below. At font size 20, words of 100 by 24
// get a plate of 114 by 31.
QRectF Markup::labelRect(const Drawing& drawing) const
{
    const qreal size = labelFontSize();
    const qreal pad = 0.35 * size;
    const QSizeF words = labelText(drawing.text).size;
    return QRectF(drawing.start, QSizeF(words.width() + 2 * pad, words.height() + pad));
}

// Puts an arrow's words behind its start, on the line carried on backwards. For an arrow pointing
// right, with a plate of 114 by 31 and font size 20, the reach is 57 + 6, so the plate ends 6
// units left of the start.
QPointF Markup::wordsOrigin(const Drawing& drawing) const
{
    if (drawing.kind == Drawing::Kind::text)
        return drawing.start;
    const qreal size = labelFontSize();
    const qreal pad = 0.35 * size;
    // Empty words still get a place, measured from this prompt, though wordsRect() gives none for
    // them.
    const QString shown
        = drawing.text.isEmpty() ? QStringLiteral("What does it point at?") : drawing.text;
    const QSizeF words = labelText(shown).size;
    const qreal boxWidth = words.width() + 2 * pad;
    const qreal boxHeight = words.height() + pad;
    const qreal angle
        = std::atan2(drawing.end.y() - drawing.start.y(), drawing.end.x() - drawing.start.x());
    const QPointF unit(std::cos(angle), std::sin(angle));
    // The distance from the plate's centre to its edge along the arrow is the smaller of the two
    // crossings. The 0.001 avoids a division by zero for level and upright arrows.
    const qreal reach = std::min((boxWidth / 2) / std::max(std::abs(unit.x()), 0.001),
                            (boxHeight / 2) / std::max(std::abs(unit.y()), 0.001))
        + 0.3 * size;
    const QPointF centre = drawing.start - reach * unit;
    return centre - QPointF(boxWidth / 2, boxHeight / 2);
}

std::optional<QRectF> Markup::wordsRect(const Drawing& drawing) const
{
    if (drawing.text.isEmpty())
        return std::nullopt;
    if (drawing.kind == Drawing::Kind::text)
        return labelRect(drawing);
    const qreal pad = 0.35 * labelFontSize();
    const QSizeF words = labelText(drawing.text).size;
    return QRectF(wordsOrigin(drawing), QSizeF(words.width() + 2 * pad, words.height() + pad));
}

// Centres the badge on the box's top left corner, then pushes it into the kept area: a box in the
// very corner moves it by half a diameter. In an area smaller than the badge, the right and bottom
// limits win.
QRectF Markup::badgeRect(const QRectF& rect) const
{
    const QRectF kept = keptRect();
    const qreal diameter = Measures(*this).badgeDiameter();
    const qreal x
        = std::min(kept.right() - diameter, std::max(rect.left() - diameter / 2, kept.left()));
    const qreal y
        = std::min(kept.bottom() - diameter, std::max(rect.top() - diameter / 2, kept.top()));
    return QRectF(x, y, diameter, diameter);
}

// Traces the given share of the perimeter clockwise from the top left. For a box of 100 by 50, a
// share of 0.5 is 150 units: the top and right edges, and nothing more.
QPainterPath Markup::outline(const QRectF& rect, qreal drawn)
{
    QPainterPath path;
    // A finished outline is a closed rectangle, so its first corner is joined like the others
    // instead of ending in two caps.
    if (drawn >= 1) {
        path.addRect(rect);
        return path;
    }
    const QPointF corners[]
        = {rect.topLeft(), rect.topRight(), rect.bottomRight(), rect.bottomLeft(), rect.topLeft()};
    qreal remaining = drawn <= 0 ? 0 : 2 * (rect.width() + rect.height()) * drawn;
    path.moveTo(corners[0]);
    for (int edge = 0; edge < 4; ++edge) {
        const QLineF line(corners[edge], corners[edge + 1]);
        const qreal length = line.length();
        if (remaining >= length) {
            path.lineTo(corners[edge + 1]);
            remaining -= length;
            continue;
        }
        if (remaining > 0 && length > 0)
            path.lineTo(line.pointAt(remaining / length));
        break;
    }
    return path;
}

// Waits, overshoots and settles: 0 up to t = 0.45, a peak of 1.18 at t = 0.835, then back down to
// 1 at t = 1. Later values stay at 1.
qreal Markup::pop(qreal t)
{
    qreal a = (t - 0.45) / 0.55;
    if (a <= 0)
        return 0;
    a = std::min(a, 1.0);
    if (a < 0.7)
        return a / 0.7 * 1.18;
    return 1.18 - 0.18 * (a - 0.7) / 0.3;
}

qreal Markup::commentFontSize() const
{
    return commentstrip::fontSize(*this);
}

qreal Markup::stripHeight() const
{
    return commentstrip::layout(*this).height;
}

} // namespace ombrel

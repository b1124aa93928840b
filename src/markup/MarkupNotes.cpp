#include "markup/MarkupNotes.h"

#include "markup/MarkColors.h"
#include "markup/SoftShadow.h"
#include "markup/StepText.h"

#include <QFontDatabase>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <cmath>

namespace ombrel {

namespace {

const QString stickyFamily = QStringLiteral("BradleyHandITCTT-Bold");
const QString stickyFallbackFamily = QStringLiteral("Noteworthy-Bold");

// Asking the font database is slow and notes ask on every paint; the answer holds for the run.
bool hasStickyFamily()
{
    static const bool found = QFontDatabase::hasFamily(stickyFamily);
    return found;
}

bool hasStickyFallbackFamily()
{
    static const bool found = QFontDatabase::hasFamily(stickyFallbackFamily);
    return found;
}

bool isNoteBox(const Markup::Box& box, int index, std::optional<int> editing)
{
    return !box.hides && (!box.note.trimmed().isEmpty() || editing == index);
}

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}

// The soft shadow of a rectangle, exactly: a blurred rectangle is the product of two blurred
// edges, so it needs no blur pass at all.
void rectShadow(
    QPainter& painter, const QRectF& rect, const QPointF& offset, qreal blur, const QColor& color)
{
    const qreal sigma = std::max(blur / 2, 0.5);
    const qreal margin = 3 * sigma;
    const QRectF area = rect.adjusted(-margin, -margin, margin, margin);
    const QSize size(
        std::max(1, int(std::ceil(area.width()))), std::max(1, int(std::ceil(area.height()))));
    QImage shadow(size, QImage::Format_ARGB32_Premultiplied);
    if (shadow.isNull())
        return;
    const qreal spread = 1.0 / (sigma * std::sqrt(2.0));
    auto profile = [&](int length, qreal from, qreal to) {
        std::vector<float> values(static_cast<size_t>(length));
        for (int i = 0; i < length; ++i) {
            const qreal centre = i + 0.5;
            values[size_t(i)] = float(
                0.5 * (std::erf((centre - from) * spread) - std::erf((centre - to) * spread)));
        }
        return values;
    };
    const auto across = profile(size.width(), margin, margin + rect.width());
    const auto down = profile(size.height(), margin, margin + rect.height());
    const QRgb base = color.rgba();
    const float red = float(qRed(base)), green = float(qGreen(base)), blue = float(qBlue(base));
    const float alpha = float(qAlpha(base)) / 255.f;
    const bool black = qRed(base) == 0 && qGreen(base) == 0 && qBlue(base) == 0;
    for (int y = 0; y < size.height(); ++y) {
        QRgb* out = reinterpret_cast<QRgb*>(shadow.scanLine(y));
        const float row = alpha * down[size_t(y)];
        if (black) {
            // Every shadow of a note is black: only its alpha varies.
            for (int x = 0; x < size.width(); ++x)
                out[x] = QRgb(int(255 * (row * across[size_t(x)]) + 0.5f)) << 24;
            continue;
        }
        for (int x = 0; x < size.width(); ++x) {
            const float a = row * across[size_t(x)];
            out[x] = qRgba(int(red * a + 0.5f), int(green * a + 0.5f), int(blue * a + 0.5f),
                int(255 * a + 0.5f));
        }
    }
    painter.save();
    // Already soft: resampling it smoothly under the note's tilt would add nothing.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(area.topLeft() + offset, shadow);
    painter.restore();
}

// The grain in the painter's own pixel format: the same grey pixels, which a turned note then
// samples directly instead of converting each one from grey on every paint.
const QImage& grainForPainting()
{
    static const QImage ready
        = NotePaper::grain().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return ready;
}

void paintPin(QPainter& painter, const QPointF& centre, const QColor& color, qreal unit)
{
    const qreal r = 0.42 * unit;
    QPainterPath bead;
    bead.addEllipse(centre, r, r);
    softShadow(
        painter, bead, QPointF(0.35 * r, 0.5 * r), 0.6 * r, QColor::fromRgbF(0, 0, 0, 0.45f));
    painter.fillPath(bead, color);
    QRadialGradient gloss(centre, 1.05 * r, centre + QPointF(-0.35 * r, -0.4 * r), 0);
    gloss.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.85f));
    gloss.setColorAt(0.5, QColor::fromRgbF(1, 1, 1, 0));
    gloss.setColorAt(1, QColor::fromRgbF(0, 0, 0, 0.3f));
    painter.save();
    painter.setClipPath(bead, Qt::IntersectClip);
    painter.fillPath(bead, gloss);
    painter.restore();
}

// `words`: the note's words laid out in the note's inner width; none paints no words.
void paintSticky(QPainter& painter, const Markup& markup, const QRectF& frame, int index,
    const QTextDocument* words)
{
    const qreal u = markup.noteUnit();
    const Markup::Box& box = markup.boxes[size_t(index)];
    const NotePaper::Paper& paper = NotePaper::paper(box.paper);
    painter.save();
    painter.translate(frame.center());
    painter.rotate(marknotes::tilt(index));
    const QRectF p(-frame.width() / 2, -frame.height() / 2, frame.width(), frame.height());

    // Contact shadow, then the shadow under the lifted corner; shadows fall down the picture.
    QPainterPath contact;
    contact.addRect(p.adjusted(1, 1, -1, -1));
    rectShadow(painter, p.adjusted(1, 1, -1, -1), QPointF(0, 0.06 * u), 0.2 * u,
        QColor::fromRgbF(0, 0, 0, 0.28f));
    painter.fillPath(contact, paper.bottom);
    QPainterPath curl;
    curl.moveTo(p.left() + 0.6 * u, p.bottom() - 0.5 * u);
    curl.lineTo(p.right() - 0.2 * u, p.bottom() - 0.5 * u);
    curl.lineTo(p.right() - 0.45 * u, p.bottom() + 0.1 * u);
    curl.lineTo(p.left() + 0.8 * u, p.bottom() + 0.02 * u);
    curl.closeSubpath();
    softShadow(
        painter, curl, QPointF(0.05 * u, 0.34 * u), 0.6 * u, QColor::fromRgbF(0, 0, 0, 0.38f));
    painter.fillPath(curl, paper.bottom);

    // The paper, its bottom-right corner rounded off as if curling.
    const qreal c = 0.55 * u;
    QPainterPath sheet;
    sheet.moveTo(p.topLeft());
    sheet.lineTo(p.topRight());
    sheet.lineTo(p.right(), p.bottom() - c);
    sheet.quadTo(QPointF(p.right() - 0.1 * c, p.bottom() - 0.15 * c),
        QPointF(p.right() - 1.3 * c, p.bottom()));
    sheet.lineTo(p.bottomLeft());
    sheet.closeSubpath();
    painter.save();
    painter.setClipPath(sheet, Qt::IntersectClip);
    QLinearGradient face(p.topLeft(), p.bottomRight());
    face.setColorAt(0, paper.top);
    face.setColorAt(1, paper.bottom);
    painter.fillRect(p, face);
    painter.fillRect(
        QRectF(p.left(), p.top(), p.width(), 1.1 * u), QColor::fromRgbF(0, 0, 0, 0.012f));
    if (const QImage& grain = grainForPainting(); !grain.isNull()) {
        painter.save();
        painter.setOpacity(painter.opacity() * 0.018);
        painter.setCompositionMode(QPainter::CompositionMode_Multiply);
        // Noise needs no smooth resampling; nearest sampling of it is as fine and far cheaper.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(p, grain);
        painter.restore();
    }
    QLinearGradient foot(QPointF(p.left(), p.bottom() - 2.2 * u), p.bottomLeft());
    foot.setColorAt(0, QColor::fromRgbF(0, 0, 0, 0));
    foot.setColorAt(1, QColor::fromRgbF(0, 0, 0, 0.06f));
    painter.fillRect(QRectF(p.left(), p.bottom() - 2.2 * u, p.width(), 2.2 * u), foot);
    painter.restore();

    if (words)
        marktext::draw(painter, *words, p.topLeft() + QPointF(0.95 * u, 0.95 * u));
    paintPin(painter, QPointF(p.center().x(), p.top() + 0.1 * u), marknotes::pin(index), u);
    painter.restore();
}

void paintGlass(
    QPainter& painter, const Markup& markup, const QRectF& frame, const QTextDocument* words)
{
    const qreal u = markup.noteUnit();
    QPainterPath bubble;
    bubble.addRoundedRect(frame, 0.8 * u, 0.8 * u);
    const QColor accent = markcolors::accent();
    softShadow(painter, bubble, QPointF(0, 0), 0.9 * u, withAlpha(accent, 0.4));
    painter.fillPath(bubble, withAlpha(markcolors::raisedDark(), 0.94));
    QLinearGradient sheen(frame.topLeft(), frame.bottomLeft());
    sheen.setColorAt(0, withAlpha(accent, 0.26));
    sheen.setColorAt(1, withAlpha(markcolors::cyan(), 0));
    painter.fillPath(bubble, sheen);
    painter.strokePath(bubble, QPen(withAlpha(accent, 0.85), std::max(0.07 * u, 1.0)));
    if (words)
        marktext::draw(painter, *words, frame.topLeft() + QPointF(0.95 * u, 0.95 * u));
}

} // namespace

namespace marknotes {

qreal tilt(int boxIndex)
{
    static constexpr qreal tilts[] = {-1.4, 1.0, -0.6, 1.6, -1.0};
    return tilts[((boxIndex % 5) + 5) % 5];
}

const QColor& pin(int boxIndex)
{
    return NotePaper::pins()[size_t(
        ((boxIndex % NotePaper::count) + NotePaper::count) % NotePaper::count)];
}

std::vector<marktext::Paragraph> noteText(
    const Markup& markup, const Markup::Box& box, NoteLook look, int paper)
{
    const qreal u = markup.noteUnit();
    const QColor ink = look == NoteLook::sticky ? NotePaper::paper(paper).ink : QColor(Qt::white);
    std::vector<marktext::Paragraph> result;

    // The heading numbers the first box with this rectangle, so twins share a number.
    for (int i = 0; i < int(markup.boxes.size()); ++i) {
        if (markup.boxes[size_t(i)].rect != box.rect)
            continue;
        QFont font = MarkStyle::monospacedFont(0.58 * u, QFont::DemiBold);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0.1 * u);
        QTextBlockFormat block;
        block.setBottomMargin(0.3 * u);
        result.push_back({{{QStringLiteral("NOTE ") + QString::number(markup.number(i)),
                              marktext::format(font, withAlpha(ink, 0.72))}},
            block});
        break;
    }
    if (box.element) {
        result.push_back({{{*box.element,
                              marktext::format(MarkStyle::systemFont(0.68 * u, QFont::DemiBold),
                                  withAlpha(ink, 0.65))}},
            {}});
    }
    const QString words = box.note.trimmed();
    if (!words.isEmpty()) {
        const auto format = marktext::format(markup.noteFont(look), ink);
        for (const QString& line : words.split(QLatin1Char('\n')))
            result.push_back({{{line, format}}, {}});
    }
    return result;
}

QHash<int, QRectF> frames(
    const Markup& markup, NoteLook look, std::optional<int> editing, LaidOutNotes* laidOut)
{
    QHash<int, QRectF> result;
    if (look == NoteLook::list)
        return result;
    const qreal u = markup.noteUnit();
    const QRectF kept = markup.keptRect();
    std::vector<QRectF> obstacles;
    int notes = 0;
    for (int i = 0; i < int(markup.boxes.size()); ++i) {
        const auto& box = markup.boxes[size_t(i)];
        if (!box.hides)
            obstacles.push_back(box.rect);
        if (isNoteBox(box, i, editing))
            ++notes;
    }
    const qreal fraction = notes <= 3 ? 0.5 : notes <= 5 ? 0.4 : 0.3;
    const qreal width = std::min(kept.width() * fraction, std::max(220.0, 13 * u));
    const qreal least = (look == NoteLook::sticky ? 6.0 : 3.2) * u;

    for (int i = 0; i < int(markup.boxes.size()); ++i) {
        const auto& box = markup.boxes[size_t(i)];
        if (!isNoteBox(box, i, editing))
            continue;
        auto text = marktext::document(noteText(markup, box, look, box.paper), width - 1.9 * u);
        const qreal height = std::max(marktext::height(*text) + 1.9 * u, least);
        if (laidOut)
            (*laidOut)[i] = std::move(text);
        QRectF frame;
        if (box.notePosition) {
            frame = QRectF(*box.notePosition, QSizeF(width, height));
        } else {
            const QRectF r = box.rect;
            const qreal g = 1.4 * u;
            const QPointF candidates[] = {
                {r.right() + g, r.top()},
                {r.left() - g - width, r.top()},
                {r.left(), r.bottom() + g},
                {r.left(), r.top() - g - height},
                {r.right() + g, r.bottom() - height},
                {r.left() - g - width, r.bottom() - height},
                {r.right() - width, r.bottom() + g},
                {r.right() - width, r.top() - g - height},
            };
            qreal bestScore = 0;
            bool first = true;
            for (QPointF origin : candidates) {
                origin.setX(std::min(
                    kept.right() - width - 0.5 * u, std::max(origin.x(), kept.left() + 0.5 * u)));
                origin.setY(std::min(
                    kept.bottom() - height - 0.5 * u, std::max(origin.y(), kept.top() + 0.5 * u)));
                const QRectF candidate(origin, QSizeF(width, height));
                qreal score = 0;
                for (const QRectF& obstacle : obstacles) {
                    const QRectF overlap = candidate.intersected(obstacle);
                    if (!overlap.isEmpty())
                        score += overlap.width() * overlap.height();
                }
                if (first || score < bestScore) {
                    frame = candidate;
                    bestScore = score;
                    first = false;
                }
            }
        }
        result.insert(i, frame);
        obstacles.push_back(frame);
    }
    return result;
}

void paintNotes(QPainter& painter, const Markup& markup, std::optional<int> editing)
{
    const NoteLook look = NoteLook::current();
    if (look == NoteLook::list)
        return;
    // The words were laid out to measure the notes; they are painted from those layouts.
    LaidOutNotes words;
    const QHash<int, QRectF> placed = frames(markup, look, editing, &words);
    if (placed.isEmpty())
        return;
    const qreal u = markup.noteUnit();
    QList<int> order = placed.keys();
    std::sort(order.begin(), order.end());
    // A repaint of part of the page (a drag step) paints only the notes that reach into it:
    // a note with its shadows and pin is far dearer to paint than to leave out.
    if (painter.hasClipping()) {
        const QRectF visible = painter.clipBoundingRect();
        order.removeIf([&](int i) {
            return !visible.intersects(paintedArea(markup, i, placed.value(i), look));
        });
    }

    for (int i : order) {
        const QRectF r = markup.boxes[size_t(i)].rect;
        const QRectF f = placed.value(i);
        const QPointF b(std::min(r.right(), std::max(f.center().x(), r.left())),
            std::min(r.bottom(), std::max(f.center().y(), r.top())));
        const QPointF p(std::min(f.right(), std::max(b.x(), f.left())),
            std::min(f.bottom(), std::max(b.y(), f.top())));
        if (QLineF(b, p).length() <= 0.4 * u)
            continue;
        const QPointF sag = (b + p) / 2 + QPointF(0, 0.6 * u);
        QPainterPath connector(b);
        connector.cubicTo(sag, sag, p);
        const QColor color = look == NoteLook::sticky
            ? withAlpha(NotePaper::paper(markup.boxes[size_t(i)].paper).ink, 0.6)
            : markcolors::accent();
        painter.strokePath(
            connector, QPen(color, std::max(0.09 * u, 1.5), Qt::SolidLine, Qt::RoundCap));
    }
    for (int i : order) {
        // The note being typed shows the canvas's text field instead of its words.
        const QTextDocument* shown = editing == i ? nullptr : words[i].get();
        if (look == NoteLook::sticky)
            paintSticky(painter, markup, placed.value(i), i, shown);
        else
            paintGlass(painter, markup, placed.value(i), shown);
    }
}

QRectF paintedArea(const Markup& markup, int boxIndex, const QRectF& frame, NoteLook look)
{
    if (look == NoteLook::list || boxIndex < 0 || boxIndex >= int(markup.boxes.size()))
        return {};
    const qreal u = markup.noteUnit();
    // Smooth edges and resampled shadows reach a pixel or two past their shapes.
    const qreal bleed = 2;
    QRectF note;
    if (look == NoteLook::sticky) {
        // In the note's own turned frame: the pin and its shadow rise 0.32u above the paper,
        // the contact shadow spreads 0.36u, the curl's shadow falls 1.34u below and reaches
        // 0.75u past the right edge.
        const QRectF p(-frame.width() / 2, -frame.height() / 2, frame.width(), frame.height());
        QTransform turn;
        turn.translate(frame.center().x(), frame.center().y());
        turn.rotate(tilt(boxIndex));
        note = turn.mapRect(p.adjusted(-0.4 * u, -0.4 * u, 0.8 * u, 1.4 * u));
    } else {
        // The bubble's glow: a shadow of blur 0.9u spreads three deviations of 0.45u.
        note = frame.adjusted(-1.4 * u, -1.4 * u, 1.4 * u, 1.4 * u);
    }
    // The connector runs between the box and the note and sags at most 0.45u below their
    // points; its line is at most 0.09u wide.
    const qreal line = std::max(0.09 * u, 1.5);
    const QRectF connector = markup.boxes[size_t(boxIndex)].rect.united(frame).adjusted(
        -line, -line, line, line + 0.6 * u);
    return note.united(connector).adjusted(-bleed, -bleed, bleed, bleed);
}

} // namespace marknotes

qreal Markup::noteUnit() const
{
    qreal scale = MarkStyle::sizeScale();
    if (MarkStyle::isAuto()) {
        // The note count for shrinking is untrimmed on purpose: a note of blanks still counts.
        int counted = 0;
        for (const Box& box : boxes) {
            if (!box.hides && (!box.note.isEmpty() || box.element))
                ++counted;
        }
        scale = std::max(1 - 0.07 * std::max(counted - 3, 0), 0.62);
    }
    return std::max(keptRect().width() / 66, 20.0) * scale;
}

QFont Markup::noteFont(NoteLook look) const
{
    const qreal u = noteUnit();
    if (look == NoteLook::sticky && MarkStyle::fontName() == QLatin1String("System")) {
        // Handwriting faces of the Mac are seldom on Linux; without them notes keep the
        // comment font.
        if (hasStickyFamily()) {
            QFont font(stickyFamily);
            font.setPixelSize(std::max(1, int(std::lround(1.2 * u))));
            return font;
        }
        if (hasStickyFallbackFamily()) {
            QFont font(stickyFallbackFamily);
            font.setPixelSize(std::max(1, int(std::lround(1.05 * u))));
            return font;
        }
    }
    return MarkStyle::font(u, QFont::Medium);
}

QHash<int, QRectF> Markup::noteFrames(std::optional<int> editing) const
{
    return marknotes::frames(*this, NoteLook::current(), editing);
}

std::optional<int> Markup::note(const QPointF& point, std::optional<int> editing) const
{
    std::optional<int> found;
    const QHash<int, QRectF> placed = noteFrames(editing);
    for (auto it = placed.cbegin(); it != placed.cend(); ++it) {
        if (it.value().contains(point) && (!found || it.key() > *found))
            found = it.key();
    }
    return found;
}

std::optional<QRectF> Markup::noteTypingRect(int boxIndex) const
{
    const QHash<int, QRectF> placed = noteFrames(boxIndex);
    const auto it = placed.constFind(boxIndex);
    if (it == placed.cend())
        return std::nullopt;
    const qreal u = noteUnit();
    return it.value().adjusted(0.76 * u, 0.665 * u, -0.76 * u, -0.665 * u);
}

QFont Markup::noteFontForEditing() const
{
    return noteFont(NoteLook::current());
}

QColor Markup::noteInk(int boxIndex) const
{
    if (NoteLook::current() == NoteLook::sticky && boxIndex >= 0 && boxIndex < int(boxes.size()))
        return NotePaper::paper(boxes[size_t(boxIndex)].paper).ink;
    return Qt::white;
}

std::vector<Markup::Box> Markup::organisedBoxes() const
{
    // Boxes whose tops lie within the tolerance of a row's first box read as one row, left to
    // right; rows read top to bottom. A plain pairwise "same row" comparison is not transitive
    // (a chain of slightly lower boxes), which a sort cannot take; grouping rows first gives
    // the same order wherever that comparison is consistent.
    const qreal tolerance = std::max(imageSize().height() * 0.04, 30.0);
    std::vector<Box> result;
    std::vector<int> visible;
    for (int i = 0; i < int(boxes.size()); ++i) {
        if (boxes[size_t(i)].hides)
            result.push_back(boxes[size_t(i)]);
        else
            visible.push_back(i);
    }
    auto top = [this](int i) { return boxes[size_t(i)].rect.top(); };
    auto left = [this](int i) { return boxes[size_t(i)].rect.left(); };
    std::stable_sort(visible.begin(), visible.end(), [&](int a, int b) { return top(a) < top(b); });
    auto rowStart = visible.begin();
    while (rowStart != visible.end()) {
        const qreal anchor = top(*rowStart);
        auto rowEnd = std::find_if(
            rowStart, visible.end(), [&](int i) { return top(i) - anchor > tolerance; });
        std::sort(rowStart, rowEnd,
            [&](int a, int b) { return left(a) != left(b) ? left(a) < left(b) : a < b; });
        rowStart = rowEnd;
    }
    for (int i : visible) {
        Box box = boxes[size_t(i)];
        box.note = tidiedStepText(box.note);
        result.push_back(box);
    }
    return result;
}

} // namespace ombrel

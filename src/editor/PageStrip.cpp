/*
 * Rebuilds a row of page chips from the current page set. A refresh takes the old chips out of the
 * layout, makes one new chip per page, drops the thumbnails no page uses, then sizes and scrolls
 * the row before the host fits its toolbar. The thumbnails, kept by image cache key, carry over
 * between refreshes; a chip reports a click by its page index through the host.
 */
#include "editor/PageStrip.h"

#include "editor/EditorPages.h"
#include "editor/views/PageChip.h"
#include "markup/canvas/CanvasView.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QSet>
#include <QWidget>

namespace ombrel {

PageStrip::PageStrip(QWidget* pageRow, QScrollArea* pageScroll, QHBoxLayout* pageStrip, Host host)
    : m_row(pageRow)
    , m_scroll(pageScroll)
    , m_strip(pageStrip)
    , m_host(std::move(host))
{
}

QPixmap PageStrip::thumbnail(const QImage& picture, qreal devicePixelRatio)
{
    const qint64 key = picture.cacheKey();
    auto found = m_thumbnails.constFind(key);
    // A picture cached at another pixel ratio, as after a move from a 1x to a 2x screen, is made
    // again and replaces its entry.
    if (found != m_thumbnails.constEnd() && found->devicePixelRatio() == devicePixelRatio)
        return *found;
    const QPixmap made = PageChip::thumbnail(picture, devicePixelRatio);
    ++m_made;
    m_thumbnails.insert(key, made);
    return made;
}

void PageStrip::refresh(const EditorPages& pages)
{
    if (!m_row || !m_scroll)
        return;
    const int count = pages.count();
    m_row->setHidden(count < 2);

    while (QLayoutItem* item = m_strip->takeAt(0)) {
        if (QWidget* chip = item->widget()) {
            chip->hide();
            // Deletion waits for the event loop, because a click on this very chip may be what led
            // to the refresh.
            chip->deleteLater();
        }
        delete item;
    }
    const qreal ratio = m_scroll->devicePixelRatioF();
    QSet<qint64> inUse;
    for (int i = 0; i < count; ++i) {
        const CapturePage& page = *pages.pages()[size_t(i)];
        const QImage& picture = page.canvas().markup().image();
        inUse.insert(picture.cacheKey());
        auto* chip = new PageChip(thumbnail(picture, ratio), picture, i + 1,
            i == pages.currentIndex(), page.isIncluded, [open = m_host.open, i] {
                if (open)
                    open(i);
            });
        m_strip->addWidget(chip);
    }
    // Thumbnails of pages that left the set go with them.
    for (auto it = m_thumbnails.begin(); it != m_thumbnails.end();) {
        if (inUse.contains(it.key()))
            ++it;
        else
            it = m_thumbnails.erase(it);
    }
    // Spacing lies only between chips: three chips have two gaps, and std::max keeps an empty set
    // at 0 rather than minus one gap.
    const int full = count * PageChip::chipWidth + m_strip->spacing() * std::max(count - 1, 0);
    m_scroll->setMaximumWidth(full);
    if (QWidget* document = m_scroll->widget())
        document->adjustSize();
    if (pages.currentIndex() >= 0 && pages.currentIndex() < count) {
        if (QWidget* current = m_strip->itemAt(pages.currentIndex())->widget())
            m_scroll->ensureWidgetVisible(current, 0, 0);
    }
    if (m_host.fitToolbar)
        m_host.fitToolbar();
}

QList<PageChip*> PageStrip::chips() const
{
    QList<PageChip*> found;
    for (int i = 0; i < m_strip->count(); ++i) {
        if (auto* chip = qobject_cast<PageChip*>(m_strip->itemAt(i)->widget()))
            found.append(chip);
    }
    return found;
}

} // namespace ombrel

#pragma once

#include <QHash>
#include <QList>
#include <QPixmap>
#include <QPointer>

#include <functional>

class QHBoxLayout;
class QScrollArea;
class QWidget;

namespace ombrel {

class EditorPages;
class PageChip;

// The page strip: one chip per page, in page order, the page on show outlined. The row shows
// once the set has two pages. Chips are made again on every refresh, from thumbnails kept per
// picture, so a refresh never scales a whole page again.
class PageStrip {
public:
    struct Host {
        std::function<void(int page)> open; // a chip was clicked
        std::function<void()> fitToolbar; // the strip's row came or went
    };

    PageStrip(QWidget* pageRow, QScrollArea* pageScroll, QHBoxLayout* pageStrip, Host host);

    void refresh(const EditorPages& pages);
    QList<PageChip*> chips() const;
    // How many thumbnails were made so far: each picture once.
    int thumbnailsMade() const { return m_made; }

private:
    QPixmap thumbnail(const QImage& picture, qreal devicePixelRatio);

    QPointer<QWidget> m_row;
    QPointer<QScrollArea> m_scroll;
    QHBoxLayout* m_strip;
    Host m_host;
    QHash<qint64, QPixmap> m_thumbnails;
    int m_made = 0;
};

} // namespace ombrel

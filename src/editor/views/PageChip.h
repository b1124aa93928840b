#pragma once

#include <QPixmap>
#include <QWidget>

#include <functional>

namespace ombrel {

// One page of the set in the page strip: its picture with its number in a badge, outlined in
// the accent colour when it is the page on show, faded when it is another page, and faded more
// when it is left out of sending. Pointing at it shows the page larger (ChipPreview); a click
// opens the page. It draws a thumbnail made once for its size, never the whole page.
class PageChip : public QWidget {
    Q_OBJECT
public:
    static constexpr int chipWidth = 58;
    static constexpr int chipHeight = 36;

    // `thumbnail`: the page's picture already scaled to the chip (see thumbnail()); `preview`:
    // the larger picture the preview shows.
    PageChip(const QPixmap& thumbnail, const QImage& preview, int number, bool isCurrent,
        bool isIncluded, std::function<void()> onClick, QWidget* parent = nullptr);

    int number() const { return m_number; }
    bool isCurrent() const { return m_isCurrent; }
    bool isIncluded() const { return m_isIncluded; }
    // 1 for the page on show, 0.55 for another page, 0.25 for a page left out of sending.
    qreal pictureOpacity() const;
    void click();

    // The picture stretched to the chip's whole size, at the screen's pixel ratio.
    static QPixmap thumbnail(const QImage& picture, qreal devicePixelRatio);
    static QString tip(int number, bool isIncluded);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QPixmap m_thumbnail;
    QImage m_preview;
    int m_number;
    bool m_isCurrent;
    bool m_isIncluded;
    std::function<void()> m_onClick;
};

} // namespace ombrel

#pragma once

#include "kit/OM.h"

#include <QPainterPath>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QLabel;

namespace ombrel {

// The flow chart's colours: five series pairs by band position, and a grey for "Other".
namespace DataPalette {
const std::vector<OMColor>& series();
const OMColor& other();
const OMColor& color(const QString& place, int index);
} // namespace DataPalette

// The week's sends as a flow chart: one source bar on the left (the total) and a band per place
// running to a short bar on the right, each as thick as its share. It plays in from the left,
// highlights the band under the pointer and tells its numbers.
class SendFlowView : public QWidget {
    Q_OBJECT
public:
    struct Part {
        QString place;
        qint64 count = 0;
        bool operator==(const Part&) const = default;
    };
    // One band's geometry: its top at the source (a) and at its end (b), its thickness and
    // the x range it runs over.
    struct Band {
        qreal a = 0;
        qreal b = 0;
        qreal thickness = 0;
        qreal x0 = 0;
        qreal x1 = 0;
    };

    static constexpr int chartHeight = 230;

    explicit SendFlowView(QWidget* parent = nullptr);
    ~SendFlowView() override;

    const std::vector<Part>& parts() const { return m_parts; }
    void setParts(std::vector<Part> parts);
    std::function<void(const std::optional<Part>&)> onHover;

    qint64 total() const;
    QString spoken() const;
    qreal shown() const { return m_shown; }
    std::optional<int> hovered() const { return m_hovered; }
    const std::vector<QPainterPath>& bandPaths() const { return m_bandPaths; }
    // Restarts the entrance.
    void playIn();

    static std::vector<Band> layout(const std::vector<Part>& parts, const QSizeF& size);
    static QPainterPath outline(const Band& band);
    // Growth of band `index` at play-in progress `shown`: an ease-out cubic.
    static qreal growth(qreal shown, int index);
    static int percent(qint64 count, qint64 total);
    static QString valueText(qint64 count, qint64 total);
    QString tipText() const;

    QSize sizeHint() const override { return {400, chartHeight}; }

    // Pointer handling, callable directly by tests.
    void pointerAt(const QPointF& point);
    void pointerLeft();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void setHovered(std::optional<int> index);
    void step(quint64 run);

    std::vector<Part> m_parts;
    qreal m_shown = 1;
    std::optional<int> m_hovered;
    double m_started = 0;
    quint64 m_run = 0;
    bool m_playing = false;
    std::vector<QPainterPath> m_bandPaths;
};

// The settings card "Pictures sent this week": the total, a caption and the flow chart.
class SendFlowCard : public QWidget {
    Q_OBJECT
public:
    // Without parts, the card reads the send log's last seven days now.
    explicit SendFlowCard(
        std::optional<std::vector<std::pair<QString, qint64>>> parts = std::nullopt,
        QWidget* parent = nullptr);

    SendFlowView* flow() const { return m_flow; }
    QLabel* number() const { return m_number; }
    QLabel* caption() const { return m_caption; }
    bool played() const { return m_played; }

    static QString captionFor(const std::optional<SendFlowView::Part>& part, qint64 total);

protected:
    void showEvent(QShowEvent* event) override;

private:
    SendFlowView* m_flow;
    QLabel* m_number;
    QLabel* m_caption;
    bool m_played = false;
};

} // namespace ombrel

#pragma once

#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;

namespace ombrel {

class GlassButton;
class OMGlassView;

// The dim shade of the tour, with a lit rounded hole around the control a step talks about.
// Every click on it runs onClick.
class ShadeView : public QWidget {
    Q_OBJECT
public:
    explicit ShadeView(QWidget* parent = nullptr);

    // In the view's own coordinates; an empty rectangle means no hole.
    QRectF hole() const { return m_hole; }
    void setHole(const QRectF& hole);
    std::function<void()> onClick;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QRectF m_hole;
};

// A guided tour over a window: step by step it dims the window, lights the control the step
// talks about and shows a card with the step counter, a heading, a short text and "Skip" and
// "Next" ("Done" on the last step). It knows nothing of its steps' contents. One runs at a time;
// its end callback runs exactly once, after the tour has faded out, however it ended.
//
// On X11 the tour lies inside the host window as its topmost child rather than as a window of
// its own, so the shade is drawn over the host without needing a compositing manager and
// follows every move and resize of the host by itself.
class Tour : public QWidget {
    Q_OBJECT
public:
    struct Step {
        QString title;
        QString words;
        // Asked at every placement; no view, or one not shown in the host, centres the card.
        std::function<QWidget*()> target;
    };

    static inline const QString seenKey = QStringLiteral("tourSeen");
    static constexpr qreal cardWidth = 304;
    static constexpr qreal wordsWidth = 268;

    // Ends a running tour, then shows the first step over the host.
    static void start(QWidget* host, std::vector<Step> steps, std::function<void()> onEnd);
    static Tour* current();
    static bool hasBeenSeen();
    static void setHasBeenSeen(bool seen);

    // The card's frame for a hole (an empty hole for none) inside a shade of `bounds`: below the
    // hole, else above it, else to its left, always 12 inside the shade. Bottom-left origin,
    // y up, as the placement rules are written.
    static QRectF cardFrame(const QRectF& hole, QSizeF bounds, QSizeF card);

    ~Tour() override;

    // The next step; after the last one the tour ends.
    void next();
    // Ends the tour (only once): fades out, then detaches and runs the end callback.
    void finish();

    int index() const { return m_index; }
    int stepCount() const { return int(m_steps.size()); }
    ShadeView* shade() const { return m_shade; }
    OMGlassView* card() const { return m_card; }
    QLabel* counter() const { return m_counter; }
    QLabel* heading() const { return m_heading; }
    QLabel* words() const { return m_words; }
    GlassButton* nextButton() const { return m_nextButton; }
    GlassButton* skipButton() const { return m_skipButton; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Tour(QWidget* host, std::vector<Step> steps);
    void place();
    void followHost();

    std::vector<Step> m_steps;
    int m_index = 0;
    QPointer<QWidget> m_host;
    ShadeView* m_shade;
    OMGlassView* m_card;
    QLabel* m_counter;
    QLabel* m_heading;
    QLabel* m_words;
    GlassButton* m_nextButton;
    GlassButton* m_skipButton;
    std::function<void()> m_onEnd;
    bool m_placedOnce = false;
};

} // namespace ombrel

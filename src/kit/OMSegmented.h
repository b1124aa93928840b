#pragma once

#include "kit/OM.h"

#include <QAbstractButton>
#include <QEasingCurve>
#include <QList>
#include <QRectF>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QVariantAnimation;

namespace ombrel {

// The kit's segmented control: text segments (optionally with a leading symbol) in a sunken
// rounded track, with a raised pill behind the chosen one that slides over with a slight
// overshoot.
class OMSegmented : public QWidget {
    Q_OBJECT
public:
    // One segment: draws its own title and symbol so the kit's fonts and colours hold.
    class Segment : public QAbstractButton {
    public:
        Segment(const QString& title, std::optional<QString> symbol, int tag, QWidget* parent);
        int tag() const { return m_tag; }
        const QString& baseTitle() const { return m_baseTitle; }
        // The title as painted: the trimmed title with two spaces on each side.
        QString shownTitle() const { return text(); }
        bool isChosen() const { return m_chosen; }
        void setChosen(bool chosen);
        QSize sizeHint() const override;
        QSize minimumSizeHint() const override { return sizeHint(); }

    protected:
        void paintEvent(QPaintEvent* event) override;

    private:
        QString m_baseTitle;
        std::optional<QString> m_symbol;
        int m_tag;
        bool m_chosen = false;
    };

    // `symbols`, when given, has one entry per title; an absent entry leaves that segment
    // text-only.
    explicit OMSegmented(const QStringList& titles,
        const std::optional<std::vector<std::optional<QString>>>& symbols = std::nullopt,
        int selected = 0, QWidget* parent = nullptr);
    ~OMSegmented() override;

    // Setting it directly neither moves the pill nor repaints: use select().
    int selected() const { return m_selected; }
    void setSelected(int index) { m_selected = index; }
    // Called after the user picks a segment (also the one already chosen).
    std::function<void(int)> onChange;

    const QList<Segment*>& buttons() const { return m_buttons; }

    // Chooses a segment: the pill slides over for 0.2 s when animated (at once under reduce
    // motion); onChange is not called.
    void select(int index, bool animated);
    // Where the pill is drawn now, and where it is heading.
    QRectF pillRect() const { return m_pill; }
    QRectF pillTarget() const { return m_pillTarget; }
    bool isPillMoving() const;

    // The pill's timing: a cubic Bezier through (0.2, 0.9) and (0.25, 1.1), overshooting.
    static QEasingCurve pillCurve();
    static QString paddedTitle(const QString& title);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void pick(int tag);
    void placePill(double duration);
    void followLayout();
    void paint();

    int m_selected;
    QList<Segment*> m_buttons;
    QRectF m_pill;
    QRectF m_pillTarget;
    QVariantAnimation* m_pillMove = nullptr;
    std::unique_ptr<OM::Observation> m_appearanceWatch;
};

} // namespace ombrel

#pragma once

#include <QWidget>

namespace ombrel {

class OMButton;
class OMLabel;
class OMTintedView;

// The centred block a list shows when it has nothing in it: a symbol badge, a heading, a
// message and optionally a button. Its texts are at most 300 px wide and wrap to the view's own
// width when it is narrower.
class OMEmptyState : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal maxWidth = 300;

    OMEmptyState(const QString& symbol, const QString& title, const QString& message,
        OMButton* action = nullptr, QWidget* parent = nullptr);

    OMLabel* heading() const { return m_heading; }
    OMLabel* body() const { return m_body; }
    OMTintedView* badge() const { return m_badge; }
    OMButton* action() const { return m_action; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    OMLabel* m_heading;
    OMLabel* m_body;
    OMTintedView* m_badge;
    OMButton* m_action;
};

} // namespace ombrel

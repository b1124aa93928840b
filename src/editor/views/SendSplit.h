#pragma once

#include <QWidget>

namespace ombrel {

class ChevronButton;
class GlowButton;
class KeyCap;

// The send control: the send button with the key cap "S" inside its right end, a thin divider
// and the chevron that picks another chat, all on one accent capsule with 10 px corners.
class SendSplit : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal radius = 10;

    SendSplit(GlowButton* send, ChevronButton* more, QWidget* parent = nullptr);

    KeyCap* keyCap() const { return m_keyCap; }
    GlowButton* sendButton() const { return m_send; }
    ChevronButton* moreButton() const { return m_more; }
    QWidget* divider() const { return m_divider; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void layOut();

    KeyCap* m_keyCap;
    GlowButton* m_send;
    ChevronButton* m_more;
    QWidget* m_divider;
};

} // namespace ombrel

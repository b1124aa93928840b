#pragma once

#include <QWidget>

namespace ombrel {

// A key-cap badge with one short text, such as the "S" inside the send button. Clicks pass
// through it to what lies beneath; an empty text hides it.
class KeyCap : public QWidget {
    Q_OBJECT
public:
    static constexpr int fixedHeight = 18;

    explicit KeyCap(const QString& text, bool onAccent = false, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    bool onAccent() const { return m_onAccent; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    const bool m_onAccent;
};

} // namespace ombrel

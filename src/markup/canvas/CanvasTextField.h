#pragma once

#include <QPlainTextEdit>

namespace ombrel {

// The text field laid over the picture for a box's note or a label's words. It has no frame of
// its own, wraps (notes) or stays on one line (labels), and reports Return and Escape instead
// of acting on them: Return finishes (Shift+Return breaks the line), Escape cancels.
class CanvasTextField : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit CanvasTextField(bool wraps, QWidget* parent = nullptr);

    QString text() const { return toPlainText(); }
    void setText(const QString& text);
    // Paints the field's ground; an invalid colour leaves it transparent.
    void setGround(const QColor& ground, double radius);
    void setInk(const QColor& ink);

signals:
    void returnPressed();
    void escapePressed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_ground;
    double m_radius = 0;
};

} // namespace ombrel

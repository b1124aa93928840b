#pragma once

#include "kit/GlassView.h"

#include <functional>

class QAbstractButton;

namespace ombrel {

// The small glass bar over a selected arrow or label: change its words, or delete it.
class CanvasDrawingBar : public GlassView {
    Q_OBJECT
public:
    explicit CanvasDrawingBar(QWidget* parent = nullptr);

    std::function<void()> onEditWords;
    std::function<void()> onDelete;

    QAbstractButton* pencil() const { return m_pencil; }
    QAbstractButton* trash() const { return m_trash; }

private:
    QAbstractButton* m_pencil;
    QAbstractButton* m_trash;
};

} // namespace ombrel

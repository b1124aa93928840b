#pragma once

#include <QScrollArea>

namespace ombrel {

// The scroll view of the notes area. Its preferred height is the one its rows ask for; on
// screen it is held at that height, while the docked inspector's own layout has the last word.
class NotesScroll final : public QScrollArea {
public:
    static constexpr int smallest = 46;

    using QScrollArea::QScrollArea;

    int preferred = smallest;
    QSize sizeHint() const override { return {QScrollArea::sizeHint().width(), preferred}; }
    QSize minimumSizeHint() const override { return {0, smallest}; }
};

} // namespace ombrel

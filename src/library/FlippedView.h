#pragma once

#include <QWidget>

namespace ombrel {

// A plain container whose content is laid out from the top-left corner, y growing downward;
// the document of the library's scrolling list. Every Qt widget already measures this way, so
// it adds nothing: the name keeps the layouts that use it readable.
class FlippedView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
};

} // namespace ombrel

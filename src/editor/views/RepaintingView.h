#pragma once

#include <QWidget>

#include <functional>

namespace ombrel {

// A plain view that says when the appearance changed between light and dark, after its own
// repaint, so an owner can restyle what it put inside (the comment cards use it).
class RepaintingView : public QWidget {
    Q_OBJECT
public:
    explicit RepaintingView(QWidget* parent = nullptr);

    std::function<void()> onAppearance;
};

} // namespace ombrel

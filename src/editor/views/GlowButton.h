#pragma once

#include "kit/OMButton.h"

namespace ombrel {

// The accent main-action button ("Send to Chat"): the kit's primary button, never narrower
// than 120 px.
class GlowButton : public OMButton {
    Q_OBJECT
public:
    static constexpr int leastWidth = 120;

    explicit GlowButton(const QString& title, std::function<void()> action = {},
        Size size = Size::large, QWidget* parent = nullptr);

    void retitle(const QString& title) { setTitle(title); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
};

} // namespace ombrel

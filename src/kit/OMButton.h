#pragma once

#include "kit/KitSurface.h"
#include "kit/OM.h"

#include <QAbstractButton>
#include <QFont>

#include <functional>

namespace ombrel {

// The push button of every kit-styled window: painted by the kit (no platform bezel) in one of
// four kinds and three sizes, with a hover colour, a small press and an optional leading symbol.
// It repaints from the colour tokens whenever its kind, hover, enabled state or appearance
// changes; a disabled button is drawn at 0.4 and takes no clicks.
class OMButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Kind { primary, secondary, quiet, danger };
    enum class Size { small, regular, large };

    // What a size decides, in device-independent px.
    struct Metrics {
        qreal height;
        qreal padding;
        qreal cornerRadius;
        qreal symbolSize;
        bool operator==(const Metrics&) const = default;
    };
    static Metrics metrics(Size size);
    // small: the system font 12 semibold; regular: OMType::button; large: OMType::buttonLarge.
    static QFont titleFont(Size size);

    // `action` runs on every click (as does the clicked() signal).
    explicit OMButton(const QString& title, Kind kind = Kind::primary, Size size = Size::regular,
        const QString& symbol = {}, std::function<void()> action = {}, QWidget* parent = nullptr);

    Kind kind() const { return m_kind; }
    void setKind(Kind kind);
    Size buttonSize() const { return m_size; }
    QString symbol() const { return m_symbol; }

    bool hovering() const { return m_hovering; }
    void setHovering(bool hovering);

    // Sets the title and repaints. Subclasses may add to it.
    virtual void setTitle(const QString& title);

    // The title and symbol colour for the kind and hover state.
    OMColor ink() const;
    // The background for the kind and hover state (a clear token when there is none).
    OMColor fill() const;
    // 1 when enabled, 0.4 when disabled.
    qreal paintedOpacity() const { return isEnabled() ? 1.0 : 0.4; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

    // The look at rest or under the pointer, for painting the cross-fade.
    KitSurface surface(bool hovering) const;
    OMColor inkFor(bool hovering) const;

private:
    void paint();

    Kind m_kind;
    Size m_size;
    QString m_symbol;
    bool m_hovering = false;
    kit::HoverMix* m_mix;
};

} // namespace ombrel

#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QMenu;
class QPainter;
class QWidget;

namespace ombrel {

class ActionButton;
class OMSegmented;
class ToolGroup;

// The colour button: the highlight colour's swatch with a small chevron, drawn when it paints so
// the ring and chevron follow the appearance.
class SwatchButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit SwatchButton(
        const QColor& color, std::function<void()> action, QWidget* parent = nullptr);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    QSize sizeHint() const override { return {30, 16}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
};

// The controls that set how marks and comments look: the border and paper menu, the comment
// font and size menus, the comment look, the highlight colour button and the screen colour
// picker. The settings belong to the markup model; these only read and set them and ask the
// editor to redraw.
class CommentLookControls {
public:
    struct Host {
        std::function<void()> styleChanged; // a border, font or size was chosen
        std::function<void()> noteLookChanged; // the comment look was chosen
        std::function<void(int paper)> paperChosen; // a sticky-note paper was chosen
        std::function<bool()> hasSelectedBox; // the shown canvas has a box selected
        std::function<void()> chooseColor; // the colour button was clicked
        std::function<void()> pickColor; // sample a colour anywhere on the screen
    };

    CommentLookControls(QWidget* home, Host host);

    ActionButton* paperButton();
    ActionButton* fontButton();
    ActionButton* sizeButton();
    OMSegmented* lookControl();
    ToolGroup* lookGroup();
    SwatchButton* colorButton();
    ActionButton* pickColorButton();

    // The menus as they would pop up now; the caller owns them.
    std::unique_ptr<QMenu> paperMenu();
    std::unique_ptr<QMenu> fontMenu();
    std::unique_ptr<QMenu> sizeMenu();
    // Pop the menus up just below their buttons.
    void choosePaper();
    void chooseFont();
    void chooseSize();

    // The colour button's picture: a ringed dot of the colour and a small chevron, 30 x 16,
    // drawn in the appearance of `appearanceOf` (the application's without one).
    static void paintSwatch(QPainter& painter, const QColor& color, const QWidget* appearanceOf);
    static QPixmap swatch(std::optional<QColor> color = std::nullopt, qreal devicePixelRatio = 2);
    // The point size a size name's menu item is drawn in: 6 x scale / 1.7 + 10.
    static qreal sizeMenuPointSize(const QString& name);

private:
    std::unique_ptr<QMenu> choices(const QStringList& names, const QString& current,
        const std::function<std::optional<QFont>(const QString&)>& font,
        const std::function<void(const QString&)>& apply);
    void popUp(std::unique_ptr<QMenu> menu, QWidget* under);
    void changed(const std::function<void()> Host::*what);

    QPointer<QWidget> m_home;
    Host m_host;
    QPointer<ActionButton> m_paper, m_font, m_size, m_pickColor;
    QPointer<OMSegmented> m_look;
    QPointer<ToolGroup> m_lookGroup;
    QPointer<SwatchButton> m_color;
};

} // namespace ombrel

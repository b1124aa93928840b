#pragma once

#include <QColor>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QColorDialog;
class QMenu;
class QWidget;

namespace ombrel {

class ActionButton;

// The backdrop button, lit while the backdrop is on, and its menu: no backdrop, the ready-made
// looks, or the user's own colour.
class BackdropControl {
public:
    static constexpr int off = -2;
    static constexpr int custom = -1;

    struct Host {
        std::function<void()> redisplayCanvases;
        std::function<void(const QString& text)> tell;
    };

    BackdropControl(QWidget* home, Host host);
    ~BackdropControl();

    ActionButton* backdropButton();
    // The menu as it would pop up now, each item tagged (off, custom or the look's index) in
    // its data; the caller owns it.
    std::unique_ptr<QMenu> backdropMenu();
    // Pops the menu up just below the button.
    void toggleBackdrop();
    // Brings the button's lit state and tooltip in line with the settings.
    void refreshBackdropButton();
    // A menu choice by tag: off, custom (opens the colour panel) or a look.
    void backdropChosen(int tag);
    // A colour picked in the colour panel.
    void customBackdropColour(const QColor& color);

    QColorDialog* colourPanel() const;

private:
    QPointer<QWidget> m_home;
    Host m_host;
    QPointer<ActionButton> m_button;
    QPointer<QColorDialog> m_panel;
};

} // namespace ombrel

/*
 * Lets a person switch the backdrop and pick its look through a button, a popup menu and a colour
 * panel. The choice itself lives in the shared Backdrop settings, not here: a choice writes them
 * first, then the button is refreshed from them and the host is asked to redraw its canvases. The
 * menu is built anew from the same settings each time it opens.
 */
#include "editor/BackdropControl.h"

#include "kit/ActionButton.h"
#include "kit/MenuAction.h"
#include "markup/Backdrop.h"

#include <QColorDialog>
#include <QMenu>

namespace ombrel {

BackdropControl::BackdropControl(QWidget* home, Host host)
    : m_home(home)
    , m_host(std::move(host))
{
}

BackdropControl::~BackdropControl()
{
    // The panel is made without a parent, so it has to be deleted here; its colour signal also
    // calls back into this object. Deleting null is harmless if it was never opened.
    delete m_panel.data();
}

ActionButton* BackdropControl::backdropButton()
{
    if (!m_button) {
        m_button = new ActionButton(
            QStringLiteral("photo.artframe"), QStringLiteral("Backdrop"),
            [this] { toggleBackdrop(); }, m_home);
    }
    return m_button;
}

void BackdropControl::refreshBackdropButton()
{
    const bool on = Backdrop::isOn();
    backdropButton()->setLit(on);
    const QString tip = on
        ? QStringLiteral("Backdrop is on (") + Backdrop::lookName()
            + QStringLiteral("): copies, shares and saves put your picture on it, with a shadow. "
                             "Click to change the colour or turn it off.")
        : QStringLiteral("Backdrop: put your picture on a colour or gradient with rounded "
                         "corners and a shadow, ready to share. Click to choose one.");
    backdropButton()->setToolTip(tip);
    backdropButton()->setAccessibleName(tip);
}

std::unique_ptr<QMenu> BackdropControl::backdropMenu()
{
    auto menu = std::make_unique<QMenu>();
    const bool on = Backdrop::isOn();
    const int look = Backdrop::lookIndex();
    const auto add = [&](const QString& title, int tag, const QIcon& icon, bool ticked) {
        QAction* item = icon.isNull() ? menu->addAction(title) : menu->addAction(icon, title);
        item->setData(tag);
        item->setCheckable(true);
        item->setChecked(ticked);
        MenuAction::attach(item, [this, tag] { backdropChosen(tag); });
    };
    // At most one row is ticked. With the backdrop on and look index 2 it is the third look, with
    // a negative index the custom row, and with the backdrop off this one, whatever look is
    // stored.
    add(QStringLiteral("No Backdrop"), off, {}, !on);
    menu->addSeparator();
    for (size_t i = 0; i < Backdrop::looks().size(); ++i) {
        const Backdrop::Look& entry = Backdrop::looks()[i];
        add(entry.name, int(i), QIcon(Backdrop::swatch(entry.colors)), on && look == int(i));
    }
    menu->addSeparator();
    add(QStringLiteral("Custom Colour…"), custom,
        QIcon(Backdrop::swatch({Backdrop::customColor()})), on && look < 0);
    return menu;
}

QColorDialog* BackdropControl::colourPanel() const
{
    // Null until the custom row has been chosen for the first time.
    return m_panel.data();
}

void BackdropControl::toggleBackdrop()
{
    // popup() returns while the menu is still open, so ownership is released here and the menu
    // deletes itself on closing; a unique_ptr would destroy it at the end of this function.
    QMenu* menu = backdropMenu().release();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QWidget* button = backdropButton();
    menu->popup(button->mapToGlobal(QPoint(0, button->height() + 4)));
}

void BackdropControl::backdropChosen(int tag)
{
    if (tag == off) {
        Backdrop::setOn(false);
    } else if (tag == custom) {
        // Made once and reused. It has no OK or Cancel because each colour change applies at once
        // through the signal below.
        if (!m_panel) {
            m_panel = new QColorDialog();
            m_panel->setOption(QColorDialog::NoButtons);
            m_panel->setWindowTitle(QStringLiteral("Backdrop Colour"));
            m_panel->setWindowFlag(Qt::WindowStaysOnTopHint);
            QObject::connect(m_panel, &QColorDialog::currentColorChanged, m_panel,
                [this](const QColor& color) { customBackdropColour(color); });
        }
        {
            // Loading the stored colour would otherwise emit currentColorChanged and run
            // customBackdropColour as if a person had picked it.
            const QSignalBlocker quiet(m_panel);
            m_panel->setCurrentColor(Backdrop::customColor());
        }
        m_panel->show();
        m_panel->raise();
        Backdrop::setOn(true);
        Backdrop::setLookIndex(custom);
    } else {
        // Any other tag is stored as a look index without a range check, so callers must pass one
        // taken from the menu.
        Backdrop::setOn(true);
        Backdrop::setLookIndex(tag);
    }
    // Comes after the settings are written, since both the button and the message below read them
    // back.
    refreshBackdropButton();
    if (m_host.redisplayCanvases)
        m_host.redisplayCanvases();
    if (m_host.tell) {
        m_host.tell(Backdrop::isOn() ? QStringLiteral("Backdrop on: ") + Backdrop::lookName()
                    + QStringLiteral(", with room around it and a shadow.")
                                     : QStringLiteral("Backdrop off."));
    }
}

void BackdropControl::customBackdropColour(const QColor& color)
{
    // Runs for each change in the open panel, so it redraws but does not call `tell`. Picking a
    // colour also turns the backdrop back on if it was switched off while the panel stayed open.
    Backdrop::setCustomColor(color);
    Backdrop::setLookIndex(custom);
    Backdrop::setOn(true);
    refreshBackdropButton();
    if (m_host.redisplayCanvases)
        m_host.redisplayCanvases();
}

} // namespace ombrel

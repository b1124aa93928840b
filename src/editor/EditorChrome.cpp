/*
 * Hands every control group the same home widget and moves that group's own part of the host into
 * it.
 */
#include "editor/EditorChrome.h"

namespace ombrel {

EditorChrome::EditorChrome(QWidget* home, Host host)
    : tools(home, std::move(host.tools))
    , zoom(home, std::move(host.zoom))
    , pageCommands(home, std::move(host.pageCommands))
    , actions(home, std::move(host.actions))
    , look(home, std::move(host.look))
    , backdrop(home, std::move(host.backdrop))
{
}

} // namespace ombrel

#pragma once

namespace ombrel {

class FloatingPanel;

// The full-screen window that shows the captured screen under the editor panel.
//
// A closed editor's picture window is kept, hidden and emptied, for the next capture's editor.
// A window shown for the first time costs more than its drawing: the native window, and the
// screen-sized memory behind it that the program draws into and the display reads from, both
// new; memory touched for the first time costs tens of milliseconds a screen on a busy or
// virtual machine, several times what the picture's drawing costs. A window shown again
// draws into memory already in use.
namespace PictureWindow {

// A hidden picture window for a new editor, the one kept if there is one, without any
// editor's callbacks, layout or children.
FloatingPanel* make();

// Takes back the picture window of an editor that goes: hidden, emptied and kept for the next
// editor (in place of one kept before). Its owner has already taken out what it wants to keep.
void keep(FloatingPanel* window);

// The window kept for the next editor, if any (for tests).
const FloatingPanel* kept();

} // namespace PictureWindow

} // namespace ombrel

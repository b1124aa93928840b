#pragma once

#include "editor/ActionButtons.h"
#include "editor/BackdropControl.h"
#include "editor/CommentLookControls.h"
#include "editor/PageCommandButtons.h"
#include "editor/ToolChoice.h"
#include "editor/ZoomControl.h"

class QWidget;

namespace ombrel {

// The editor's toolbar and inspector controls, in groups by what they do. Each group makes its
// controls on first use, in `home` (the editor window), and reaches the editor only through its
// own record of calls. Setting a control's value from code never runs its action.
class EditorChrome {
public:
    struct Host {
        ToolChoice::Host tools;
        ZoomControl::Host zoom;
        PageCommandButtons::Actions pageCommands;
        ActionButtons::Actions actions;
        CommentLookControls::Host look;
        BackdropControl::Host backdrop;
    };

    EditorChrome(QWidget* home, Host host);

    ToolChoice tools;
    ZoomControl zoom;
    PageCommandButtons pageCommands;
    ActionButtons actions;
    CommentLookControls look;
    BackdropControl backdrop;
};

} // namespace ombrel

#pragma once

#include "markup/canvas/CanvasModel.h"

#include <QPointer>
#include <QString>

#include <array>
#include <functional>

class QWidget;

namespace ombrel {

class CanvasView;
class ToolStrip;

// The tool strip of the six canvas tools and what choosing one does to the shown page.
class ToolChoice {
public:
    struct Tool {
        QString name;
        QString symbol;
        QString tip;
        CanvasModel::Tool tool;
    };
    // In strip order.
    static const std::array<Tool, 6>& tools();
    // The strip segment of a canvas tool.
    static int segment(CanvasModel::Tool tool);

    struct Host {
        std::function<CanvasView*()> canvas; // the shown page's canvas
        std::function<void()> showHint; // the status line back to the tool's hint
    };

    ToolChoice(QWidget* home, Host host);

    // Made on first use; picking a tool runs modeChanged().
    ToolStrip* modeControl();
    // Applies the strip's chosen tool to the shown page: a label being typed is finished first,
    // then the status line shows the tool's hint.
    void modeChanged();
    // Shows a tool as chosen without choosing it (a page shown, a crop made).
    void showTool(CanvasModel::Tool tool);

private:
    QPointer<QWidget> m_home;
    Host m_host;
    QPointer<ToolStrip> m_strip;
};

} // namespace ombrel

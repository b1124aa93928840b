/*
 * Ties the positions of the tool strip to the canvas's tools through one fixed table. The strip is
 * built from that table, a pick runs modeChanged(), which looks the chosen position up in it and
 * sets the canvas's tool, and showTool() goes the other way, from tool to position. The canvas is
 * asked for at each pick, so the choice reaches the page shown at that moment.
 */
#include "editor/ToolChoice.h"

#include "editor/views/ToolStrip.h"
#include "markup/canvas/CanvasView.h"

#include <QtGlobal>

namespace ombrel {

const std::array<ToolChoice::Tool, 6>& ToolChoice::tools()
{
    // The order matters: segment() and modeChanged() both use a tool's index as its strip
    // position, and the digits in the tips follow it. Moving a row means renumbering the tips.
    static const std::array<Tool, 6> table {{
        {QStringLiteral("Mark"), QStringLiteral("rectangle.dashed"),
            QStringLiteral("Drag to draw a numbered box (1)"), CanvasModel::Tool::mark},
        {QStringLiteral("Select"), QStringLiteral("cursorarrow.rays"),
            QStringLiteral("Point at a button, image or text, and click to select it (2)"),
            CanvasModel::Tool::select},
        {QStringLiteral("Blur"), QStringLiteral("drop"),
            QStringLiteral("Drag to blur something private (3)"), CanvasModel::Tool::hide},
        {QStringLiteral("Crop"), QStringLiteral("crop"),
            QStringLiteral("Drag around the section to keep (4)"), CanvasModel::Tool::crop},
        {QStringLiteral("Arrow"), QStringLiteral("arrow.up.right"),
            QStringLiteral("Drag to draw an arrow pointing at something (5)"),
            CanvasModel::Tool::arrow},
        {QStringLiteral("Text"), QStringLiteral("textformat"),
            QStringLiteral("Click where you want a label, then type (6)"), CanvasModel::Tool::text},
    }};
    return table;
}

int ToolChoice::segment(CanvasModel::Tool tool)
{
    for (size_t i = 0; i < tools().size(); ++i) {
        if (tools()[i].tool == tool)
            return int(i);
    }
    // A tool that is not in the table shows as the first segment, Mark.
    return 0;
}

ToolChoice::ToolChoice(QWidget* home, Host host)
    : m_home(home)
    , m_host(std::move(host))
{
}

ToolStrip* ToolChoice::modeControl()
{
    if (m_strip)
        return m_strip;
    QStringList names, symbols, tips;
    for (const Tool& tool : tools()) {
        names << tool.name;
        symbols << tool.symbol;
        tips << tool.tip;
    }
    m_strip = new ToolStrip(names, symbols, tips, m_home);
    m_strip->onChange = [this] { modeChanged(); };
    return m_strip;
}

void ToolChoice::modeChanged()
{
    CanvasView* canvas = m_host.canvas ? m_host.canvas() : nullptr;
    // A label being typed is finished while the old tool is still set, before setTool() changes
    // it.
    if (canvas)
        canvas->finishLabel();
    // A negative segment, as for no selection, counts as 0 and so chooses Mark.
    const int chosen = std::max(0, modeControl()->selectedSegment());
    // The strip has exactly the six tools of the table.
    Q_ASSERT(chosen < int(tools().size()));
    // Q_ASSERT is gone from release builds, so the index is also held to the last row here: a
    // segment of 7 would give 5, Text.
    if (canvas)
        canvas->setTool(tools()[size_t(std::min(chosen, int(tools().size()) - 1))].tool);
    if (m_host.showHint)
        m_host.showHint();
}

void ToolChoice::showTool(CanvasModel::Tool tool)
{
    modeControl()->setSelectedSegment(segment(tool));
}

} // namespace ombrel

#pragma once

namespace ombrel {

// The popover that asks what to capture. Not available yet: it never shows.
class CapturePicker {
public:
    CapturePicker() = default;
    // Closes the picker.
    void orderOut() { m_visible = false; }
    bool isVisible() const { return m_visible; }

private:
    bool m_visible = false;
};

} // namespace ombrel

#include "app/CaptureEditor.h"

#include "editor/EditorWindowController.h"

namespace ombrel {

namespace {

class StandardEditor final : public CaptureEditor {
public:
    StandardEditor(const QImage& image, QScreen* screen, CaptureStyle style, const QRect& beside,
        const std::optional<AccessibilityReader::Source>& source)
        : m_editor(image, screen, style, beside, source)
    {
        m_editor.onClose = [this] {
            if (onClose)
                onClose();
        };
        m_editor.onWantsAnotherCapture = [this] {
            if (onWantsAnotherCapture)
                onWantsAnotherCapture();
        };
    }

    void present() override { m_editor.present(); }
    void receiveCapture(
        const QImage& image, const std::optional<AccessibilityReader::Source>& source) override
    {
        m_editor.receiveCapture(image, source);
    }
    bool stepOutForNextScreen() override { return m_editor.stepOutForNextScreen(); }
    void showMeAround() override { m_editor.showMeAround(); }
    void settingChanged(const QString& key) override { m_editor.settingChanged(key); }
    void setFlyFrom(const QRectF& frame) override { m_editor.flyFrom = frame; }
    QWidget* window() const override { return m_editor.window(); }
    void handBackToPrompts() override { m_editor.handBackToPrompts(); }

private:
    EditorWindowController m_editor;
};

} // namespace

std::unique_ptr<CaptureEditor> CaptureEditor::make(const QImage& image, QScreen* screen,
    CaptureStyle style, const QRect& beside,
    const std::optional<AccessibilityReader::Source>& source)
{
    return std::make_unique<StandardEditor>(image, screen, style, beside, source);
}

} // namespace ombrel

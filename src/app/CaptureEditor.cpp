/*
 * Puts the real editor window behind the CaptureEditor interface. StandardEditor owns an
 * EditorWindowController, passes each call on to it and routes the controller's hooks back to the
 * ones set on the interface. make() and makeReady() differ only in the constructor they pick: with
 * a picture, or built ahead without one.
 */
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
        forwardHooks();
    }

    // The editor without a picture: the hooks are connected before warmUp(), and the picture,
    // screen and source come later through begin().
    explicit StandardEditor(CaptureStyle style)
        : m_editor(style)
    {
        forwardHooks();
        m_editor.warmUp();
    }

    void begin(const QImage& image, QScreen* screen, const QRect& beside,
        const std::optional<AccessibilityReader::Source>& source) override
    {
        m_editor.begin(image, screen, beside, source);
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
    void handBackToPrompts() override { m_editor.handBackToPrompts(); }
    void restoreMarks(const MarkStore::Saved& saved, const QString& picture) override
    {
        m_editor.restoreMarks(saved, picture);
    }
    QWidget* window() const override { return m_editor.window(); }

private:
    // Each of the editor's hooks runs the one the delegate set here, at the time it runs.
    void forwardHooks()
    {
        // The pointer to member names the hook, not its present value, so hooks set or replaced
        // after construction are still found. An unset hook is skipped. Keep the call as the last
        // step: onClose is where the delegate drops this editor.
        auto forward = [this](std::function<void()> CaptureEditor::*hook) {
            return [this, hook] {
                if (this->*hook)
                    (this->*hook)();
            };
        };
        m_editor.onClose = forward(&CaptureEditor::onClose);
        m_editor.onWantsAnotherCapture = forward(&CaptureEditor::onWantsAnotherCapture);
        m_editor.onPaste = forward(&CaptureEditor::onPaste);
        m_editor.onChooseFiles = forward(&CaptureEditor::onChooseFiles);
        m_editor.onAddFromPhone = forward(&CaptureEditor::onAddFromPhone);
    }

    // Destroyed before the hooks, which live in the base class, so a hook that fires while the
    // controller is torn down still finds them alive.
    EditorWindowController m_editor;
};

} // namespace

std::unique_ptr<CaptureEditor> CaptureEditor::make(const QImage& image, QScreen* screen,
    CaptureStyle style, const QRect& beside,
    const std::optional<AccessibilityReader::Source>& source)
{
    return std::make_unique<StandardEditor>(image, screen, style, beside, source);
}

std::unique_ptr<CaptureEditor> CaptureEditor::makeReady(CaptureStyle style)
{
    return std::make_unique<StandardEditor>(style);
}

} // namespace ombrel

#pragma once

#include "library/MarkStore.h"
#include "reading/AccessibilityReader.h"
#include "settings/CaptureStyle.h"

#include <QImage>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QScreen;
class QWidget;

namespace ombrel {

// What the capture path asks of the open editor. The application's editor stands behind it;
// tests put a fake there.
class CaptureEditor {
public:
    virtual ~CaptureEditor() = default;

    virtual void present() = 0;
    virtual void receiveCapture(
        const QImage& image, const std::optional<AccessibilityReader::Source>& source)
        = 0;
    virtual bool stepOutForNextScreen() = 0;
    virtual void showMeAround() = 0;
    virtual void settingChanged(const QString& key) = 0;
    virtual void setFlyFrom(const QRectF& frame) = 0;
    // The picture goes back to the sibling prompts app instead of into a chat.
    virtual void handBackToPrompts() { }
    // Puts a library picture's stored marks back on the page just added for it.
    virtual void restoreMarks(const MarkStore::Saved&, const QString&) { }
    virtual QWidget* window() const = 0;
    // Gives an editor made ready ahead (`makeReady`) its first picture and places it on the
    // capture's screen, beside the floating buttons' frame; it shows once presented.
    virtual void begin(const QImage& image, QScreen* screen, const QRect& beside,
        const std::optional<AccessibilityReader::Source>& source)
        = 0;

    // Set by the delegate: the editor closed (the delegate then drops it), the editor wants
    // another screen added, a picture pasted, files chosen, or pictures from a phone.
    std::function<void()> onClose;
    std::function<void()> onWantsAnotherCapture;
    std::function<void()> onPaste;
    std::function<void()> onChooseFiles;
    std::function<void()> onAddFromPhone;

    // Makes the application's editor for a new picture.
    static std::unique_ptr<CaptureEditor> make(const QImage& image, QScreen* screen,
        CaptureStyle style, const QRect& beside,
        const std::optional<AccessibilityReader::Source>& source);
    // Makes the application's editor ahead of any picture, in the given style: built, hidden,
    // holding no page, waiting for `begin`.
    static std::unique_ptr<CaptureEditor> makeReady(CaptureStyle style);
};

} // namespace ombrel

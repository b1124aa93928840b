#pragma once

#include "app/CaptureStyle.h"
#include "markup/MarkStore.h"
#include "reading/AccessibilityReader.h"

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QUrl>

#include <functional>
#include <optional>

class QLabel;
class QScreen;
class QWidget;

namespace ombrel {

// The markup editor for one set of pages. Not available yet: this stand-in only shows the
// newest picture in a plain window and counts the pages.
class EditorWindowController {
public:
    EditorWindowController(const QImage& image, QScreen* screen, CaptureStyle style,
        const QRect& beside, const std::optional<AccessibilityReader::Source>& source);
    ~EditorWindowController();

    void present();
    void receiveCapture(
        const QImage& image, const std::optional<AccessibilityReader::Source>& source);
    bool stepOutForNextScreen() { return false; }
    void handBackToPrompts() { }
    void showMeAround() { }
    void settingChanged(const QString& key) { Q_UNUSED(key) }
    void restoreMarks(const MarkStore::Saved& saved, const QUrl& picture)
    {
        Q_UNUSED(saved)
        Q_UNUSED(picture)
    }

    std::function<void()> onClose;
    std::function<void()> onWantsAnotherCapture;
    std::function<void()> onPaste;
    std::function<void()> onChooseFiles;
    std::function<void()> onAddFromPhone;
    std::optional<QRectF> flyFrom;

    QWidget* window() const;
    int pageCount() const { return m_pages; }

private:
    void showPicture(const QImage& image);

    QPointer<QWidget> m_window;
    QLabel* m_label = nullptr;
    QPointer<QScreen> m_screen;
    int m_pages = 1;
};

} // namespace ombrel

#pragma once

#include <QDir>
#include <QIcon>
#include <QImage>
#include <QString>

class QLabel;
class QWidget;

namespace ombrel {

class OMAppHeader;

// The application's logo pictures and the views that show them.
namespace AppLogo {

// The 128 px logo: the application resource ":/capture-128.png", else
// "Resources/capture-128.png" under the working folder, else the application's window icon,
// else an empty image. Found once per run.
const QImage& image();
// The 1024 px logo from the same places ("capture-1024.png"), else image(). Found once.
const QImage& large();
// The lookup behind both, for a file name and a working folder; nothing when neither place
// holds a readable picture.
QImage find(const QString& fileName, const QDir& workingFolder);

// The logo as an icon (windows, the tray): image(), scaled down smoothly for small sizes; the
// large picture is left out, so making the icon reads only the small file.
QIcon icon();

// The logo beside the product name "Ombrel Capture" at `size`; the header and its icon carry
// the name as their tooltip.
OMAppHeader* header(qreal size = 20, QWidget* parent = nullptr);

} // namespace AppLogo

// The application icon at `size` x `size`, scaled to fit, with the tooltip "Ombrel Capture";
// not an accessibility element.
QLabel* appIconView(qreal size = 40, QWidget* parent = nullptr);

} // namespace ombrel

#pragma once

#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace ombrel {

// A step-by-step document from library pictures: one landscape A4 page per picture, headed
// "Step i of n", written into the library.
class StepsPDF {
public:
    static inline const QString creator = QStringLiteral("Ombrel Capture");
    static inline const QString failureTitle = QStringLiteral("Couldn't make the document");
    static inline const QString failureMessage
        = QStringLiteral("There were no pictures to put in it.");

    // Builds the document from the pictures among `paths` and opens it with the default
    // application, or tells the user it could not.
    static void make(const QStringList& paths);
    // The building step of `make`: the path of the written document, or none.
    static std::optional<QString> makeDocument(const QStringList& paths);

    // Writes the pictures with `title` to `destination`; true when the file exists afterwards.
    static bool write(
        const std::vector<QImage>& pictures, const QString& title, const QString& destination);

    // Page layout, in points with the origin at the top left of the page.
    static QSizeF pageSize();
    static QString heading(int step, int count, const QString& title);
    // Where a picture of `pixels` is drawn: fitted into the picture area, centred across and
    // hanging from the area's top.
    static QRectF pictureRect(const QSize& pixels);
};

} // namespace ombrel

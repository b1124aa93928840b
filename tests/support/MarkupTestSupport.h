#pragma once

#include "markup/Markup.h"

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>

namespace ombrel::test {

// A picture of one colour, in the format captures have.
inline QImage filledPicture(int width, int height, QColor fill = Qt::white)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(fill);
    return image;
}

// A highlight box (or, with `hides`, a hidden area) with a note.
inline Markup::Box markBox(QRectF rect, bool hides = false, QString note = {})
{
    Markup::Box b;
    b.rect = rect;
    b.hides = hides;
    b.note = note;
    return b;
}

} // namespace ombrel::test

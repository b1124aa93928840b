// Draws the logo at the sizes of the hicolor icon theme, for the package.
// Usage: render-icons <logo.svg> <folder> <size>...
// Writes <folder>/<size>x<size>/apps/ombrel-capture.png for each size.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char** argv)
{
    // Nothing is shown: the platform only has to paint into memory.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const QStringList arguments = QGuiApplication::arguments();
    if (arguments.size() < 4) {
        std::fprintf(stderr, "usage: render-icons <logo.svg> <folder> <size>...\n");
        return 2;
    }
    QSvgRenderer logo(arguments[1]);
    if (!logo.isValid()) {
        std::fprintf(stderr, "render-icons: cannot read %s\n", qPrintable(arguments[1]));
        return 1;
    }
    for (const QString& argument : arguments.mid(3)) {
        bool ok = false;
        const int size = argument.toInt(&ok);
        if (!ok || size < 8 || size > 1024) {
            std::fprintf(stderr, "render-icons: %s is no icon size\n", qPrintable(argument));
            return 2;
        }
        QImage icon(size, size, QImage::Format_ARGB32_Premultiplied);
        icon.fill(Qt::transparent);
        QPainter painter(&icon);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        logo.render(&painter, QRectF(0, 0, size, size));
        painter.end();
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(arguments[2]).arg(size);
        if (!QDir().mkpath(folder)
            || !icon.save(folder + QStringLiteral("/ombrel-capture.png"), "PNG")) {
            std::fprintf(stderr, "render-icons: cannot write in %s\n", qPrintable(folder));
            return 1;
        }
    }
    return 0;
}

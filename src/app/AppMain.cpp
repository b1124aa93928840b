#include "app/AppMain.h"

#include <QApplication>

namespace ombrel {

int runApplication(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Ombrel"));
    QApplication::setApplicationName(QStringLiteral("Ombrel Capture"));
    QApplication::setApplicationDisplayName(QStringLiteral("Ombrel Capture"));
    QApplication::setDesktopFileName(QStringLiteral("ombrel-capture"));
    QApplication::setQuitOnLastWindowClosed(false);
    return app.exec();
}

} // namespace ombrel

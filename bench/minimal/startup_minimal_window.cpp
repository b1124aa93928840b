// The yardstick of the start-up benchmark: the least Qt Widgets program that shows one window.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Minimal"));
    window.resize(240, 120);
    window.show();
    return app.exec();
}

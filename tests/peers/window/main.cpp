// A stand-in for another program on the test's desktop: a window with a "Save" button and a
// text field, or, with --address, a page-like window whose address field holds a link. Once the
// window is on screen it prints one JSON line on stdout with the global frames (top-left
// origin) of the window and its controls, then runs until it is ended.
//
//   peer-window [--class NAME] [--address LINK] [--at X,Y]
//
// --class sets the window's WM_CLASS, so a test can make the window pass for a browser.

#include <QApplication>
#include <QCommandLineParser>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleFactory>
#include <QTextStream>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

namespace {

QJsonArray frameOf(const QWidget* widget)
{
    const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
    return {origin.x(), origin.y(), widget->width(), widget->height()};
}

} // namespace

int main(int argc, char** argv)
{
    // WM_CLASS comes from the resource name; it must be set before the application starts.
    for (int i = 1; i + 1 < argc; ++i) {
        if (QByteArray(argv[i]) == "--class")
            qputenv("RESOURCE_NAME", argv[i + 1]);
    }
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    QCommandLineParser parser;
    parser.addOption({QStringLiteral("class"), QStringLiteral("WM_CLASS"), QStringLiteral("name")});
    parser.addOption(
        {QStringLiteral("address"), QStringLiteral("Address field"), QStringLiteral("link")});
    parser.addOption(
        {QStringLiteral("at"), QStringLiteral("Window position"), QStringLiteral("x,y")});
    parser.process(app);
    if (parser.isSet(QStringLiteral("class")))
        QApplication::setApplicationName(parser.value(QStringLiteral("class")));

    QWidget window;
    window.setWindowTitle(QStringLiteral("Peer"));
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, Qt::white);
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(24);

    QLineEdit* address = nullptr;
    if (parser.isSet(QStringLiteral("address"))) {
        address = new QLineEdit(parser.value(QStringLiteral("address")));
        address->setAccessibleName(QStringLiteral("Address and search bar"));
        address->setMinimumWidth(420);
        column->addWidget(address);
    }

    auto* row = new QHBoxLayout;
    row->setSpacing(24);
    auto* save = new QPushButton(QStringLiteral("Save"));
    save->setMinimumSize(120, 40);
    auto* field = new QLineEdit;
    field->setPlaceholderText(QStringLiteral("Name"));
    field->setAccessibleName(QStringLiteral("Name"));
    field->setMinimumWidth(200);
    row->addWidget(save);
    row->addWidget(field);
    row->addStretch();
    column->addLayout(row);

    auto* page = new QLabel(QStringLiteral("Welcome to the test page"));
    column->addWidget(page);
    column->addStretch();

    window.resize(560, address ? 320 : 260);
    if (parser.isSet(QStringLiteral("at"))) {
        const QStringList at = parser.value(QStringLiteral("at")).split(QLatin1Char(','));
        if (at.size() == 2)
            window.move(at[0].toInt(), at[1].toInt());
    }
    // The keyboard starts in a field, as in a form, so the button shows its plain outline.
    (address ? address : field)->setFocus();
    window.show();

    // Reported once the window is on screen and has been painted.
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, &window, [&] {
        if (!window.windowHandle() || !window.windowHandle()->isExposed())
            return;
        poll.stop();
        QTimer::singleShot(150, &window, [&] {
            QJsonObject frames;
            frames[QStringLiteral("pid")] = qint64(QCoreApplication::applicationPid());
            frames[QStringLiteral("window")] = frameOf(&window);
            frames[QStringLiteral("save")] = frameOf(save);
            frames[QStringLiteral("field")] = frameOf(field);
            frames[QStringLiteral("label")] = frameOf(page);
            if (address)
                frames[QStringLiteral("address")] = frameOf(address);
            QTextStream(stdout) << QJsonDocument(frames).toJson(QJsonDocument::Compact) << Qt::endl;
        });
    });
    poll.start();
    return app.exec();
}

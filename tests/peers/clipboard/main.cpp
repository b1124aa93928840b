// A stand-in for another program that copies or pastes: it owns the desktop's clipboard with a
// file's bytes under one type, or reads what the clipboard holds under one type.
//
//   peer-clipboard put FILE TYPE    puts FILE's bytes on the clipboard as TYPE, prints "ready"
//                                   and keeps the clipboard until it is ended
//   peer-clipboard get TYPE FILE    writes the clipboard's TYPE data into FILE and ends; exit
//                                   code 1 when the clipboard holds none

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMimeData>
#include <QTextStream>
#include <QTimer>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() != 4)
        return 2;
    const QString mode = arguments[1];
    if (mode == QLatin1String("put")) {
        QFile file(arguments[2]);
        if (!file.open(QIODevice::ReadOnly))
            return 2;
        auto* data = new QMimeData;
        data->setData(arguments[3], file.readAll());
        QApplication::clipboard()->setMimeData(data);
        QTimer::singleShot(0, [] { QTextStream(stdout) << "ready" << Qt::endl; });
        return app.exec();
    }
    if (mode == QLatin1String("get")) {
        int code = 1;
        QTimer::singleShot(0, [&] {
            const QMimeData* data = QApplication::clipboard()->mimeData();
            if (data && data->hasFormat(arguments[2])) {
                QFile out(arguments[3]);
                if (out.open(QIODevice::WriteOnly) && out.write(data->data(arguments[2])) >= 0)
                    code = 0;
            }
            QApplication::quit();
        });
        app.exec();
        return code;
    }
    return 2;
}

// A stand-in chat application on the test's desktop: a multi-line message box that takes pasted
// pictures and sends with Return, a "Search" field, a password field and a terminal-like pane,
// with a list of what the chat received. It speaks with the test through lines:
//
//   stdout (JSON, one object a line):
//     {"event":"ready","pid":N,"window":ID,"frame":[x,y,w,h]}   once the window is on screen
//     {"event":"pasted","kind":"image","width":W,"height":H}    a picture landed in the box
//     {"event":"pasted","kind":"text","text":"..."}             text landed in the box
//     {"event":"pasted","kind":"files","files":["/path",...]}  files (not pictures) landed
//     {"event":"pasted","kind":"elsewhere"}                     something landed elsewhere
//     {"event":"sent","pictures":N,"text":"..."}                Return in the message box
//     {"event":"return","field":"search"}                       Return anywhere else
//     {"event":"focused","field":"message"}                     after a focus command
//     {"event":"swallowed"}                                     a paste it did not take (below)
//   stdin:  "focus message|search|password|terminal"
//           "after-paste FIELD"   after the next picture lands, the focus moves to FIELD
//           "text"                answers {"event":"text","message":"..."}: what was typed
//                                 into the message box
//
//   peer-chat [--title TITLE] [--class NAME] [--no-reading] [--swallow-paste quit|hide]
//     --class         the window's class and the program's name, as another program's
//     --no-reading    stays off the accessibility bus, as programs that cannot be read
//     --swallow-paste a picture pasted into the box never lands: the program quits at once,
//                     or its window closes

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCommandLineParser>
#include <QHBoxLayout>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QSocketNotifier>
#include <QStyleFactory>
#include <QTextEdit>
#include <QTextStream>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <unistd.h>

#include <utility>

namespace {

void say(const QJsonObject& line)
{
    QTextStream(stdout) << QJsonDocument(line).toJson(QJsonDocument::Compact) << Qt::endl;
}

// The message box: pictures pasted into it are kept as attachments shown inline, and Return
// sends what it holds.
class MessageBox final : public QTextEdit {
public:
    std::function<void(const QString& text, int pictures)> onSend;
    // Runs once after the next picture landed; then cleared.
    std::function<void()> afterPaste;
    // "quit" or "hide": what a picture pasted into the box does instead of landing.
    QString swallow;
    int pictures = 0;

protected:
    bool canInsertFromMimeData(const QMimeData* source) const override
    {
        return source->hasImage() || QTextEdit::canInsertFromMimeData(source);
    }

    void insertFromMimeData(const QMimeData* source) override
    {
        if (source->hasImage() && !swallow.isEmpty()) {
            say({{"event", "swallowed"}});
            if (swallow == QLatin1String("quit"))
                ::_exit(0);
            window()->hide();
            return;
        }
        if (source->hasImage()) {
            const QImage image = qvariant_cast<QImage>(source->imageData());
            pictures += 1;
            say({{"event", "pasted"}, {"kind", "image"}, {"width", image.width()},
                {"height", image.height()}});
            // A small thumbnail, as chat apps show a pending attachment.
            const QString name = QStringLiteral("picture-%1").arg(pictures);
            document()->addResource(QTextDocument::ImageResource, QUrl(name),
                image.scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            textCursor().insertImage(name);
            if (afterPaste)
                QTimer::singleShot(0, this, std::exchange(afterPaste, nullptr));
            return;
        }
        if (source->hasUrls()) {
            QJsonArray files;
            for (const QUrl& url : source->urls())
                files.append(url.toLocalFile());
            say({{"event", "pasted"}, {"kind", "files"}, {"files", files}});
            textCursor().insertText(QStringLiteral("[file]"));
            return;
        }
        say({{"event", "pasted"}, {"kind", "text"}, {"text", source->text()}});
        QTextEdit::insertFromMimeData(source);
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
            && !(event->modifiers() & Qt::ShiftModifier)) {
            if (onSend)
                onSend(toPlainText().remove(QChar::ObjectReplacementCharacter), pictures);
            clear();
            pictures = 0;
            return;
        }
        QTextEdit::keyPressEvent(event);
    }
};

// A field other than the message box: reports what lands in it.
class OtherField final : public QLineEdit {
public:
    explicit OtherField(const QString& name)
        : m_name(name)
    {
        setAccessibleName(name);
        setPlaceholderText(name);
        setObjectName(name.toLower());
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->matches(QKeySequence::Paste))
            say({{"event", "pasted"}, {"kind", "elsewhere"}, {"field", objectName()}});
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
            say({{"event", "return"}, {"field", objectName()}});
        QLineEdit::keyPressEvent(event);
    }

private:
    QString m_name;
};

// A pane standing for a terminal: what lands in it would run as a command.
class TerminalPane final : public QPlainTextEdit {
protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->matches(QKeySequence::Paste))
            say({{"event", "pasted"}, {"kind", "elsewhere"}, {"field", "terminal"}});
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
            say({{"event", "return"}, {"field", "terminal"}});
        QPlainTextEdit::keyPressEvent(event);
    }
};

QAccessibleInterface* terminalAccessible(const QString& key, QObject* object)
{
    // The pane has no meta-object of its own: it is known by its object name.
    if (key == QLatin1String("QPlainTextEdit") && object && object->isWidgetType()
        && object->objectName() == QLatin1String("terminal"))
        return new QAccessibleWidget(
            static_cast<QWidget*>(object), QAccessible::Terminal, QStringLiteral("Terminal"));
    return nullptr;
}

QJsonArray frameOf(const QWidget* widget)
{
    const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
    return {origin.x(), origin.y(), widget->width(), widget->height()};
}

// The value after `option` on the command line, read before the application exists (the
// window class and the accessibility bus are settled when it starts).
QByteArray earlyOption(int argc, char** argv, const char* option)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], option) == 0)
            return argv[i + 1];
    }
    return {};
}

bool earlyFlag(int argc, char** argv, const char* option)
{
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], option) == 0)
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    const QByteArray className = earlyOption(argc, argv, "--class");
    qputenv("RESOURCE_NAME", className.isEmpty() ? QByteArray("peer-chat") : className);
    // A bus that is not there: the program runs, and nobody can read its controls.
    if (earlyFlag(argc, argv, "--no-reading"))
        qputenv("AT_SPI_BUS_ADDRESS", "unix:path=/nonexistent/ombrel-no-bus");
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setApplicationName(
        className.isEmpty() ? QStringLiteral("Test Chat") : QString::fromUtf8(className));
    QAccessible::installFactory(terminalAccessible);

    QCommandLineParser parser;
    parser.addOption(
        {QStringLiteral("title"), QStringLiteral("Window title"), QStringLiteral("title")});
    parser.addOption(
        {QStringLiteral("class"), QStringLiteral("Window class"), QStringLiteral("name")});
    parser.addOption({QStringLiteral("no-reading"), QStringLiteral("Stay off the bus")});
    parser.addOption(
        {QStringLiteral("swallow-paste"), QStringLiteral("quit or hide"), QStringLiteral("how")});
    parser.process(app);

    QWidget window;
    window.setWindowTitle(parser.value(QStringLiteral("title")).isEmpty()
            ? QStringLiteral("Test Chat — General")
            : parser.value(QStringLiteral("title")));
    window.resize(640, 480);
    auto* layout = new QVBoxLayout(&window);
    auto* search = new OtherField(QStringLiteral("Search"));
    auto* password = new OtherField(QStringLiteral("Password"));
    password->setEchoMode(QLineEdit::Password);
    auto* top = new QHBoxLayout;
    top->addWidget(search);
    top->addWidget(password);
    layout->addLayout(top);
    auto* received = new QListWidget;
    received->setAccessibleName(QStringLiteral("Received"));
    layout->addWidget(received, 1);
    auto* terminal = new TerminalPane;
    terminal->setObjectName(QStringLiteral("terminal"));
    terminal->setAccessibleName(QStringLiteral("Terminal"));
    terminal->setFixedHeight(60);
    layout->addWidget(terminal);
    auto* box = new MessageBox;
    box->setAccessibleName(QStringLiteral("Message"));
    box->setPlaceholderText(QStringLiteral("Message #general"));
    box->setFixedHeight(90);
    layout->addWidget(box);
    box->swallow = parser.value(QStringLiteral("swallow-paste"));
    box->onSend = [received](const QString& text, int pictures) {
        say({{"event", "sent"}, {"pictures", pictures}, {"text", text}});
        received->addItem(QStringLiteral("%1 picture(s) %2").arg(pictures).arg(text));
    };

    QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&commands, &QSocketNotifier::activated, &window, [&] {
        char buffer[256];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            commands.setEnabled(false);
            return;
        }
        const auto fieldNamed = [&](const QByteArray& field) {
            return field == "search"  ? static_cast<QWidget*>(search)
                : field == "password" ? static_cast<QWidget*>(password)
                : field == "terminal" ? static_cast<QWidget*>(terminal)
                                      : static_cast<QWidget*>(box);
        };
        for (const QByteArray& line : QByteArray(buffer, int(got)).split('\n')) {
            if (line.startsWith("after-paste ")) {
                QWidget* target = fieldNamed(line.trimmed().mid(12));
                box->afterPaste = [target] { target->setFocus(Qt::OtherFocusReason); };
                continue;
            }
            if (line.trimmed() == "text") {
                say({{"event", "text"}, {"message", box->toPlainText()}});
                continue;
            }
            const QByteArray field = line.trimmed().mid(6);
            if (!line.startsWith("focus "))
                continue;
            fieldNamed(field)->setFocus(Qt::OtherFocusReason);
            say({{"event", "focused"}, {"field", QString::fromUtf8(field)}});
        }
    });

    box->setFocus();
    window.show();
    QTimer::singleShot(300, &window, [&] {
        say({{"event", "ready"}, {"pid", qint64(QApplication::applicationPid())},
            {"window", qint64(window.winId())}, {"frame", frameOf(&window)},
            {"message", frameOf(box)}});
    });
    return app.exec();
}

// A stand-in chat application on the test's desktop: a multi-line message box that takes pasted
// pictures and sends with Return, a "Search" field, a password field and a terminal-like pane,
// with a list of what the chat received. It speaks with the test through lines:
//
//   stdout (JSON, one object a line):
//     {"event":"ready","pid":N,"window":ID,"frame":[x,y,w,h]}   once the window is on screen
//     {"event":"pasted","kind":"image","width":W,"height":H}    a picture landed in the box
//     {"event":"pasted","kind":"text","text":"..."}             text landed in the box
//     {"event":"pasted","kind":"elsewhere"}                     something landed elsewhere
//     {"event":"sent","pictures":N,"text":"..."}                Return in the message box
//     {"event":"return","field":"search"}                       Return anywhere else
//     {"event":"focused","field":"message"}                     after a focus command
//   stdin:  "focus message|search|password|terminal"
//
//   peer-chat [--title TITLE]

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
    int pictures = 0;

protected:
    bool canInsertFromMimeData(const QMimeData* source) const override
    {
        return source->hasImage() || QTextEdit::canInsertFromMimeData(source);
    }

    void insertFromMimeData(const QMimeData* source) override
    {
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

} // namespace

int main(int argc, char** argv)
{
    qputenv("RESOURCE_NAME", "peer-chat");
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setApplicationName(QStringLiteral("Test Chat"));
    QAccessible::installFactory(terminalAccessible);

    QCommandLineParser parser;
    parser.addOption(
        {QStringLiteral("title"), QStringLiteral("Window title"), QStringLiteral("title")});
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
        for (const QByteArray& line : QByteArray(buffer, int(got)).split('\n')) {
            const QByteArray field = line.trimmed().mid(6);
            if (!line.startsWith("focus "))
                continue;
            QWidget* target = field == "search" ? static_cast<QWidget*>(search)
                : field == "password"           ? static_cast<QWidget*>(password)
                : field == "terminal"           ? static_cast<QWidget*>(terminal)
                                                : static_cast<QWidget*>(box);
            target->setFocus(Qt::OtherFocusReason);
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

// A stand-in for a browser showing a long page: a fixed coloured bar on top and below it a
// scroll area, without scroll bars, over a page much taller than the window. The page is a
// picture made once from a seed (bands of colour, some with text), so a test can compare a
// stitched capture with it row by row. Once the window is on screen it prints one JSON line
// with the window's global frame (top-left origin), the bar's height and the page's size, then
// runs until it is ended.
//
//   peer-longpage [--page FILE] [--height ROWS] [--at X,Y]
//
// --page writes the page picture to FILE (PNG) before the window shows.

#include <QApplication>
#include <QCommandLineParser>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextStream>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace {

constexpr int pageWidth = 640;
constexpr int barHeight = 56;

QImage makePage(int height)
{
    QImage page(pageWidth, height, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    QRandomGenerator random(2025);
    QFont font;
    font.setPixelSize(15);
    painter.setFont(font);
    int y = 0;
    for (int n = 1; y < height; ++n) {
        const int band = 10 + int(random.bounded(36));
        const QColor colour = QColor::fromHsv(int(random.bounded(360)),
            40 + int(random.bounded(200)), 120 + int(random.bounded(135)));
        // A band across part of the width, as paragraphs and pictures leave margins.
        const int left = int(random.bounded(120));
        const int right = pageWidth - int(random.bounded(120));
        painter.fillRect(QRect(left, y, right - left, band), colour);
        if (n % 3 == 0) {
            painter.setPen(Qt::black);
            painter.drawText(QRect(left + 8, y, right - left - 16, band), Qt::AlignVCenter,
                QStringLiteral("Paragraph %1 of the long page").arg(n));
        }
        y += band + int(random.bounded(6));
    }
    return page;
}

class PageView : public QWidget {
public:
    explicit PageView(QImage page)
        : m_page(std::move(page))
    {
        setFixedSize(m_page.size());
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        painter.drawImage(event->rect(), m_page, event->rect());
    }

private:
    QImage m_page;
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("RESOURCE_NAME", "peer-longpage");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("peer-longpage"));
    QCommandLineParser parser;
    parser.addOption(
        {QStringLiteral("page"), QStringLiteral("Page picture"), QStringLiteral("file")});
    parser.addOption(
        {QStringLiteral("height"), QStringLiteral("Page height"), QStringLiteral("rows")});
    parser.addOption(
        {QStringLiteral("at"), QStringLiteral("Window position"), QStringLiteral("x,y")});
    parser.process(app);

    const int height = parser.isSet(QStringLiteral("height"))
        ? parser.value(QStringLiteral("height")).toInt()
        : 2400;
    const QImage page = makePage(std::max(600, height));
    if (parser.isSet(QStringLiteral("page")))
        page.save(parser.value(QStringLiteral("page")), "PNG");

    QWidget window;
    window.setWindowTitle(QStringLiteral("Long page"));
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new QLabel(QStringLiteral("  Pages — a fixed bar that does not scroll"));
    bar->setFixedHeight(barHeight);
    bar->setAutoFillBackground(true);
    QPalette palette = bar->palette();
    palette.setColor(QPalette::Window, QColor(40, 70, 160));
    palette.setColor(QPalette::WindowText, Qt::white);
    bar->setPalette(palette);
    column->addWidget(bar);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(new PageView(page));
    column->addWidget(scroll);
    window.setFixedSize(pageWidth, 520);
    if (parser.isSet(QStringLiteral("at"))) {
        const QStringList at = parser.value(QStringLiteral("at")).split(QLatin1Char(','));
        if (at.size() == 2)
            window.move(at[0].toInt(), at[1].toInt());
    }
    window.show();

    QTimer::singleShot(300, &window, [&] {
        const QPoint origin = window.mapToGlobal(QPoint(0, 0));
        QJsonObject line {{QStringLiteral("window"),
                              QJsonArray {origin.x(), origin.y(), window.width(), window.height()}},
            {QStringLiteral("bar"), barHeight},
            {QStringLiteral("page"), QJsonArray {page.width(), page.height()}},
            {QStringLiteral("step"), scroll->verticalScrollBar()->singleStep()}};
        QTextStream(stdout) << QJsonDocument(line).toJson(QJsonDocument::Compact) << Qt::endl;
    });
    return app.exec();
}

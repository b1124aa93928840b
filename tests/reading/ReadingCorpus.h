#pragma once

// Screen pictures drawn with Qt in the fonts a Debian desktop ships, each with the text a person
// reads on it: what text recognition is measured and tested on. Made when asked, never stored.
#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <vector>

namespace ombrel::readingcorpus {

struct Picture {
    QString name;
    QImage image;
    QString text; // lines in reading order; columns one after the other
};

// Text is drawn at the resolution of a usual screen, so point sizes mean what they do there.
inline QImage canvas(QSize size, QColor ground)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.setDotsPerMeterX(3780);
    image.setDotsPerMeterY(3780);
    image.fill(ground);
    return image;
}

inline QFont font(const QString& family, qreal points, bool bold = false)
{
    QFont made(family);
    made.setPointSizeF(points);
    made.setBold(bold);
    made.setStyleStrategy(QFont::PreferAntialias);
    return made;
}

// Lines drawn one under the other from `top`, `step` pixels apart.
inline void lines(QPainter& painter, const QStringList& texts, QPoint at, int step)
{
    for (int i = 0; i < texts.size(); ++i)
        painter.drawText(at + QPoint(0, i * step), texts[i]);
}

// A terminal in a 22-point monospace font: a prompt, a command and what it printed, where
// descenders hang into the gaps between lines.
inline Picture terminal()
{
    const QStringList texts {QStringLiteral("ann@build:~$ date +%A"),
        QStringLiteral("Friday, deploy only after the weekly sync"),
        QStringLiteral("ann@build:~$ git log --oneline | grep -c Friday")};
    // Lines as close as a terminal sets them, captured with little room around them.
    QImage image = canvas({980, 122}, QColor(250, 250, 250));
    QPainter painter(&image);
    painter.setFont(font(QStringLiteral("DejaVu Sans Mono"), 22));
    painter.setPen(QColor(40, 40, 40));
    lines(painter, texts, {8, 32}, QFontMetrics(painter.font()).height());
    return {QStringLiteral("terminal"), image, texts.join(QLatin1Char('\n'))};
}

// A page of a document: a bold heading over paragraphs in a serif face.
inline Picture document()
{
    const QStringList texts {QStringLiteral("Quarterly report for the support team"),
        QStringLiteral("The number of tickets opened in the last quarter fell by twelve"),
        QStringLiteral("percent, while the time to the first answer stayed below two hours"),
        QStringLiteral("on working days. Most questions were about exporting pictures and"),
        QStringLiteral("sharing links with people outside the company."),
        QStringLiteral("Next quarter we will publish a short guide to the new editor, move"),
        QStringLiteral("the help pages to the same address as the downloads and answer"),
        QStringLiteral("every message about payments within one working day."),
        QStringLiteral("Questions about this report go to the support leads, who meet"),
        QStringLiteral("each Monday morning to agree on the priorities for the week.")};
    QImage image = canvas({900, 470}, Qt::white);
    QPainter painter(&image);
    painter.setPen(QColor(20, 20, 20));
    painter.setFont(font(QStringLiteral("DejaVu Sans"), 17, true));
    painter.drawText(QPoint(48, 60), texts.front());
    painter.setFont(font(QStringLiteral("DejaVu Serif"), 12));
    lines(painter, texts.mid(1, 4), {48, 112}, 26);
    lines(painter, texts.mid(5, 3), {48, 238}, 26);
    lines(painter, texts.mid(8), {48, 338}, 26);
    return {QStringLiteral("document"), image, texts.join(QLatin1Char('\n'))};
}

// A dialog: a title, a question, a check box and three buttons in a row.
inline Picture dialog()
{
    QImage image = canvas({560, 250}, QColor(246, 245, 244));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(205, 205, 205));
    painter.setBrush(QColor(235, 235, 235));
    painter.drawRect(0, 0, 559, 40);
    painter.setPen(QColor(30, 30, 30));
    painter.setFont(font(QStringLiteral("DejaVu Sans"), 11, true));
    painter.drawText(QPoint(200, 26), QStringLiteral("Unsaved changes"));
    painter.setFont(font(QStringLiteral("DejaVu Sans"), 11));
    lines(painter,
        {QStringLiteral("Save the changes to the picture before closing?"),
            QStringLiteral("Your marks will be lost if you close without saving.")},
        {32, 82}, 24);
    painter.setBrush(Qt::white);
    painter.setPen(QColor(120, 120, 120));
    painter.drawRoundedRect(QRectF(32.5, 136.5, 15, 15), 3, 3);
    painter.setPen(QColor(30, 30, 30));
    painter.drawText(QPoint(58, 149), QStringLiteral("Always ask before closing"));
    const QStringList buttons {
        QStringLiteral("Close Anyway"), QStringLiteral("Cancel"), QStringLiteral("Save")};
    int x = 120;
    for (const QString& button : buttons) {
        const int width = QFontMetrics(painter.font()).horizontalAdvance(button) + 40;
        const QRectF box(x + 0.5, 190.5, width, 34);
        painter.setPen(QColor(180, 180, 180));
        painter.setBrush(button == buttons.back() ? QColor(53, 132, 228) : QColor(255, 255, 255));
        painter.drawRoundedRect(box, 5, 5);
        painter.setPen(button == buttons.back() ? Qt::white : QColor(30, 30, 30));
        painter.drawText(box, Qt::AlignCenter, button);
        x += width + 16;
    }
    const QString text = QStringLiteral("Unsaved changes\n"
                                        "Save the changes to the picture before closing?\n"
                                        "Your marks will be lost if you close without saving.\n"
                                        "Always ask before closing\n")
        + buttons.join(QLatin1Char(' '));
    return {QStringLiteral("dialog"), image, text};
}

// Two columns of a newspaper-like page in a sans face.
inline Picture twoColumns()
{
    const QStringList left {QStringLiteral("Trains between the two towns"),
        QStringLiteral("run every half hour from six"), QStringLiteral("in the morning until late"),
        QStringLiteral("at night, and on Sundays"), QStringLiteral("every hour from eight."),
        QStringLiteral("Tickets bought online are"), QStringLiteral("cheaper than those sold on"),
        QStringLiteral("board the train itself.")};
    const QStringList right {QStringLiteral("The new bridge over the river"),
        QStringLiteral("opens to cyclists in spring"), QStringLiteral("and to cars in the summer"),
        QStringLiteral("after the last checks of its"), QStringLiteral("steel frame are finished."),
        QStringLiteral("Until then the ferry keeps"), QStringLiteral("its timetable and carries"),
        QStringLiteral("bicycles free of charge.")};
    QImage image = canvas({820, 300}, Qt::white);
    QPainter painter(&image);
    painter.setPen(QColor(25, 25, 25));
    painter.setFont(font(QStringLiteral("Liberation Sans"), 12));
    lines(painter, left, {40, 44}, 30);
    lines(painter, right, {440, 44}, 30);
    return {QStringLiteral("two columns"), image, (left + right).join(QLatin1Char('\n'))};
}

// Light text on a dark ground, as a code editor in a dark theme shows it.
inline Picture lightOnDark()
{
    const QStringList texts {QStringLiteral("def export_pictures(folder, quality=90):"),
        QStringLiteral("    for picture in sorted(folder.pictures()):"),
        QStringLiteral("        picture.save(quality=quality, strip=True)"),
        QStringLiteral("    return len(folder.pictures())"),
        QStringLiteral("# exported pictures keep their names")};
    QImage image = canvas({760, 230}, QColor(40, 42, 54));
    QPainter painter(&image);
    painter.setPen(QColor(226, 228, 232));
    painter.setFont(font(QStringLiteral("Liberation Mono"), 13));
    lines(painter, texts, {24, 48}, 34);
    return {QStringLiteral("light on dark"), image, texts.join(QLatin1Char('\n'))};
}

// A whole screen captured with one white window on a dark desktop, a single line of large
// words in it: the window's edges cross every band the words are in.
inline Picture windowOnScreen()
{
    const QString text = QStringLiteral("Packaged words arrive");
    QImage image = canvas({1280, 800}, QColor(48, 52, 60));
    QPainter painter(&image);
    const QRect window(240, 260, 760, 180);
    painter.fillRect(window, Qt::white);
    painter.setPen(QColor(20, 20, 20));
    QFont large(QStringLiteral("DejaVu Sans"));
    large.setPixelSize(48);
    large.setStyleStrategy(QFont::PreferAntialias);
    painter.setFont(large);
    painter.drawText(window.topLeft() + QPoint(40, 100), text);
    return {QStringLiteral("window on screen"), image, text};
}

inline std::vector<Picture> pictures()
{
    return {terminal(), document(), dialog(), twoColumns(), lightOnDark(), windowOnScreen()};
}

// A page of `count` numbered lines of prose in a document window, for timing the first answer:
// line n says "Line n ..." so a test can tell which line came back.
inline Picture longPage(int count)
{
    static const QStringList words = QStringLiteral(
        "capture window screen marks editor library recent picture sending chat record video "
        "caption button field search private address number comment notes folder saved "
        "version thumbnail share copy paste zoom crop")
                                         .split(QLatin1Char(' '));
    constexpr int step = 22;
    QImage image = canvas({1100, 40 + step * count}, Qt::white);
    QPainter painter(&image);
    painter.setPen(QColor(30, 30, 30));
    painter.setFont(font(QStringLiteral("DejaVu Sans"), 11));
    QStringList texts;
    for (int n = 1; n <= count; ++n) {
        QString line = QStringLiteral("Line %1").arg(n);
        for (int i = 0; i < 9; ++i)
            line += QLatin1Char(' ') + words[(n * 7 + i * 5) % words.size()];
        texts.append(line);
        painter.drawText(QPoint(40, 28 + step * (n - 1)), line);
    }
    return {QStringLiteral("%1 lines").arg(count), image, texts.join(QLatin1Char('\n'))};
}

// Words of a text: what lies between blanks, punctuation kept.
inline QStringList words(const QString& text)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return text.split(blanks, Qt::SkipEmptyParts);
}

// The share of the true words read exactly, over the larger of the true and the read count, so
// words split in two or read twice lower it as much as words missed. Reading order is not
// weighed: two readers may take a dialog's rows in different orders and both be right.
inline double wordAccuracy(const QString& truth, const QString& read)
{
    const QStringList expected = words(truth);
    const QStringList got = words(read);
    if (expected.isEmpty())
        return got.isEmpty() ? 1 : 0;
    QHash<QString, int> left;
    for (const QString& word : expected)
        ++left[word];
    int correct = 0;
    for (const QString& word : got) {
        auto it = left.find(word);
        if (it != left.end() && it.value() > 0) {
            --it.value();
            ++correct;
        }
    }
    return double(correct) / double(std::max(expected.size(), got.size()));
}

} // namespace ombrel::readingcorpus

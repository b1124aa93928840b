/*
 * Draws square badges for known applications and paints them on rounded tiles, with a letter or
 * symbol when there is no badge. icon turns a display name into an identifier, and iconForBundleID
 * draws the badge on first request and keeps the result in a static cache. paintTile does the
 * drawing for both the icons made by tile and the CompanyLogoView widget. A badge needs a row in
 * two tables, the brand colours and bundleIDs, because its letter comes from the name in the
 * second. Cache and counter have no lock, so calls must not overlap between threads.
 */
#include "sending/CompanyLogo.h"

#include "kit/KitSurface.h"
#include "kit/OM.h"
#include "kit/OMType.h"

#include <QEvent>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace ombrel {

namespace companylogo_detail {

// The identifier must equal one in bundleIDs exactly, or no badge is drawn. The colour is written
// as 0xRRGGBB.
struct Brand {
    const char* bundleID;
    quint32 colour;
};

// Our badges: each brand's colour, its first letter in white.
const Brand brands[] = {
    {"com.anthropic.claudefordesktop", 0xD97757},
    {"com.openai.chat", 0x10A37F},
    {"net.whatsapp.WhatsApp", 0x25D366},
    {"com.tinyspeck.slackmacgap", 0x4A154B},
    {"ru.keepcoder.Telegram", 0x229ED9},
    {"com.microsoft.teams2", 0x5059C9},
    {"com.hnc.Discord", 0x5865F2},
    {"org.whispersystems.signal-desktop", 0x3A76F0},
    {"com.apple.MobileSMS", 0x34C759},
    {"com.apple.mail", 0x1E88E5},
    {"com.google.drivefs", 0x1FA463},
    {"com.microsoft.OneDrive", 0x0078D4},
    {"com.getdropbox.dropbox", 0x0061FF},
    {"com.google.Chrome", 0x4285F4},
    {"com.apple.Safari", 0x1C8EF9},
    {"org.mozilla.firefox", 0xFF7139},
    {"company.thebrowser.Browser", 0xFB3A4D},
    {"com.microsoft.edgemac", 0x0C59A4},
    {"com.brave.Browser", 0xFB542B},
    {"com.facebook.archon", 0x0084FF},
};

// Badges are drawn once at this size, and paintTile scales them to the tile.
constexpr int badgeSide = 64;

QHash<QString, QImage>& cache()
{
    static QHash<QString, QImage> icons;
    return icons;
}

// Counts cache misses, not calls: asking twice for the same identifier adds one.
int& lookupCount()
{
    static int count = 0;
    return count;
}

QImage badge(quint32 colour, const QString& letter)
{
    QImage image(badgeSide, badgeSide, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so the corners outside the rounded shape have to be
    // cleared.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The margin of 2 leaves a shape 60 wide, from 2 to 62.
    shape.addRoundedRect(QRectF(2, 2, badgeSide - 4, badgeSide - 4), 14, 14);
    p.fillPath(shape, OM::rgb(colour));
    QFont font = OMType::system(badgeSide * 0.5, OMType::Weight::bold);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 0, badgeSide, badgeSide), Qt::AlignCenter, letter);
    return image;
}

// Keeps the parts of a tile instead of a finished pixmap, so an icon is drawn anew at whatever
// size is asked for. Mode and state are ignored: a disabled icon looks like an enabled one.
class TileEngine : public QIconEngine {
public:
    TileEngine(QImage image, QString symbol, QString letter)
        : m_image(std::move(image))
        , m_symbol(std::move(symbol))
        , m_letter(std::move(letter))
    {
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override
    {
        // An icon belongs to no widget, so the colours are resolved without one.
        CompanyLogo::paintTile(*painter, rect, m_image, m_symbol, m_letter, nullptr);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pixmap(size);
        // The tile leaves its corners unpainted, and a new pixmap has undefined content there.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(), size), mode, state);
        return pixmap;
    }
    // QIcon calls this when a shared icon has to be separated and owns the result. The copy is
    // cheap, as QImage and QString share their data.
    QIconEngine* clone() const override { return new TileEngine(m_image, m_symbol, m_letter); }

private:
    QImage m_image;
    QString m_symbol;
    QString m_letter;
};

} // namespace companylogo_detail

const std::vector<std::pair<QString, QString>>& CompanyLogo::bundleIDs()
{
    // The first column serves twice: as the prefix that icon looks for and as the source of the
    // badge's letter.
    static const std::vector<std::pair<QString, QString>> table = {
        {QStringLiteral("Claude"), QStringLiteral("com.anthropic.claudefordesktop")},
        {QStringLiteral("ChatGPT"), QStringLiteral("com.openai.chat")},
        {QStringLiteral("WhatsApp"), QStringLiteral("net.whatsapp.WhatsApp")},
        {QStringLiteral("Slack"), QStringLiteral("com.tinyspeck.slackmacgap")},
        {QStringLiteral("Telegram"), QStringLiteral("ru.keepcoder.Telegram")},
        {QStringLiteral("Teams"), QStringLiteral("com.microsoft.teams2")},
        {QStringLiteral("Discord"), QStringLiteral("com.hnc.Discord")},
        {QStringLiteral("Signal"), QStringLiteral("org.whispersystems.signal-desktop")},
        {QStringLiteral("Messages"), QStringLiteral("com.apple.MobileSMS")},
        {QStringLiteral("Mail"), QStringLiteral("com.apple.mail")},
        {QStringLiteral("Google Drive"), QStringLiteral("com.google.drivefs")},
        {QStringLiteral("OneDrive"), QStringLiteral("com.microsoft.OneDrive")},
        {QStringLiteral("Dropbox"), QStringLiteral("com.getdropbox.dropbox")},
        {QStringLiteral("Chrome"), QStringLiteral("com.google.Chrome")},
        {QStringLiteral("Safari"), QStringLiteral("com.apple.Safari")},
        {QStringLiteral("Firefox"), QStringLiteral("org.mozilla.firefox")},
        {QStringLiteral("Arc"), QStringLiteral("company.thebrowser.Browser")},
        {QStringLiteral("Edge"), QStringLiteral("com.microsoft.edgemac")},
        {QStringLiteral("Brave"), QStringLiteral("com.brave.Browser")},
        {QStringLiteral("Messenger"), QStringLiteral("com.facebook.archon")},
    };
    return table;
}

QImage CompanyLogo::icon(const QString& name)
{
    // Sorted once, longest name first, so that a short name cannot catch a longer one that begins
    // with it.
    static const std::vector<std::pair<QString, QString>> longestFirst = [] {
        auto rows = bundleIDs();
        std::stable_sort(rows.begin(), rows.end(),
            [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
        return rows;
    }();
    for (const auto& [rowName, bundleID] : longestFirst) {
        // Only the start of the name counts, and case matters: "Teams classic" gets the Teams
        // badge, while "Google Chrome" and "slack" match no row and give an empty image.
        if (name.startsWith(rowName))
            return iconForBundleID(bundleID);
    }
    return {};
}

QImage CompanyLogo::iconForBundleID(const QString& bundleID)
{
    using namespace companylogo_detail;
    auto& icons = cache();
    const auto hit = icons.constFind(bundleID);
    // A hit may be an empty image, which is the remembered answer for an unknown identifier.
    if (hit != icons.constEnd())
        return *hit;
    ++lookupCount();
    QImage image;
    for (const Brand& brand : brands) {
        if (bundleID != QLatin1String(brand.bundleID))
            continue;
        // The letter comes from the name table: "com.openai.chat" leads to "ChatGPT" and so to
        // "C".
        for (const auto& [rowName, rowID] : bundleIDs()) {
            if (rowID == bundleID) {
                image = badge(brand.colour, rowName.left(1));
                break;
            }
        }
        break;
    }
    // Stored even when empty, so an unknown identifier goes through the tables only once.
    icons.insert(bundleID, image);
    return image;
}

int CompanyLogo::lookups()
{
    return companylogo_detail::lookupCount();
}

void CompanyLogo::paintTile(QPainter& painter, const QRectF& rect, const QImage& image,
    const QString& fallbackSymbol, const QString& letter, const QWidget* appearanceOf)
{
    // The tile is a square at the top left of the rectangle: 40 by 24 gives a tile of 24 at the
    // left edge, not a centred one.
    const qreal side = std::min(rect.width(), rect.height());
    const QRectF bounds(rect.topLeft(), QSizeF(side, side));
    const auto colour = [appearanceOf](const OMColor& token) {
        return appearanceOf ? token.resolve(appearanceOf) : token.resolve();
    };
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath outline;
    const qreal radius = cornerRadius(side);
    // The outline runs half a pixel inside, so its line of width 1 stays within the bounds.
    outline.addRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.fillPath(outline, colour(OM::raised()));
    painter.strokePath(outline, QPen(colour(OM::line2()), 1));
    // The image comes first, then the letter, and the symbol only when both are empty.
    if (!image.isNull()) {
        const qreal inset = imageInset(side);
        painter.drawImage(bounds.adjusted(inset, inset, -inset, -inset), image);
    } else if (!letter.isEmpty()) {
        painter.setFont(OMType::system(0.5 * side, OMType::Weight::semibold));
        painter.setPen(colour(OM::text2()));
        // Callers may pass a whole name; "dropbox" is drawn as "D".
        painter.drawText(bounds, Qt::AlignCenter, letter.left(1).toUpper());
    } else {
        kit::drawSymbol(painter, bounds, fallbackSymbol, 0.5 * side, OMType::Weight::regular,
            colour(OM::text2()));
    }
    painter.restore();
}

// The size argument is ignored, because the engine takes its size from each paint request.
QIcon CompanyLogo::tile(
    const QImage& image, qreal, const QString& fallbackSymbol, const QString& letter)
{
    // QIcon takes ownership of the engine.
    return QIcon(new companylogo_detail::TileEngine(image, fallbackSymbol, letter));
}

QWidget* CompanyLogo::view(
    const QImage& image, const QString& name, qreal side, const QString& fallbackSymbol)
{
    return new CompanyLogoView(image, name, side, fallbackSymbol);
}

CompanyLogoView::CompanyLogoView(const QImage& image, const QString& name, qreal side,
    const QString& fallbackSymbol, QWidget* parent)
    : QWidget(parent)
    , m_image(image)
    , m_name(name)
    , m_fallbackSymbol(fallbackSymbol)
{
    // Rounded to whole pixels, so a side of 27.6 gives a widget of 28.
    setFixedSize(int(std::round(side)), int(std::round(side)));
    setToolTip(name);
    setAccessibleName(name);
    kit::repaintOnAppearanceChange(this);
}

void CompanyLogoView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The name is passed as the letter, so the symbol appears only for a view without image and
    // name.
    CompanyLogo::paintTile(painter, rect(), m_image, m_fallbackSymbol, m_name, this);
}

void CompanyLogoView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Colours are resolved on each paint, so a repaint is all that a new palette or style needs.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        update();
}

} // namespace ombrel

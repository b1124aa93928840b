/*
 * Turns a symbol name into a tinted picture. A name goes through the table to an icon theme name,
 * then through findIcon() to an SVG file, and the result is an OMSymbolImage, which holds the path
 * and the drawing settings but no pixels. Those are made when it is painted: silhouette() renders
 * the SVG and the tint is laid over a copy. Found paths and rendered silhouettes are held in
 * static caches, so repeated paints need neither a search nor, as a rule, a new rendering.
 */
#include "kit/OMSymbol.h"

#include <QCache>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QRectF>
#include <QStandardPaths>
#include <QSvgRenderer>

#include <cmath>

namespace ombrel {

namespace {

// Symbol name -> Adwaita icon (without the "-symbolic" suffix). One entry per name the
// application's windows ask for.
const QHash<QString, QString>& table()
{
    // Built once, on first use. Several names may share an icon: "camera" and "camera.fill" both
    // give "camera-photo", so those two look the same. A name must have an entry here to draw at
    // all.
    static const QHash<QString, QString> map = {
        {"ant", "computer-fail"},
        {"app", "application-x-executable"},
        {"arrow.down.circle", "folder-download"},
        {"arrow.down.doc", "document-save"},
        {"arrow.down.right.and.arrow.up.left", "view-restore"},
        {"arrow.up.left.and.arrow.down.right", "view-fullscreen"},
        {"arrow.up.right", "go-jump"},
        {"arrow.uturn.backward", "edit-undo"},
        {"arrow.uturn.backward.circle.fill", "edit-undo"},
        {"arrow.uturn.forward", "edit-redo"},
        {"bubble.left", "chat-message-new"},
        {"camera", "camera-photo"},
        {"camera.fill", "camera-photo"},
        {"camera.viewfinder", "applets-screenshooter"},
        {"captions.bubble", "media-view-subtitles"},
        {"checkmark", "object-select"},
        {"checkmark.circle.fill", "emblem-ok"},
        {"checkmark.seal.fill", "emblem-default"},
        {"chevron.down", "go-down"},
        {"clock.badge.xmark", "appointment-missed"},
        {"crop", "edit-cut"},
        {"cursorarrow.click.2", "input-mouse"},
        {"cursorarrow.rays", "find-location"},
        {"display", "video-display"},
        {"doc.on.clipboard", "edit-paste"},
        {"doc.on.doc", "edit-copy"},
        {"doc.richtext", "x-office-document"},
        {"dock.rectangle", "view-dual"},
        {"dot.radiowaves.left.and.right", "network-wireless"},
        {"dot.radiowaves.up.forward", "network-wireless-hotspot"},
        {"drop", "view-conceal"},
        {"ellipsis.bubble", "chat-message-new"},
        {"ellipsis.circle", "view-more-horizontal"},
        {"envelope", "mail-unread"},
        {"eraser", "edit-clear-all"},
        {"exclamationmark.triangle.fill", "dialog-warning"},
        {"externaldrive.badge.icloud", "folder-remote"},
        {"eye", "view-reveal"},
        {"eye.slash", "view-conceal"},
        {"eyedropper", "color-select"},
        {"folder", "folder"},
        {"gearshape", "emblem-system"},
        {"globe", "web-browser"},
        {"hand.wave", "face-smile"},
        {"hourglass", "content-loading"},
        {"info.circle", "dialog-information"},
        {"info.circle.fill", "dialog-information"},
        {"keyboard", "input-keyboard"},
        {"link", "insert-link"},
        {"list.bullet.rectangle", "view-list-bullet"},
        {"list.number", "view-list-ordered"},
        {"macwindow", "focus-windows"},
        {"message", "chat-message-new"},
        {"mic", "audio-input-microphone"},
        {"mic.fill", "audio-input-microphone"},
        {"minus", "list-remove"},
        {"note.text", "accessories-text-editor"},
        {"pause.fill", "media-playback-pause"},
        {"pencil", "document-edit"},
        {"pencil.line", "document-edit"},
        {"person.crop.circle", "avatar-default"},
        {"photo.artframe", "image-x-generic"},
        {"photo.on.rectangle.angled", "insert-image"},
        {"paperplane", "mail-send"},
        {"paperplane.fill", "mail-send"},
        {"photo.stack", "emblem-photos"},
        {"pin", "view-pin"},
        {"plus", "list-add"},
        {"pin.fill", "view-pin"},
        {"play.fill", "media-playback-start"},
        {"plus.rectangle.on.rectangle", "tab-new"},
        {"qrcode", "phone"},
        {"questionmark.circle", "help-browser"},
        {"record.circle", "media-record"},
        {"record.circle.fill", "media-record"},
        {"rectangle.dashed", "selection-mode"},
        {"rectangle.grid.1x2", "view-list"},
        {"rectangle.grid.2x2", "view-grid"},
        {"rectangle.stack.badge.minus", "list-remove"},
        {"slider.horizontal.3", "preferences-other"},
        {"sparkle", "starred"},
        {"sparkles", "star-new"},
        {"speaker.slash", "audio-volume-muted"},
        {"speaker.slash.fill", "audio-volume-muted"},
        {"square.and.arrow.down", "document-save"},
        {"square.and.arrow.up", "emblem-shared"},
        {"square.grid.2x2", "view-app-grid"},
        {"square.grid.3x2", "view-grid"},
        {"stop.circle", "media-playback-stop"},
        {"stop.fill", "media-playback-stop"},
        {"text.bubble", "insert-text"},
        {"text.viewfinder", "format-text-plaintext"},
        {"textformat", "format-text-rich"},
        {"textformat.size", "font-select"},
        {"timer", "alarm"},
        {"trash", "user-trash"},
        {"wand.and.stars", "tools-check-spelling"},
        {"waveform", "microphone-sensitivity-high"},
        {"xmark", "window-close"},
        {"xmark.octagon.fill", "dialog-error"},
    };
    return map;
}

// The "<data>/icons/Adwaita/scalable/<context>" folders: data folders in their order, the
// contexts of each by name.
QStringList iconContexts()
{
    QStringList folders;
    QStringList roots = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    // Appended last, so it is searched even when the standard locations leave it out; when they
    // already hold it, removeDuplicates() keeps the earlier place.
    roots << QStringLiteral("/usr/share");
    roots.removeDuplicates();
    for (const QString& root : roots) {
        const QDir scalable(QDir(root).filePath(QStringLiteral("icons/Adwaita/scalable")));
        // Sorting by name makes the search order repeatable: an icon present in two contexts of a
        // root is taken from the alphabetically first. A root without the theme yields no entries
        // and adds nothing.
        for (const QFileInfo& context :
            scalable.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
            folders << context.absoluteFilePath();
    }
    return folders;
}

// "<context>/<name>-symbolic.svg" of the first context that has it, remembered by name. Each
// name is looked for where it would be rather than listing the theme, which holds hundreds of
// files: the first window's symbols are looked up as it is first drawn.
QString findIcon(const QString& name)
{
    static QMutex lock;
    static QHash<QString, QString> found;
    // Held for the search too, so two threads asking for the same new name do not both go through
    // the folders, and the hash is never changed while another thread reads it.
    const QMutexLocker locked(&lock);
    // Misses are remembered as well, as an empty path, so an icon installed after the first failed
    // lookup stays unfound until the program restarts.
    if (const auto known = found.constFind(name); known != found.cend())
        return *known;
    QString file;
    // A slash would make the name a path of its own and could lead out of the context folder; such
    // a name, like an empty one, counts as not found.
    if (!name.isEmpty() && !name.contains(QLatin1Char('/'))) {
        for (const QString& context : iconContexts()) {
            const QString path
                = context + QLatin1Char('/') + name + QStringLiteral("-symbolic.svg");
            if (QFileInfo(path).isFile()) {
                file = path;
                break;
            }
        }
    }
    found.insert(name, file);
    return file;
}

// Heavier weights are drawn as slightly spread copies of the silhouette.
qreal spread(OMType::Weight weight)
{
    // The values are offsets in pixels for a 16-pixel icon; silhouette() scales them to the real
    // size.
    switch (weight) {
    case OMType::Weight::light:
    case OMType::Weight::regular:
        return 0;
    case OMType::Weight::medium:
        return 0.25;
    case OMType::Weight::semibold:
        return 0.4;
    case OMType::Weight::bold:
        return 0.6;
    }
    return 0;
}

// The untinted silhouette (alpha only), cached by file, pixel size and weight.
QImage silhouette(const QString& path, int pixels, OMType::Weight weight)
{
    // Each entry has the default cost of 1, so at most 256 silhouettes stay; beyond that the least
    // recently used go.
    static QCache<QString, QImage> cache(256);
    // The tint is left out of the key, so one entry serves a symbol in every colour.
    const QString key = QStringLiteral("%1|%2|%3").arg(path).arg(pixels).arg(int(weight));
    // Returned by value: the copy shares its pixels with the entry until it is painted on, when
    // QImage detaches it, so tinting never alters the cache.
    if (QImage* hit = cache.object(key))
        return *hit;
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(path);
    if (renderer.isValid()) {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // Semibold at 32 pixels gives 0.4 * 32 / 16 = 0.8 pixels.
        const qreal d = spread(weight) * pixels / 16.0;
        const QRectF box(0, 0, pixels, pixels);
        if (d <= 0) {
            renderer.render(&p, box);
        } else {
            // Shrinking each copy by d on every side makes room for the shift: with d = 0.8 and 32
            // pixels, the left copy spans 0 to 30.4 and the right 1.6 to 32, so none is clipped.
            for (QPointF offset : {QPointF(-d, 0), QPointF(d, 0), QPointF(0, -d), QPointF(0, d)})
                renderer.render(&p, box.translated(offset).adjusted(d, d, -d, -d));
        }
    }
    cache.insert(key, new QImage(image));
    return image;
}

} // namespace

QImage OMSymbolImage::image(const QColor& tint, qreal dpr) const
{
    const int pixels = std::max(1, int(std::lround(size * dpr)));
    QImage image = silhouette(iconPath, pixels, weight);
    {
        QPainter p(&image);
        // SourceIn keeps the tint only where the silhouette has alpha and multiplies the two
        // alphas, so soft edges stay soft.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), tint);
    }
    image.setDevicePixelRatio(dpr);
    return image;
}

void OMSymbolImage::paint(QPainter& painter, const QRectF& rect, const QColor& tint) const
{
    const qreal side = std::min({size, rect.width(), rect.height()});
    if (side <= 0)
        return;
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The root of the determinant is the transform's linear scale: scale(2, 2) has determinant 4,
    // so at a device ratio of 1.5 the symbol is rendered at 3 and stays sharp when zoomed. Below 1
    // it is rendered at 1 and shrunk by drawImage().
    const qreal scale = std::max(1.0, dpr * std::sqrt(std::abs(painter.transform().determinant())));
    OMSymbolImage sized = *this;
    // image() works out the pixels from `size`, so a copy carries the capped side while this
    // object keeps its own.
    sized.size = side;
    const QRectF target(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    painter.drawImage(target, sized.image(tint, scale));
}

namespace OMSymbol {

QString themeIconName(const QString& name)
{
    return table().value(name);
}

QStringList knownNames()
{
    QStringList names = table().keys();
    names.sort();
    return names;
}

QString iconFile(const QString& themeIconName)
{
    return findIcon(themeIconName);
}

std::optional<OMSymbolImage> image(
    const QString& name, qreal size, OMType::Weight weight, const QString& label)
{
    const QString icon = themeIconName(name);
    if (icon.isEmpty())
        return std::nullopt;
    // A known name can still fail here when its icon file is not installed; callers get the same
    // empty result for both.
    const QString path = iconFile(icon);
    if (path.isEmpty())
        return std::nullopt;
    OMSymbolImage symbol;
    symbol.name = name;
    symbol.iconPath = path;
    symbol.size = size;
    symbol.weight = weight;
    symbol.label = label;
    return symbol;
}

bool paint(QPainter& painter, const QRectF& rect, const QString& name, const QColor& tint,
    OMType::Weight weight)
{
    const auto symbol = image(name, std::min(rect.width(), rect.height()), weight);
    if (!symbol)
        return false;
    symbol->paint(painter, rect, tint);
    return true;
}

} // namespace OMSymbol

} // namespace ombrel

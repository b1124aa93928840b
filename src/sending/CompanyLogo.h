#pragma once

#include <QIcon>
#include <QImage>
#include <QString>
#include <QWidget>

#include <utility>
#include <vector>

class QPainter;

namespace ombrel {

// Wherever the program names another application (the chat it sends to, the send list, the
// flow chart, the share menu), it shows that application's mark in a small uniform tile, or a
// letter or symbol when there is none. The marks are our own simple lettered badges in each
// brand's colour; no artwork of the applications themselves is used. Main thread only.
class CompanyLogo {
public:
    // Display name to canonical identifier.
    static const std::vector<std::pair<QString, QString>>& bundleIDs();

    // The mark of the application whose table name `name` begins with (longest name first);
    // null when none does.
    static QImage icon(const QString& name);
    // The mark for an identifier; null for an unknown one. Every look-up, a miss included,
    // is answered from a cache after the first.
    static QImage iconForBundleID(const QString& bundleID);
    // How many look-ups were made rather than answered from the cache (for tests).
    static int lookups();

    // A square tile of `side` points, drawn on demand in the appearance it is painted in: the
    // image, else the letter upper-cased, else the fallback symbol.
    static QIcon tile(
        const QImage& image, qreal side, const QString& fallbackSymbol, const QString& letter = {});
    // The same tile as a fixed-size view labelled with `name` (its first letter shows when
    // there is no image; the symbol only for an empty name).
    static QWidget* view(const QImage& image, const QString& name, qreal side = 20,
        const QString& fallbackSymbol = QStringLiteral("app"));

    // Paints the tile into `rect`, resolving colours under `appearanceOf` (or the current
    // drawing appearance when null).
    static void paintTile(QPainter& painter, const QRectF& rect, const QImage& image,
        const QString& fallbackSymbol, const QString& letter, const QWidget* appearanceOf);
    static qreal cornerRadius(qreal side) { return 0.26 * side; }
    static qreal imageInset(qreal side) { return 0.04 * side; }
};

// The fixed-size view that `CompanyLogo::view` makes.
class CompanyLogoView : public QWidget {
    Q_OBJECT
public:
    CompanyLogoView(const QImage& image, const QString& name, qreal side,
        const QString& fallbackSymbol, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QImage m_image;
    QString m_name;
    QString m_fallbackSymbol;
};

} // namespace ombrel

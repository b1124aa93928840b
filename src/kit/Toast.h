#pragma once

#include "kit/OM.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

class QWidget;

namespace ombrel {

// The application's short news: one click-through glass card at a time, near the bottom of a
// window or of the main screen, staying for a time that grows with the text, then going away
// by itself. Main thread only.
class Toast : public QObject {
    Q_OBJECT
public:
    static inline const QString defaultSymbol = QStringLiteral("checkmark.circle.fill");
    static inline const QString warningSymbol = QStringLiteral("exclamationmark.triangle.fill");

    // Replaces any toast on screen with this one, over `over` or, with none, the main screen.
    static void show(const QString& text, const QString& symbol = defaultSymbol,
        QWidget* over = nullptr, bool longer = false);
    // A warning: the warning symbol and the longer stay.
    static void warn(const QString& text, QWidget* over = nullptr);
    // Cancels the pending hide and takes the toast away at once; harmless without one.
    static void hideNow();

    // The panel of the toast on screen, or null.
    static QWidget* panel();
    // Whether a hide is pending.
    static bool isHidePending();

    // How long a text stays: its characters / 18, at least 1.8 s, times 1.6 when longer.
    static double seconds(const QString& text, bool longer);
    // The warning tone for a symbol that names an exclamation, else the ok tone.
    static const OMColor& tone(const QString& symbol);
    // The panel's frame for an area: width clamped to 420...1100, height 96, centred, its
    // bottom 50 px above a window's bottom or 70 px above the bottom of the screen's area.
    static QRect frame(const QRect& area, bool overWindow);

    // Tells when panels come and go, for owners and tests.
    static Toast& events();

signals:
    void shown(QWidget* panel);
    // Each panel is ordered out exactly once: by its hide, by a newer toast or by hideNow().
    void hidden(QWidget* panel);

private:
    Toast() = default;
};

} // namespace ombrel

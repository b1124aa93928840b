#pragma once

#include <QWidget>

class QLabel;
class QPainter;

namespace ombrel {

// One key cap of the shortcuts grid: the key's text in the mono font on the kit's fill with a
// thin border, 24 high and at least 28 wide, growing with longer texts such as "None".
class SettingsKeyBadge : public QWidget {
    Q_OBJECT
public:
    explicit SettingsKeyBadge(const QString& text, QWidget* parent = nullptr);

    QLabel* label() const { return m_label; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The cap's ground and border in `rect`, drawn in the appearance of `view`; shared with the
    // key buttons of the shortcuts window.
    static void paintCap(QPainter& painter, const QRectF& rect, const QWidget* view);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_label;
};

// The read-only grid of the editor's keys for the settings: a key cap and the title of every
// command, as the keys stood when it was built.
class SettingsShortcutKeys : public QWidget {
    Q_OBJECT
public:
    explicit SettingsShortcutKeys(QWidget* parent = nullptr);
};

} // namespace ombrel

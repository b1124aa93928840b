#pragma once

#include <QAbstractButton>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QVariantAnimation;

namespace ombrel {

// One tool of a ToolStrip: its symbol, and its name beside it while it is the chosen one.
class ToolStripSegment : public QAbstractButton {
    Q_OBJECT
public:
    ToolStripSegment(const QString& name, const QString& symbol, int tag, QWidget* parent);

    int tag() const { return m_tag; }
    const QString& name() const { return m_name; }
    const QString& symbol() const { return m_symbol; }
    bool isChosen() const { return m_chosen; }
    // How far the name has come in: 0 symbol only, 1 symbol and name (a little past 1 while
    // the spring overshoots).
    qreal reveal() const { return m_reveal; }
    // The title shown while chosen: " " + name + "  ".
    QString title() const;

    void setChosen(bool chosen);
    void setReveal(qreal reveal);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override { }

private:
    QString m_name;
    QString m_symbol;
    int m_tag;
    bool m_chosen = false;
    qreal m_reveal = 0;
};

// The row of tool buttons of which exactly one is chosen; the chosen one shows its name on a
// raised fill, growing in with a short springy movement.
class ToolStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr int fixedHeight = 30;

    // One entry per tool in each list: its name, its symbol and its tooltip.
    ToolStrip(const QStringList& names, const QStringList& symbols, const QStringList& tips,
        QWidget* parent = nullptr);
    ~ToolStrip() override;

    int selectedSegment() const { return m_selected; }
    // A different value repaints, animated; the same value does nothing. Never runs onChange.
    void setSelectedSegment(int segment);
    // Run after the user picks a tool (also the one already chosen), never when the owner sets
    // the selection.
    std::function<void()> onChange;

    // The name of a tool, none out of range.
    std::optional<QString> label(int segment) const;
    const QList<ToolStripSegment*>& buttons() const { return m_buttons; }

    // Brings every button in line with the selection: at once, or with the growing movement
    // unless reduce motion is on or the strip is not on screen.
    void paint(bool animated);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void picked(ToolStripSegment* button);

    QStringList m_names;
    QList<ToolStripSegment*> m_buttons;
    int m_selected = 0;
    QVariantAnimation* m_motion = nullptr;
};

} // namespace ombrel

#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace ombrel {

struct CaptureChoice;

// The small key-cap label that shows an entry's key (also the picker's "esc" hint and the send
// window's key hints). Hidden while its text is empty.
class KeyBadge : public QWidget {
    Q_OBJECT
public:
    explicit KeyBadge(const QString& text, QWidget* parent = nullptr);
    QString text() const;
    void setText(const QString& text);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_label;
};

// One clickable, keyboard-selectable entry of the capture picker: hover, selection and press,
// shown as a button to assistive technology.
class PickerChoiceView : public QWidget {
    Q_OBJECT
public:
    QString key() const { return m_key; }
    bool hovering() const { return m_hovering; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    // Runs the action.
    virtual void press();
    // The background's token now: accent-soft when selected, hover when hovered, else clear.
    QColor background() const;

protected:
    PickerChoiceView(const QString& key, const QString& tip, std::function<void()> action);
    // Repaints the background and whatever the entry draws over it.
    void paint();
    virtual void paintContent() { }

    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString m_key;
    std::function<void()> m_action;
    bool m_hovering = false;
    bool m_selected = false;
    bool m_down = false;
};

// A non-window choice: symbol tile, title and detail, key badge. At least 44 points high.
class PickerTile : public PickerChoiceView {
    Q_OBJECT
public:
    static constexpr int height = 44;
    PickerTile(const CaptureChoice& choice, std::function<void()> action);
    bool isRecord() const { return m_isRecord; }

protected:
    void paintContent() override;

private:
    QWidget* m_tile;
    QLabel* m_symbol;
    QLabel* m_name;
    std::optional<QString> m_symbolName;
    QImage m_icon;
    bool m_isRecord = false;
};

// A window choice: thumbnail with the app badge, title and detail, key badge. At least 52 high.
class PickerRow : public PickerChoiceView {
    Q_OBJECT
public:
    static constexpr int height = 52;
    PickerRow(const CaptureChoice& choice, const QString& key, std::function<void()> action);
    void showThumbnail(const QImage& image);
    QImage thumbnail() const { return m_image; }
    QLabel* thumb() const { return m_thumb; }

private:
    QLabel* m_thumb;
    QImage m_image;
};

} // namespace ombrel

#pragma once

#include "editor/views/RepaintingView.h"

#include <QImage>

#include <functional>

namespace ombrel {

// One row of the notes area: a comment card for a box, or the row of the whole-picture comment.
// A rounded surface with a 1 px border, lit with a thicker accent border while its box is
// selected or its field is typed in; it reports the pointer coming and going.
class NoteCard : public RepaintingView {
    Q_OBJECT
public:
    static constexpr qreal radius = 10;

    // `docked`: the card sits in the docked inspector (raised surface), else on the panel.
    explicit NoteCard(bool docked, QWidget* parent = nullptr);

    bool isActive() const { return m_active; }
    void setActive(bool active);
    qreal borderWidth() const { return m_active ? 1.5 : 1; }

    // Entering (true) or leaving (false) the card.
    std::function<void(bool entered)> onHover;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool m_docked;
    bool m_active = false;
};

// A card's number badge: the box's number on a disc of the current highlight colour.
class NumberBadge : public QWidget {
    Q_OBJECT
public:
    // The identifier every badge carries, by which the entry animation finds it in its card.
    static inline const QString badgeID = QStringLiteral("markNumber");
    static constexpr int side = 20;

    explicit NumberBadge(int number, QWidget* parent = nullptr);
    int number() const { return m_number; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_number;
};

// The close-up of the marked part of the picture on a docked card, fitted into 64 x 44.
class CloseUpView : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize size {64, 44};

    explicit CloseUpView(QImage image, QWidget* parent = nullptr);
    const QImage& image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
};

} // namespace ombrel

#pragma once

#include <QLayout>
#include <QList>
#include <QPointer>

namespace ombrel {

// A horizontal row whose members give way by priority when the room is too narrow: the member
// with the lowest priority disappears first (the later one of two alike), and comes back once
// the row is wide enough again. Members at `mustStay` never disappear; stretching members take
// the room that is left and shrink to their minimum before anything else goes. A member hidden
// by its owner stays hidden and takes no room.
class PriorityRow : public QLayout {
    Q_OBJECT
public:
    static constexpr int mustStay = 1000;

    explicit PriorityRow(QWidget* parent = nullptr);
    ~PriorityRow() override;

    void addWidget(QWidget* widget, int priority = mustStay, int stretch = 0);
    // A stretching blank member.
    QWidget* addSpacer();
    // Room after a member instead of the row's spacing.
    void setSpacingAfter(QWidget* widget, int spacing);
    void setPriority(QWidget* widget, int priority);
    int priority(QWidget* widget) const;
    // Whether the row put the member away for want of room.
    static bool isDropped(const QWidget* widget);
    // Takes a member out of the row, leaving the widget itself alone (shown again when the row
    // had dropped it).
    void take(QWidget* widget);
    QList<QWidget*> members() const;

    // The members that stay at a width, in order (the drop rule without a window).
    QList<QWidget*> membersFitting(int width) const;

    QSize sizeHint() const override;
    QSize minimumSize() const override;
    // Members whose words wrap make the row as tall as they are at the width they get.
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;
    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }

private:
    struct Member {
        QLayoutItem* item = nullptr;
        int priority = mustStay;
        int stretch = 0;
        int spacingAfter = -1;
    };
    bool takesPart(const Member& member) const;
    int widthOf(const QList<const Member*>& shown, bool minimum) const;
    // The widths of the members shown when `extra` room (less than none when the row is short)
    // is shared among the stretching ones.
    QList<int> shares(const QList<const Member*>& shown, int extra) const;
    int memberHeight(const Member& member, int width) const;
    QList<const Member*> fitting(int width) const;
    int spacingAfter(const Member& member) const;

    QList<Member> m_members;
    bool m_placing = false;
};

} // namespace ombrel

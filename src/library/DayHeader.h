#pragma once

#include <QDateTime>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;

namespace ombrel {

class ActionButton;

// The small drawn calendar leaf of a day: the month, abbreviated in English and upper-cased,
// on an accent strip over the day of the month. Hidden from assistive technology.
class CalendarBadge : public QWidget {
    Q_OBJECT
public:
    explicit CalendarBadge(const QDateTime& date, QWidget* parent = nullptr);

    QString month() const { return m_month; }
    QString day() const { return m_day; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_month;
    QString m_day;
};

// The row over each day's files in the Recent panel: the calendar leaf, the day's title with
// its file count, and a trash button for the whole day.
class DayHeader : public QWidget {
    Q_OBJECT
public:
    DayHeader(const QString& title, const QDateTime& date, int count, std::function<void()> onClear,
        QWidget* parent = nullptr);

    static QString countText(int count);

    QLabel* titleLabel() const { return m_title; }
    QLabel* countLabel() const { return m_count; }
    ActionButton* trashButton() const { return m_trash; }
    CalendarBadge* badge() const { return m_badge; }

private:
    CalendarBadge* m_badge;
    QLabel* m_title;
    QLabel* m_count;
    ActionButton* m_trash;
};

} // namespace ombrel

#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QString>
#include <QWidget>

class QLabel;

namespace ombrel {

class ActionButton;
class ThumbnailView;

// One tile of the Recent panel: the thumbnail, how long ago the file changed, and Share, Copy,
// Send to Chat and Move to Trash. The panel reuses a tile while its file and size stay the
// same; the time phrase changes only through refreshTime().
class RecentCell : public QWidget {
    Q_OBJECT
public:
    explicit RecentCell(
        const QString& path, qreal thumbnailHeight = 112, QWidget* parent = nullptr);

    QString path() const { return m_path; }
    QDateTime modified() const { return m_modified; }
    void refreshTime();
    bool isHovering() const { return m_hovering; }

    ThumbnailView* thumbnail() const { return m_thumbnail; }
    QLabel* timeLabel() const { return m_timeLabel; }
    ActionButton* shareButton() const { return m_share; }
    ActionButton* copyButton() const { return m_copy; }
    ActionButton* sendButton() const { return m_send; }
    ActionButton* trashButton() const { return m_trash; }

    // "5 min ago", "2 hr ago", "3 days ago", short and in the user's words.
    static QString relativePhrase(const QDateTime& date, const QDateTime& now);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void copy();
    void trash();
    void share();

    QString m_path;
    QDateTime m_modified;
    bool m_hovering = false;
    ThumbnailView* m_thumbnail;
    QLabel* m_timeLabel;
    ActionButton* m_share;
    ActionButton* m_copy;
    ActionButton* m_send;
    // When Send last went out from this tile.
    QElapsedTimer m_lastSend;
    ActionButton* m_trash;
};

} // namespace ombrel

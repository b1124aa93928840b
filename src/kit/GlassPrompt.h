#pragma once

#include "kit/GlassPopover.h"

#include <QLabel>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace ombrel {

class GlassButton;
class OMButton;
class OMOrbLoader;

// The application's centred question panel: the app icon and name, a heading, a
// wrapping explanation, an optional picture preview and two equal buttons (the
// other choice on the left, the main one on the right), optionally a quiet "Not
// Now" below; a working orb can take the icon's place while something runs. It
// floats above the other glass panels.
class GlassPrompt : public GlassPopover {
    Q_OBJECT
public:
    explicit GlassPrompt(
        const QString& secondaryTitle, qreal width = 560, QWidget* parent = nullptr);

    QLabel* heading() const { return m_heading; }
    QLabel* detail() const { return m_detail; }
    GlassButton* primary() const { return m_primary; }
    GlassButton* secondary() const { return m_secondary; }
    OMButton* notNowButton() const { return m_notNow; }
    QLabel* nameLabel() const { return m_nameLabel; }
    QWidget* logo() const { return m_logo; }
    OMOrbLoader* orb() const { return m_orb; }
    qreal promptWidth() const { return m_width; }

    // Run when the main button is pressed; the prompt stays up, the callback
    // decides.
    std::function<void()> onPrimary;
    // Run after the prompt hid itself for the other button.
    std::function<void()> onSecondary;

    // A preview of the first file and a count of the others; call before open().
    void showPicture(const QStringList& files);
    // The texts and the main button's label (also its tooltip unless it already
    // has one); re-centres a visible prompt.
    void say(const QString& heading, const QString& detail, const QString& button);
    // Centres the prompt on the free part of the main screen and shows it.
    void open();
    // Hides the prompt at once; the owner keeps or drops it.
    virtual void dismiss();
    // Adds the quiet "Not Now" button below the buttons; call before open().
    void offerNotNow();

    bool isWorking() const { return m_working; }
    void setWorking(bool working);

    // The column's views from top to bottom and the space after each.
    QList<QWidget*> columnViews() const;
    int spacingAfter(const QWidget* view) const;

    // The preview's size for a picture: scaled to at most `width` - 120 wide and
    // 200 high, keeping its aspect ratio (scaled up too), rounded half away from
    // zero.
    static QSize pictureSize(const QSizeF& image, qreal width);
    // "and 1 more picture", "and 4 more pictures"; empty for fewer than two
    // files.
    static QString countLine(int files);
    // The picture shown for a file: a video's first frame (at most 800 x 800),
    // else the image scaled down to at most 900 px on its long side; null when
    // none can be made.
    static QImage previewImage(const QString& file);

    // The first frame of a video file, at most `maxSide` px on its long side.
    static std::function<QImage(const QString& file, int maxSide)> videoFrame;

protected:
    // Where the prompt stands at this size (global coordinates, y down): by default centred on
    // the free part of the main screen.
    virtual QRect frameFor(QSize size) const;
    void primaryPressed();
    void secondaryPressed();
    void notNowPressed();

private:
    struct Item {
        QPointer<QWidget> view;
        int spacingAfter = 8;
    };
    void insertAfter(const QWidget* after, QWidget* view, int spacing);
    int indexOf(const QWidget* view) const;
    void relayout();
    void centre();

    QLabel* m_heading;
    QLabel* m_detail;
    GlassButton* m_primary;
    GlassButton* m_secondary;
    OMButton* m_notNow = nullptr;
    QWidget* m_buttonsRow;
    QPointer<QLabel> m_nameLabel;
    QPointer<QWidget> m_logo;
    OMOrbLoader* m_orb = nullptr;
    QVBoxLayout* m_column;
    std::vector<Item> m_items;
    qreal m_width;
    bool m_working = false;
};

} // namespace ombrel

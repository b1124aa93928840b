#pragma once

#include "kit/GlassPopover.h"

#include <QAbstractButton>
#include <QImage>
#include <QPointer>

#include <functional>
#include <optional>
#include <vector>

namespace ombrel {

class GlassButton;

// The question asked when several pages go out together: this picture, or all of them? Two
// large cards side by side (the second shows the pictures as a fanned stack), answered by a
// click or by the keys 1, 2 and Return, cancelled with Escape or Cancel. It takes the keyboard
// while it is open. One at a time.
class SendChoiceWindow : public GlassPopover {
    Q_OBJECT
public:
    static constexpr int choiceWidth = 600;

    // Closes any open choice without an answer, then asks. `onChoose` runs at most once, after
    // the window closed: false for this picture, true for all of them; never on cancel.
    static void ask(const QString& verb, const QImage& current, const std::vector<QImage>& all,
        int count, std::function<void(bool)> onChoose);
    static SendChoiceWindow* current();

    ~SendChoiceWindow() override;

    QAbstractButton* thisCard() const { return m_thisCard; }
    QAbstractButton* allCard() const { return m_allCard; }
    GlassButton* cancelButton() const { return m_cancel; }
    void cancelPressed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit SendChoiceWindow(std::function<void(bool)> onChoose);
    void close(std::optional<bool> choosing);

    std::function<void(bool)> m_onChoose;
    bool m_monitoring = false;
    QAbstractButton* m_thisCard = nullptr;
    QAbstractButton* m_allCard = nullptr;
    GlassButton* m_cancel = nullptr;

    static QPointer<SendChoiceWindow> s_current;
};

// Up to three pictures drawn as a fanned stack, the first in front, each next one 12 px to the
// right and 6 px up behind it.
class PictureFan : public QWidget {
    Q_OBJECT
public:
    explicit PictureFan(std::vector<QImage> pictures, QWidget* parent = nullptr);
    const std::vector<QImage>& pictures() const { return m_pictures; }
    // Where picture `index` of `count` is drawn inside `bounds`.
    static QRectF pictureRect(const QRectF& bounds, const QSizeF& picture, int index, int count);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<QImage> m_pictures;
};

} // namespace ombrel

#pragma once

#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QHBoxLayout;

namespace ombrel {

class OMButton;

// A titled panel in the kit's look: a title, optional help, any content view and a footer of
// buttons (extra buttons at the left, Cancel and the action at the right, the action last).
// Shown as a window-modal sheet on a window or as a free-standing panel. Return presses the
// action unless it is destructive; Escape cancels. The sheet lives in its panel: once it has
// answered, both are deleted on the next turn of the event loop.
class OMSheet : public QWidget {
    Q_OBJECT
public:
    OMSheet(const QString& title, const QString& help = {}, QWidget* content = nullptr,
        const QString& action = {}, const std::optional<QString>& cancel = defaultCancel(),
        bool destructive = false, const std::vector<OMButton*>& extra = {}, qreal width = 600);

    // The kit's Cancel word.
    static std::optional<QString> defaultCancel();
    // The width held between 480 and 720.
    static qreal clampWidth(qreal width);

    // The titles of the footer's buttons, left to right.
    QStringList buttonTitles() const;
    OMButton* primary() const { return m_primary; }
    OMButton* cancelButton() const { return m_cancelButton; }
    QLabel* titleLabel() const { return m_titleLabel; }
    bool isDestructive() const { return m_destructive; }
    // The panel while the sheet is shown.
    QDialog* sheetWindow() const { return m_sheetWindow; }

    // Shows the sheet, on `window` when given; `done` gets true for the action, false for
    // cancel (also Escape and closing the panel). A pending earlier answer is dropped.
    void present(QWidget* window, std::function<void(bool)> done);
    // Closes the sheet and answers exactly as pressing the action (true) or cancel (false).
    void answerForTests(bool accepted);

    // Return: the action unless destructive; Escape: cancel. Answers whether it was handled.
    bool handleKey(int key);

public slots:
    void accepted();
    void cancelled();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void answer(bool accepted);

    qreal m_width;
    bool m_destructive;
    QLabel* m_titleLabel;
    QHBoxLayout* m_footer;
    OMButton* m_primary = nullptr;
    OMButton* m_cancelButton = nullptr;
    QPointer<QDialog> m_sheetWindow;
    std::function<void(bool)> m_answer;
};

} // namespace ombrel

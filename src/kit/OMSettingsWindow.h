#pragma once

#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace ombrel {

class Defaults;
class OMLabel;
class OMSymbolView;

// One page of a kit settings window. `make` is called each time the page is shown, so every
// showing gets fresh views.
struct OMSettingsPage {
    QString id; // also what the window remembers
    QString title; // sidebar label and page heading
    QString symbol; // sidebar icon
    std::optional<QString> help; // a paragraph under the heading
    std::function<std::vector<QWidget*>()> make;
};

// One entry of the settings sidebar: an icon and a title, accent when selected, a hover fill,
// chosen by a click released inside it, Space or Return.
class OMSettingsSidebarItem : public QWidget {
    Q_OBJECT
public:
    OMSettingsSidebarItem(const QString& title, const QString& symbol,
        std::function<void()> pressed, QWidget* parent = nullptr);

    bool hovering() const { return m_hovering; }
    bool isSelected() const { return m_selected; }
    // Repaints and tells assistive technology.
    void setSelected(bool selected);
    // Chooses the entry, as a click, a key or assistive technology does.
    void press();
    OMLabel* label() const { return m_label; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void paint();

    OMLabel* m_label;
    OMSymbolView* m_icon;
    std::function<void()> m_pressed;
    bool m_hovering = false;
    bool m_selected = false;
    bool m_keyFocus = false;
};

// The page container of the settings window: views stacked from the top down.
class OMFlippedStack : public QWidget {
    Q_OBJECT
public:
    explicit OMFlippedStack(QWidget* parent = nullptr);
    QVBoxLayout* stack() const { return m_stack; }
    // Takes every view out (and deletes it, except those in `keep`).
    void clear(const std::vector<QWidget*>& keep);

private:
    QVBoxLayout* m_stack;
};

// The family's standard settings window: a tinted sidebar of pages on the left and a scrolling
// page on the right. It remembers the last page shown under "OMSettingsLastPage" and opens on
// it, or on the first page when the remembered one is gone. Closing only hides it.
class OMSettingsWindow : public QWidget {
    Q_OBJECT
public:
    static inline const QString rememberKey = QStringLiteral("OMSettingsLastPage");
    static constexpr QSize size {880, 580};
    static constexpr QSize minSize {760, 460};
    static constexpr int pageWidth = 560;

    // `pages` must not be empty. `defaults` null: the application's standard defaults.
    OMSettingsWindow(const QString& appName, const std::optional<QString>& own,
        std::vector<OMSettingsPage> pages, Defaults* defaults = nullptr);

    using QWidget::show;
    // Shows the page with that id; an unknown id changes nothing.
    void show(const QString& id);
    // Shows the page (when given), then the window, in front with the keyboard.
    void present(const std::optional<QString>& page = std::nullopt);

    const QString& current() const { return m_current; }
    const std::vector<OMSettingsPage>& pages() const { return m_pages; }
    OMSettingsSidebarItem* item(const QString& id) const;
    OMFlippedStack* page() const { return m_page; }
    OMLabel* pageTitle() const { return m_pageTitle; }
    OMLabel* pageHelp() const { return m_pageHelp; }
    QScrollArea* scroll() const { return m_scroll; }

private:
    std::vector<OMSettingsPage> m_pages;
    std::optional<QString> m_own;
    Defaults* m_defaults;
    QString m_current;
    std::map<QString, OMSettingsSidebarItem*> m_items;
    QScrollArea* m_scroll;
    OMFlippedStack* m_page;
    OMLabel* m_pageTitle;
    OMLabel* m_pageHelp;
};

} // namespace ombrel

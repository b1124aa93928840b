#pragma once

#include "kit/OM.h"
#include "kit/OMButton.h"
#include "settings/SettingsCatalogue.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLineEdit;
class QScrollArea;
class QVBoxLayout;
class QComboBox;

namespace ombrel {

class OMSegmented;
class OMSwitch;
class SettingsCard;
class SettingsSidebar;

// The one settings window: the sections on the left, a search field in the strip at the top
// and a scrolling page of cards of rows. Made on first use, then hidden on close and reused.
// Every row reads its setting from the setting's owner, writes through the same owner and then
// posts `changedNote` with the row's key, so the owner reacts at once.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* changedNote = "OmbrelSettingsChanged";
    static constexpr const char* showMeAroundNote = "OmbrelShowMeAround";
    static constexpr const char* lastSectionKey = "settingsLastSection";

    // The window, null until first shown.
    static SettingsWindow* current();
    // Opens on the window's section, or for a new window on the remembered one.
    static void present();
    static void present(SettingsSection section);
    // The capture shortcut lives with the application's hot key; the application fills these
    // before the window is first made.
    struct Shortcut {
        std::function<QStringList()> names; // the choices' stored names, "Off" last
        std::function<QString()> current;
        // Stores the choice; the hot key is registered again when the change notice arrives.
        std::function<void(const QString&)> setCurrent;
        std::function<QString(const QString&)> words; // "Shift+Ctrl+2" for "Shift-Command-2"
    };
    static Shortcut shortcut;
    // Tests: closes and deletes the window, so the next present makes a new one.
    static void forgetForTesting();
    // Activates the application; replaceable for tests.
    static std::function<void()> requestActivation;

    // Makes the section current and rebuilds its page (after a short fade when animated).
    void show(SettingsSection section, bool animated);
    using QWidget::show;
    SettingsSection section() const { return m_section; }
    void bringForward();

    // The fifteen groups, built fresh; controls are only made when a page shows a row.
    std::vector<SettingsGroup> catalogue();
    // The control of the first row on the page with this key, or null.
    QWidget* control(const QString& key) const;
    // Whether the view stands on the page now shown (not on a page being replaced, nor a row
    // that the search hides).
    bool isOnPage(const QWidget* widget) const;
    // Brings the controls that depend on another setting up to date.
    void refreshDependents();
    // A shortcut's name as its keys read on this system ("Shift+Ctrl+2"); "Off" gives "".
    static QString keySymbols(const QString& name);

    // The search field's text changed (also called by the field itself on every keystroke).
    void searchChanged(const QString& text);
    QLineEdit* searchField() const { return m_search; }
    SettingsSidebar* sidebar() const { return m_sidebar; }
    // The page title, for tests and pictures.
    QString pageTitle() const { return m_pageTitle; }
    QWidget* page() const { return m_page; }

    // The whole window drawn in the look given, showing the section.
    QImage snapshot(SettingsSection section, OM::Look look);

    // Control factories: each control shows the getter's value, and after each change calls
    // the setter and shows the getter's value again (so a refused change springs back).
    QWidget* toggle(const QString& title, const QString& tip, std::function<bool()> isOn,
        std::function<void(bool)> set);
    QWidget* segments(const QString& title, const QString& tip, const QStringList& choices,
        std::function<int()> current, std::function<void(int)> set);
    QWidget* popup(const QString& title, const QString& tip, const QStringList& choices,
        const std::vector<QIcon>& images, bool keys, std::function<int()> current,
        std::function<void(int)> set);
    QWidget* button(const QString& title, const QString& tip, OMButton::Kind kind,
        const QString& symbol, std::function<void()> run);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    SettingsWindow();
    void fill(const QString& title, const std::vector<SettingsGroup>& groups);
    void clearPage();
    // Someone signed in or out: the rows that show the account are made again.
    void accountChanged();
    QWidget* groupView(const SettingsGroup& group, SettingsCard** card, bool all);
    void showResults(const QString& query);
    void choose(SettingsSection section);
    // The common end of every write: post the notice with the row's key, refresh dependents.
    void changed(const QString& key);
    void setOpenAtStartup(bool on);
    void chooseShortcut(int index);

    SettingsSection m_section = SettingsSection::general;
    SettingsSidebar* m_sidebar;
    QLineEdit* m_search;
    QScrollArea* m_scroll;
    QWidget* m_page;
    QVBoxLayout* m_stack;
    QString m_pageTitle;
    bool m_wantsFocus = false;
    int m_fade = 0; // counts page changes, so a late fade finds it was overtaken

    // The results page, kept across keystrokes so rows that still match are not rebuilt.
    struct ResultGroup {
        QWidget* view = nullptr;
        SettingsCard* card = nullptr;
    };
    std::vector<ResultGroup> m_results;
    std::vector<SettingsGroup> m_resultCatalogue;
    QWidget* m_noResults = nullptr;
};

} // namespace ombrel

#pragma once

#include "kit/OMCard.h"
#include "settings/SettingsCatalogue.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace ombrel {

class OMButton;
class OMSettingsSidebarItem;

// One of the two capture style cards: a drawn picture of the style, a radio circle and the
// title; chosen by a click.
class CaptureStyleCard : public QAbstractButton {
    Q_OBJECT
public:
    CaptureStyleCard(const QString& title, const QString& tip, bool mini);
    std::function<void()> onClick;
    bool isOn() const { return m_on; }
    void setOn(bool on);
    bool hovering() const { return m_hovering; }
    bool isMini() const { return m_mini; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool m_on = false;
    bool m_mini;
    bool m_hovering = false;
};

// The two ways a new capture opens, side by side; reports the card clicked (also the one
// already chosen).
class CaptureStylePicker : public QWidget {
    Q_OBJECT
public:
    explicit CaptureStylePicker(int current);
    const std::vector<CaptureStyleCard*>& cards() const { return m_cards; }
    std::function<void(int)> onPick;

private:
    std::vector<CaptureStyleCard*> m_cards;
};

// The round picture of the account: the initials on the accent colour.
class SettingsAvatar : public QWidget {
    Q_OBJECT
public:
    explicit SettingsAvatar(const QString& initials, int diameter = 48);
    const QString& initials() const { return m_initials; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_initials;
};

// Who is signed in, with the button that signs in or out; built anew for every page.
class SettingsAccountCard : public QWidget {
    Q_OBJECT
public:
    SettingsAccountCard(const std::optional<QString>& email, OMButton* action);
    // Up to two upper-case initials from the part before "@", or "?".
    static QString initials(const std::optional<QString>& email);
    SettingsAvatar* avatar() const { return m_avatar; }
    QLabel* nameLine() const { return m_name; }
    QLabel* explanation() const { return m_explanation; }

private:
    SettingsAvatar* m_avatar;
    QLabel* m_name;
    QLabel* m_explanation = nullptr;
};

// The list of sections on the left. Up and Down choose the neighbouring section (or the first
// when none is marked); other keys pass on.
class SettingsSidebar : public QWidget {
    Q_OBJECT
public:
    SettingsSidebar();
    void setSections(const std::vector<SettingsSection>& sections);
    std::optional<SettingsSection> selected() const { return m_selected; }
    void setSelected(std::optional<SettingsSection> section);
    OMSettingsSidebarItem* row(SettingsSection section) const;
    std::function<void(SettingsSection)> onSelect;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void choose(SettingsSection section);

    QVBoxLayout* m_list;
    std::vector<SettingsSection> m_sections;
    std::vector<OMSettingsSidebarItem*> m_rows;
    std::optional<SettingsSection> m_selected;
};

// A row with its title and detail beside its control (under it when wide).
class SettingsRow : public QWidget {
    Q_OBJECT
public:
    SettingsRow(const SettingsItem& item, bool wide);
    const QString& key() const { return m_key; }
    QWidget* control() const { return m_control; }

private:
    QString m_key;
    QWidget* m_control;
};

// A row whose whole content is the item's own view.
class SettingsCustomRow : public QWidget {
    Q_OBJECT
public:
    explicit SettingsCustomRow(const SettingsItem& item);
};

// The line between two rows of a card, inset from both edges.
class SettingsHairline : public QWidget {
    Q_OBJECT
public:
    SettingsHairline();

protected:
    void paintEvent(QPaintEvent* event) override;
};

// One group's rows in a rounded card with hairlines between them. Rows are made when first
// shown, and the rows shown can change without remaking those that stay.
class SettingsCard : public OMCard {
    Q_OBJECT
public:
    // `all` true makes and shows every row at once.
    SettingsCard(std::vector<SettingsItem> items, bool all);
    // Shows exactly the rows whose flag is true, making the missing ones; answers whether any
    // row shows.
    bool showOnly(const std::vector<bool>& shown);
    // The row of item `index`, or null when not made yet.
    QWidget* row(size_t index) const;
    size_t count() const { return m_items.size(); }

private:
    struct Slot {
        QWidget* line = nullptr;
        QWidget* row = nullptr;
    };
    std::vector<SettingsItem> m_items;
    std::vector<Slot> m_slots;
    QVBoxLayout* m_stack;
};

} // namespace ombrel

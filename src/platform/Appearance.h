#pragma once

#include <QDBusVariant>
#include <QObject>

#include <functional>
#include <optional>

namespace ombrel {

// Whether the desktop is light or dark, and whether it asks for reduced motion. Read from the
// desktop portal's settings over D-Bus ("color-scheme", and the desktop's animation setting)
// when a portal answers, else from the application palette. Tests force either value.
class Appearance : public QObject {
    Q_OBJECT
public:
    static Appearance& shared();

    bool isDark() const;
    bool reducesMotion() const;

    // Forces a value (tests, or a user's choice); nullopt returns to what the desktop says.
    void overrideDark(std::optional<bool> dark);
    void overrideReduceMotion(std::optional<bool> reduce);

    // Asks the desktop again (the answer arrives later, through changed()).
    void reload();

signals:
    // Light/dark or reduce motion changed (whatever the cause).
    void changed();

private slots:
    void portalSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    explicit Appearance(QObject* parent = nullptr);
    bool eventFilter(QObject* watched, QEvent* event) override;
    void applyPortalValue(const QString& group, const QString& key, const QVariant& value);
    void update(const std::function<void()>& change);
    bool paletteIsDark() const;

    std::optional<bool> m_darkOverride;
    std::optional<bool> m_reduceOverride;
    std::optional<bool> m_portalDark;
    std::optional<bool> m_portalReduce;
    bool m_paletteDark = false;
    bool m_listening = false;
};

} // namespace ombrel

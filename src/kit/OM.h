#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QWidget;

namespace ombrel {

// A colour token: a light and a dark sRGB value, picked at the moment it is drawn. Kit code
// keeps tokens, never the QColor they resolve to, so a switch of appearance recolours
// everything at the next paint.
class OMColor {
public:
    OMColor() = default;
    // A fixed colour: the same in light and dark.
    OMColor(const QColor& both); // NOLINT(google-explicit-constructor)
    OMColor(const QColor& light, const QColor& dark);

    const QColor& light() const { return m_light; }
    const QColor& dark() const { return m_dark; }
    bool isDynamic() const { return m_dynamic; }

    // The value under the current drawing appearance (see OM::DrawingScope, OM::dark).
    QColor resolve() const;
    // The value under `widget`'s effective appearance.
    QColor resolve(const QWidget* widget) const;
    // The value for an explicit appearance.
    QColor resolved(bool dark) const { return dark ? m_dark : m_light; }

    // The same pair with every alpha multiplied by `alpha` ("accent at 0.12").
    OMColor withAlpha(qreal alpha) const;

    // Painting code may hand a token straight to QPainter/QPen/QBrush: it resolves now.
    operator QColor() const { return resolve(); } // NOLINT(google-explicit-constructor)

    bool operator==(const OMColor& other) const
    {
        return m_light == other.m_light && m_dark == other.m_dark && m_dynamic == other.m_dynamic;
    }

private:
    QColor m_light;
    QColor m_dark;
    bool m_dynamic = false;
};

// Emits `changed` on the main thread whenever the application's effective appearance changes
// (a desktop switch while following the system, or OM::apply).
class OMAppearanceNotifier : public QObject {
    Q_OBJECT
public:
    static OMAppearanceNotifier* shared();
    // Emits `changed` when the effective appearance differs from the last one seen.
    void recheck();
signals:
    void changed();

private:
    OMAppearanceNotifier();
    bool m_lastDark = false;
};

// The kit's palette and its light/dark helpers. Every token is made once on first use and kept;
// an alias returns the very object of its token (`&OM::cyan() == &OM::accent()`).
namespace OM {

// sRGB from 0xRRGGBB; bits 24-31 are ignored.
QColor rgb(quint32 hex, qreal alpha = 1.0);
// A colour as "#" and six upper-case hexadecimal digits of its sRGB red, green and blue, each
// component clamped to 0...1 and rounded half away from zero; nothing for an invalid colour.
std::optional<QString> hexText(const QColor& color);
// A dynamic pair resolved at paint time.
OMColor either(const QColor& light, const QColor& dark);

// Paired tokens.
const OMColor& accent();
const OMColor& accentHover();
const OMColor& accentSoft();
const OMColor& accentText();
const OMColor& deep();
const OMColor& background();
const OMColor& panel();
const OMColor& raised();
const OMColor& sunken();
const OMColor& line();
const OMColor& line2();
const OMColor& fill();
const OMColor& hover();
const OMColor& press();
const OMColor& text();
const OMColor& text2();
const OMColor& text3();
const OMColor& ok();
const OMColor& warn();
const OMColor& danger();
const OMColor& okText();
const OMColor& warnText();
const OMColor& dangerText();
const OMColor& shadow();

// Fixed tokens.
const OMColor& onAccent();
const OMColor& record();
const OMColor& glassSheen();

// Aliases: the same object as the token named in the comment.
const OMColor& cyan(); // accent
const OMColor& purple(); // accent
const OMColor& onCyan(); // onAccent
const OMColor& cyanText(); // accentText
const OMColor& purpleText(); // accentText
const OMColor& surface(); // panel
const OMColor& panel2(); // raised
const OMColor& selection(); // accentSoft
const OMColor& glassTint(); // raised
const OMColor& glassRim(); // line2

// (panel2, panel), (accentSoft, panel), (panel2, sunken), (hover, panel); made once.
const std::vector<std::pair<const OMColor*, const OMColor*>>& art();
// Two colours, both `accent` resolved now.
QList<QColor> gradient();

// The appearance the user can choose.
enum class Look { system, light, dark };
QString rawValue(Look look);
std::optional<Look> lookFromRawValue(const QString& raw);
QList<Look> allLooks();
QString title(Look look); // "Same as my system", "Light", "Dark" (kit table)

// Sets the application's appearance: `system` follows the desktop again.
void apply(Look look);
Look appliedLook();

// Whether `widget` (or, with none, the application) is shown dark. A widget, or any of its
// ancestors, may force an appearance with forceAppearance().
bool isDark(const QWidget* widget = nullptr);
// Forces light (false) or dark (true) on a widget and everything inside it; nullopt removes it.
void forceAppearance(QWidget* widget, std::optional<bool> dark);
// Gives a label (or any widget drawing text with its palette) the colour under its own
// appearance; call again on an appearance change.
void setTextInk(QWidget* widget, const OMColor& colour);

// Whether tokens resolved without a widget come out dark right now: an open DrawingScope or
// OM::dark wins, else the application's appearance.
bool isDrawingDark();

// Runs `body` once, synchronously, with dark as the current drawing appearance (for painting
// into off-screen images with the dark look).
void dark(const std::function<void()>& body);

// Makes a widget's effective appearance the current drawing appearance for its lifetime; kit
// views open one at the top of paintEvent so plain resolve() calls follow the widget.
class DrawingScope {
public:
    explicit DrawingScope(const QWidget* widget);
    explicit DrawingScope(bool dark);
    ~DrawingScope();
    DrawingScope(const DrawingScope&) = delete;
    DrawingScope& operator=(const DrawingScope&) = delete;

private:
    int m_previous;
};

// Runs `onChange` on the main thread whenever the application's effective appearance changes
// (desktop switch or apply()). The observation lasts while the returned object is kept.
class Observation {
public:
    virtual ~Observation() = default;
};
[[nodiscard]] std::unique_ptr<Observation> onAppearanceChange(std::function<void()> onChange);

// "1.0" from the application version, or an en dash when none is set.
QString appVersion();
// "Version 1.0", with " (build)" appended when the build differs from the version.
QString appVersionLine();
// The same rule for explicit values, for tests and the about box.
QString versionLine(const QString& shortVersion, const QString& build);

} // namespace OM

} // namespace ombrel

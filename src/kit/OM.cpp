/*
 * Decides whether light or dark applies and turns colour pairs into concrete colours to match.
 * Resolving without a widget looks at g_drawing, then g_look, then the desktop; resolving for a
 * widget walks its parents for a forced appearance, then falls back to g_look and the desktop,
 * ignoring g_drawing. A new look and a desktop switch both end in recheck(), which tells observers
 * only when the application's answer flips. The look and the drawing state are globals shared by
 * all callers, so use them from the GUI thread.
 */
#include "kit/OM.h"

#include "platform/Appearance.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPalette>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace ombrel {

namespace {

// -1: no drawing appearance set (follow the application); 0 light; 1 dark.
int g_drawing = -1;

// Written only by apply(), which follows the change with a recheck(); setting it elsewhere would
// leave observers untold.
OM::Look g_look = OM::Look::system;

// Dynamic widget property: true is dark, false is light, and absent means the parent decides.
const char* const kForcedProperty = "omForcedAppearance";

bool systemIsDark()
{
    return Appearance::shared().isDark();
}

bool applicationIsDark()
{
    switch (g_look) {
    case OM::Look::light:
        return false;
    case OM::Look::dark:
        return true;
    case OM::Look::system:
        break;
    }
    return systemIsDark();
}

// Multiplies the alpha instead of replacing it: 0.10 scaled by 0.5 gives about 0.05. The clamp
// keeps factors above 1 from leaving the valid range.
QColor scaledAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(std::clamp(color.alphaF() * alpha, 0.0, 1.0));
    return color;
}

// Owns one signal connection and cuts it when destroyed. Disconnecting a connection that has
// already gone does nothing, so the object may outlive the notifier.
class ObservationImpl : public OM::Observation {
public:
    explicit ObservationImpl(QMetaObject::Connection connection)
        : m_connection(std::move(connection))
    {
    }
    ~ObservationImpl() override { QObject::disconnect(m_connection); }

private:
    QMetaObject::Connection m_connection;
};

} // namespace

// ---- OMColor ------------------------------------------------------------------------------

OMColor::OMColor(const QColor& both)
    : m_light(both)
    , m_dark(both)
{
}

// Two values make the token dynamic even when they are equal, so it does not compare equal to a
// fixed token of the same colour.
OMColor::OMColor(const QColor& light, const QColor& dark)
    : m_light(light)
    , m_dark(dark)
    , m_dynamic(true)
{
}

QColor OMColor::resolve() const
{
    return m_dynamic ? resolved(OM::isDrawingDark()) : m_light;
}

QColor OMColor::resolve(const QWidget* widget) const
{
    return m_dynamic ? resolved(OM::isDark(widget)) : m_light;
}

// Works on a copy, because the tokens are shared objects. The copy keeps m_dynamic, so a pair
// still follows the appearance afterwards.
OMColor OMColor::withAlpha(qreal alpha) const
{
    OMColor copy = *this;
    copy.m_light = scaledAlpha(m_light, alpha);
    copy.m_dark = scaledAlpha(m_dark, alpha);
    return copy;
}

// ---- notifier -----------------------------------------------------------------------------

OMAppearanceNotifier::OMAppearanceNotifier()
    : QObject(QCoreApplication::instance())
    , m_lastDark(applicationIsDark())
{
    connect(&Appearance::shared(), &Appearance::changed, this, &OMAppearanceNotifier::recheck);
}

OMAppearanceNotifier* OMAppearanceNotifier::shared()
{
    // The application owns the notifier and deletes it at its end. The QPointer then reads null,
    // so a later call makes a new notifier instead of returning a dangling pointer.
    static QPointer<OMAppearanceNotifier> instance;
    if (!instance)
        instance = new OMAppearanceNotifier;
    return instance;
}

void OMAppearanceNotifier::recheck()
{
    // Compares results, not settings: going from `system` on a dark desktop to `dark` leaves the
    // answer true and emits nothing.
    const bool dark = applicationIsDark();
    if (dark == m_lastDark)
        return;
    // Stored before the signal, so a slot that leads back here compares with the new value and
    // does not emit again.
    m_lastDark = dark;
    emit changed();
}

namespace OM {

// Each shift and mask takes out one byte: 0x4F5BFF gives red 79, green 91 and blue 255.
QColor rgb(quint32 hex, qreal alpha)
{
    QColor color = QColor::fromRgb((hex >> 16) & 0xff, (hex >> 8) & 0xff, hex & 0xff);
    color.setAlphaF(alpha);
    return color;
}

std::optional<QString> hexText(const QColor& color)
{
    if (!color.isValid())
        return std::nullopt;
    const auto channel = [](double component) {
        // Written as a negated test so that NaN, for which every comparison is false, also gives 0
        // and never reaches the conversion to int.
        if (!(component > 0))
            return 0;
        // 0.5 becomes 127.5, rounds to 128 and prints as 80.
        return int(std::round(std::min(component, 1.0) * 255.0));
    };
    // Extended colours keep components outside 0...1; every other kind converts to sRGB.
    const QColor rgb = color.spec() == QColor::ExtendedRgb ? color : color.toRgb();
    return QString::asprintf(
        "#%02X%02X%02X", channel(rgb.redF()), channel(rgb.greenF()), channel(rgb.blueF()));
}

OMColor either(const QColor& light, const QColor& dark)
{
    return OMColor(light, dark);
}

// Defines one token function around a local static, so the address stays the same for the whole
// run; the aliases and art() depend on that. The comma inside rgb(hex, alpha) is protected by its
// parentheses and does not split the macro argument.
#define OM_PAIR(name, light, dark)                                                                 \
    const OMColor& name()                                                                          \
    {                                                                                              \
        static const OMColor token = either(light, dark);                                          \
        return token;                                                                              \
    }

OM_PAIR(accent, rgb(0x4F5BFF), rgb(0x5560F5))
OM_PAIR(accentHover, rgb(0x3F4BF0), rgb(0x6B76FF))
OM_PAIR(accentSoft, rgb(0x4F5BFF, 0.10), rgb(0x5560F5, 0.18))
OM_PAIR(accentText, rgb(0x3D49E6), rgb(0x8A93FF))
OM_PAIR(deep, rgb(0x3D49E6), rgb(0x4A56F0))
OM_PAIR(background, rgb(0xF4F5F7), rgb(0x0E0F12))
OM_PAIR(panel, rgb(0xFFFFFF), rgb(0x15171B))
OM_PAIR(raised, rgb(0xFFFFFF), rgb(0x1B1D22))
OM_PAIR(sunken, rgb(0xEEF0F3), rgb(0x111216))
OM_PAIR(line, rgb(0x111318, 0.08), rgb(0xFFFFFF, 0.07))
OM_PAIR(line2, rgb(0x111318, 0.14), rgb(0xFFFFFF, 0.12))
OM_PAIR(fill, rgb(0x111318, 0.045), rgb(0xFFFFFF, 0.05))
OM_PAIR(hover, rgb(0x111318, 0.06), rgb(0xFFFFFF, 0.07))
OM_PAIR(press, rgb(0x111318, 0.09), rgb(0xFFFFFF, 0.10))
OM_PAIR(text, rgb(0x14161B), rgb(0xEDEEF1))
OM_PAIR(text2, rgb(0x5A5F6B), rgb(0xA2A6B0))
OM_PAIR(text3, rgb(0x80858F), rgb(0x6C707A))
OM_PAIR(ok, rgb(0x17A06A), rgb(0x35C08A))
OM_PAIR(warn, rgb(0xC98A12), rgb(0xE3A93B))
OM_PAIR(danger, rgb(0xE0464F), rgb(0xF0626A))
OM_PAIR(okText, rgb(0x0F7A50), rgb(0x35C08A))
OM_PAIR(warnText, rgb(0x96650A), rgb(0xE3A93B))
OM_PAIR(dangerText, rgb(0xC8323C), rgb(0xF0626A))
OM_PAIR(shadow, rgb(0x111318, 0.16), rgb(0x000000, 0.55))

#undef OM_PAIR

const OMColor& onAccent()
{
    static const OMColor token(QColor(Qt::white));
    return token;
}

const OMColor& record()
{
    static const OMColor token(rgb(0xFF3B30));
    return token;
}

const OMColor& glassSheen()
{
    static const OMColor token(QColor(Qt::transparent));
    return token;
}

const OMColor& cyan()
{
    return accent();
}
const OMColor& purple()
{
    return accent();
}
const OMColor& onCyan()
{
    return onAccent();
}
const OMColor& cyanText()
{
    return accentText();
}
const OMColor& purpleText()
{
    return accentText();
}
const OMColor& surface()
{
    return panel();
}
const OMColor& panel2()
{
    return raised();
}
const OMColor& selection()
{
    return accentSoft();
}
const OMColor& glassTint()
{
    return raised();
}
const OMColor& glassRim()
{
    return line2();
}

const std::vector<std::pair<const OMColor*, const OMColor*>>& art()
{
    // Keeps pointers to the tokens, not resolved colours, so the pairs still follow the appearance
    // when painted.
    static const std::vector<std::pair<const OMColor*, const OMColor*>> list = {
        {&panel2(), &panel()},
        {&accentSoft(), &panel()},
        {&panel2(), &sunken()},
        {&hover(), &panel()},
    };
    return list;
}

QList<QColor> gradient()
{
    return {accent().resolve(), accent().resolve()};
}

QString rawValue(Look look)
{
    switch (look) {
    case Look::system:
        return QStringLiteral("system");
    case Look::light:
        return QStringLiteral("light");
    case Look::dark:
        return QStringLiteral("dark");
    }
    // Reached only by a value outside the enumeration. With no default case, the compiler can warn
    // when Look gains a value that is not handled.
    return {};
}

// Searches through rawValue(), so each spelling is kept in one place. The match is exact and
// case-sensitive: "Dark" gives nothing. A new look must also be in allLooks() to be found.
std::optional<Look> lookFromRawValue(const QString& raw)
{
    for (Look look : allLooks()) {
        if (rawValue(look) == raw)
            return look;
    }
    return std::nullopt;
}

QList<Look> allLooks()
{
    return {Look::system, Look::light, Look::dark};
}

QString title(Look look)
{
    switch (look) {
    case Look::system:
        return QCoreApplication::translate("family", "Same as my system");
    case Look::light:
        return QCoreApplication::translate("family", "Light");
    case Look::dark:
        return QCoreApplication::translate("family", "Dark");
    }
    return {};
}

void apply(Look look)
{
    // Must come before recheck(), which reads g_look to work out the new answer.
    g_look = look;
    OMAppearanceNotifier::shared()->recheck();
}

Look appliedLook()
{
    return g_look;
}

// The nearest forced widget wins, so a light panel inside a dark window stays light.
// parentWidget() also leads from a dialog to its owner, so dialogs inherit a forced appearance
// too.
bool isDark(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant forced = w->property(kForcedProperty);
        if (forced.isValid())
            return forced.toBool();
    }
    return applicationIsDark();
}

void setTextInk(QWidget* widget, const OMColor& colour)
{
    // Starts from the widget's present palette so that its other roles are kept. What goes in is a
    // resolved colour, which no longer follows the token.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour.resolve(widget));
    widget->setPalette(palette);
}

void forceAppearance(QWidget* widget, std::optional<bool> dark)
{
    if (!widget)
        return;
    // Setting an invalid QVariant removes a dynamic property, which hands the decision back to the
    // parents. No changed() follows, so colours already put in palettes need setTextInk() again.
    widget->setProperty(kForcedProperty, dark ? QVariant(*dark) : QVariant());
    widget->update();
}

bool isDrawingDark()
{
    if (g_drawing >= 0)
        return g_drawing == 1;
    return applicationIsDark();
}

void dark(const std::function<void()>& body)
{
    // The scope restores the earlier state even if `body` throws.
    DrawingScope scope(true);
    if (body)
        body();
}

// Scopes nest by remembering the value they replace: -1 becomes 1, an inner light scope makes it
// 0, and closing them gives 1, then -1. They must close in reverse order, as local variables do.
DrawingScope::DrawingScope(const QWidget* widget)
    : m_previous(g_drawing)
{
    g_drawing = isDark(widget) ? 1 : 0;
}

DrawingScope::DrawingScope(bool dark)
    : m_previous(g_drawing)
{
    g_drawing = dark ? 1 : 0;
}

DrawingScope::~DrawingScope()
{
    g_drawing = m_previous;
}

std::unique_ptr<Observation> onAppearanceChange(std::function<void()> onChange)
{
    auto* notifier = OMAppearanceNotifier::shared();
    // The notifier is also the context object, so the connection ends with whichever goes first,
    // the notifier or the returned observation.
    return std::make_unique<ObservationImpl>(QObject::connect(
        notifier, &OMAppearanceNotifier::changed, notifier, [fn = std::move(onChange)] {
            if (fn)
                fn();
        }));
}

QString appVersion()
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QString(QChar(0x2013)) : version;
}

QString appVersionLine()
{
    // Without an application object, or without the property on it, the build is empty and the
    // suffix is left out.
    return versionLine(appVersion(),
        QCoreApplication::instance()
            ? QCoreApplication::instance()->property("buildVersion").toString()
            : QString());
}

// "1.0" with build "57" gives "Version 1.0 (57)"; with build "1.0" or an empty one it gives
// "Version 1.0".
QString versionLine(const QString& shortVersion, const QString& build)
{
    const QString version = shortVersion.isEmpty() ? QString(QChar(0x2013)) : shortVersion;
    QString line = QCoreApplication::translate("family", "Version %1").arg(version);
    if (!build.isEmpty() && build != version)
        line += QStringLiteral(" (%1)").arg(build);
    return line;
}

} // namespace OM

} // namespace ombrel

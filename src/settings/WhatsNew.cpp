/*
 * Picks the release notes that are new to the user and shows them in a centred glass window. The
 * notes come from a JSON resource in the program, or from a replaceable source, and are filtered
 * and sorted against the installed version and the one last seen. After an update the stored
 * version is read and then overwritten before anything is decided, so the same version does not
 * announce itself twice; showing the latest notes on request leaves that setting alone. The window
 * turns the notes into widgets when it is constructed, and a shared guarded pointer lets a new
 * window replace the older one.
 */
#include "settings/WhatsNew.h"

#include "kit/AppLogo.h"
#include "kit/GlassButton.h"
#include "kit/GlassView.h"
#include "kit/KitSurface.h"
#include "kit/LabelWrapping.h"
#include "kit/OM.h"
#include "kit/OMMetrics.h"
#include "kit/OMMotion.h"
#include "kit/OMSymbolView.h"
#include "kit/OMType.h"
#include "platform/Defaults.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

// The help page and the release notes are built into the static library; their resource must be
// registered by name.
static void registerCaptureHelp()
{
    // Has to stay outside the namespace: the macro declares an external function, which would
    // otherwise be looked up inside ombrel and fail to link.
    Q_INIT_RESOURCE(capture_help);
}

namespace ombrel {

void registerHelpResources()
{
    // The static initialiser runs once however often this is called, so callers can ask for
    // registration each time they need a resource.
    static const bool registered = [] {
        registerCaptureHelp();
        return true;
    }();
    Q_UNUSED(registered)
}

namespace whatsnew_detail {

// The window on show, or null; the guarded pointer clears itself when the window is deleted.
QPointer<WhatsNewWindow>& open()
{
    static QPointer<WhatsNewWindow> window;
    return window;
}

constexpr int glassWidth = 620;
constexpr int textWidth = 506;

// Splits at the dots and skips empty parts: "1.10.2" gives 1, 10, 2. A part that is not a plain
// number, or is too large, becomes 0 but keeps its place, so "1.2b.3" gives 1, 0, 3 and later
// parts still line up.
QList<qint64> parts(const QString& version)
{
    QList<qint64> numbers;
    for (const QString& part : version.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        bool ok = false;
        const qint64 value = part.toLongLong(&ok, 10);
        numbers.append(ok ? value : 0);
    }
    return numbers;
}

QLabel* label(const QString& text, const QFont& font, const OMColor& color, QWidget* parent)
{
    auto* made = new QLabel(text, parent);
    made->setFont(font);
    kit::setTextColor(made, color);
    return made;
}

QLabel* overline(const QString& text, const OMColor& color, QWidget* parent)
{
    const OMType::OverlineText line = OMType::overlineText(text, color);
    return label(line.text, line.font, line.color, parent);
}

// One change: a sparkle and the text on a soft panel.
class ChangeRow : public QWidget {
public:
    ChangeRow(const QString& text, int textWidth, QWidget* parent)
        : QWidget(parent)
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(14, 11, 14, 11);
        row->setSpacing(12);
        auto* mark = new OMSymbolView(QStringLiteral("sparkle"), 15, OMType::Weight::regular,
            OM::accentText(), QSize(24, 18), this);
        // Aligned to the top so that the sparkle stays beside the first line when the words wrap.
        row->addWidget(mark, 0, Qt::AlignTop);
        QLabel* words = label(text, OMType::body(), OM::text(), this);
        wrapsWords(words);
        // At most the text width, and less where the list is narrower (a scroll bar beside
        // it): the row keeps its right edge inside the list and the words wrap sooner.
        words->setMaximumWidth(textWidth);
        // Half the text width, 253 of 506, is the least the words may shrink to, which keeps the
        // layout from squeezing them into a narrow column.
        words->setMinimumWidth(textWidth / 2);
        words->setAccessibleName(text);
        row->addWidget(words, 1);
        setAccessibleName(text);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(OM::line().resolve(this), 1));
        painter.setBrush(OM::panel().resolve(this));
        // The inset of half a pixel keeps the whole one-pixel border inside the row.
        painter.drawRoundedRect(
            QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), OMRadius::small, OMRadius::small);
    }
};

} // namespace whatsnew_detail

// Takes all or nothing: one malformed entry or change empties the whole result, so a partly read
// history is never shown. Callers cannot tell bad data from an empty array, and treat both as
// nothing to show.
QList<ReleaseNotes> WhatsNew::decode(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return {};
    QList<ReleaseNotes> releases;
    for (const QJsonValue& entry : document.array()) {
        // Converting something that is not an object gives an empty one, so the lookups below are
        // harmless and the check after them rejects the entry.
        const QJsonObject object = entry.toObject();
        const QJsonValue version = object.value(QStringLiteral("version"));
        const QJsonValue headline = object.value(QStringLiteral("headline"));
        const QJsonValue changes = object.value(QStringLiteral("changes"));
        if (!entry.isObject() || !version.isString() || !headline.isString() || !changes.isArray())
            return {};
        ReleaseNotes notes {version.toString(), headline.toString(), {}};
        for (const QJsonValue& change : changes.toArray()) {
            if (!change.isString())
                return {};
            notes.changes.append(change.toString());
        }
        releases.append(notes);
    }
    return releases;
}

QList<ReleaseNotes> WhatsNew::bundled()
{
    // A replacement source supplies finished notes and bypasses both the resource and the
    // decoding.
    if (source)
        return source();
    // Must come before the file is opened, or the resource path would not be found.
    registerHelpResources();
    QFile file(resourcePath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return decode(file.readAll());
}

QString WhatsNew::installedVersion()
{
    return version ? version() : QCoreApplication::applicationVersion();
}

bool WhatsNew::isNewer(const QString& first, const QString& than)
{
    const QList<qint64> a = whatsnew_detail::parts(first);
    const QList<qint64> b = whatsnew_detail::parts(than);
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        const qint64 left = i < a.size() ? a[i] : 0;
        const qint64 right = i < b.size() ? b[i] : 0;
        if (left != right)
            return left > right;
    }
    // Equal versions must give false: the sort in unseen() relies on a strict order.
    return false;
}

// Returns the notes to show, newest first. With notes for 1.0 to 1.3, version 1.2 installed and
// 1.0 last seen, the result is 1.2, 1.1. With no last seen version it is 1.2 alone.
QList<ReleaseNotes> WhatsNew::unseen(const QList<ReleaseNotes>& releases, const QString& installed,
    const std::optional<QString>& lastSeen)
{
    QList<ReleaseNotes> kept;
    for (const ReleaseNotes& notes : releases) {
        // Leaves out notes for versions above the installed one.
        if (!isNewer(notes.version, installed))
            kept.append(notes);
    }
    // The stable sort keeps entries of equal version in the order of the source.
    std::stable_sort(kept.begin(), kept.end(),
        [](const ReleaseNotes& a, const ReleaseNotes& b) { return isNewer(a.version, b.version); });
    // Taking the first element this way is also valid for an empty list, which stays empty.
    if (!lastSeen)
        return kept.mid(0, 1);
    QList<ReleaseNotes> result;
    for (const ReleaseNotes& notes : kept) {
        if (isNewer(notes.version, *lastSeen))
            result.append(notes);
    }
    return result;
}

void WhatsNew::showIfUpdated(bool isNewInstall)
{
    const QString installed = installedVersion();
    Defaults& defaults = Defaults::standard();
    // The old value must be read before the next line overwrites it.
    const QVariant stored = defaults.value(seenVersionKey);
    // Stored ahead of the early returns. A new install thus gets no notes now but has a starting
    // point for its next update.
    defaults.set(seenVersionKey, installed);
    if (isNewInstall)
        return;
    // A setting that is missing or not a string leaves this absent, and then only the newest notes
    // are shown.
    std::optional<QString> lastSeen;
    if (stored.typeId() == QMetaType::QString)
        lastSeen = stored.toString();
    // Compares the text, so "1.2" and "1.2.0" pass as different; unseen() then finds nothing newer
    // and no window opens.
    if (lastSeen == installed)
        return;
    const QList<ReleaseNotes> notes = unseen(bundled(), installed, lastSeen);
    if (!notes.isEmpty())
        WhatsNewWindow::present(notes, installed);
}

void WhatsNew::showLatest()
{
    const QString installed = installedVersion();
    // Passing no last seen version limits the result to the newest notes that apply to this
    // install.
    const QList<ReleaseNotes> notes = unseen(bundled(), installed, std::nullopt);
    if (!notes.isEmpty())
        WhatsNewWindow::present(notes, installed);
}

// ---- the window

WhatsNewWindow* WhatsNewWindow::current()
{
    return whatsnew_detail::open();
}

void WhatsNewWindow::present(const QList<ReleaseNotes>& releases, const QString& installed)
{
    if (WhatsNewWindow* old = current()) {
        // Hidden at once because deletion waits for the event loop. Until then the guarded pointer
        // would still name the old window, so it is cleared by hand.
        old->hide();
        old->deleteLater();
        whatsnew_detail::open() = nullptr;
    }
    auto* window = new WhatsNewWindow(releases, installed);
    whatsnew_detail::open() = window;
    window->open();
}

WhatsNewWindow::WhatsNewWindow(const QList<ReleaseNotes>& releases, const QString& installed)
    : GlassPopover(OMRadius::dialog, false)
{
    setMovableByBackground(true);
    using namespace whatsnew_detail;
    setWindowTitle(QStringLiteral("What's New"));
    // Closing only hides the window; present() deletes it when a new one takes its place.
    setAttribute(Qt::WA_DeleteOnClose, false);
    QWidget* surface = glass();
    auto* column = new QVBoxLayout(surface);
    column->setContentsMargins(26, 30, 26, 24);
    column->setSpacing(8);

    QLabel* icon = appIconView(56, surface);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addSpacing(4);
    column->addWidget(
        overline(QStringLiteral("What's new in Ombrel Capture"), OM::accentText(), surface), 0,
        Qt::AlignHCenter);
    column->addSpacing(-2);
    // The first release is the newest when the list comes from unseen(), so its headline stands
    // for all of them.
    m_headline = releases.isEmpty() ? QString() : releases.first().headline;
    QLabel* headline = label(m_headline, OMType::page(), OM::text(), surface);
    wrapsWords(headline);
    headline->setAlignment(Qt::AlignCenter);
    headline->setFixedWidth(540);
    column->addWidget(headline, 0, Qt::AlignHCenter);
    column->addWidget(label(QStringLiteral("You're on version ") + installed
                              + QStringLiteral(". Here's what changed."),
                          OMType::lede(), OM::text2(), surface),
        0, Qt::AlignHCenter);
    column->addSpacing(10);

    auto* list = new QWidget();
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    // Headings appear only when several releases have to be told apart.
    const bool headed = releases.size() > 1;
    for (qsizetype i = 0; i < releases.size(); ++i) {
        if (headed) {
            if (i > 0)
                rows->addSpacing(10);
            const QString heading = QStringLiteral("In version ") + releases[i].version;
            m_headings.append(heading);
            rows->addWidget(overline(heading, OM::text3(), list));
        }
        for (const QString& change : releases[i].changes) {
            auto* row = new ChangeRow(change, textWidth, list);
            m_changeRows.append(row);
            rows->addWidget(row);
        }
    }
    auto* scroll = new QScrollArea(surface);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the list follow the width of the view, so the words wrap again when a scroll bar takes
    // some of it. Sideways scrolling is off for the same reason.
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(list);
    // The glass shows through: the scroll area would fill its page with the window colour.
    list->setAutoFillBackground(false);
    // The list's height at the width it gets (its words wrap to it), up to the limit.
    const int listWidth = glassWidth - 2 * 26;
    // Measured after all rows are in. The side margins of 26 leave 568 of the 620 for the list;
    // its height at that width is used up to the limit, and beyond that it scrolls.
    scroll->setFixedHeight(std::min(listHeightLimit,
        rows->hasHeightForWidth() ? rows->heightForWidth(listWidth) : list->sizeHint().height()));
    m_scroll = scroll;
    column->addWidget(scroll);
    column->addSpacing(4);

    QLabel* hint
        = label(QStringLiteral("See this again any time: What's New in the Ombrel Capture menu."),
            OMType::small(), OM::text3(), surface);
    column->addWidget(hint, 0, Qt::AlignHCenter);
    column->addSpacing(6);
    // Guards the button's callback against a window that no longer exists.
    const QPointer<WhatsNewWindow> self(this);
    auto* gotIt = new GlassButton(QStringLiteral("Got It"), true, [self] {
        if (self)
            self->finish();
    });
    gotIt->setToolTip(QStringLiteral("Close What's New"));
    gotIt->setAccessibleName(QStringLiteral("Got It"));
    column->addWidget(gotIt);
    surface->setFixedWidth(glassWidth);
}

void WhatsNewWindow::open()
{
    glass()->adjustSize();
    adjustSize();
    // Takes the larger of both size hints in each direction, so the content is not cut off.
    const QSize size = sizeHint().expandedTo(glass()->sizeHint());
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen && !QGuiApplication::screens().isEmpty())
        screen = QGuiApplication::screens().first();
    const QRect visible = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    // Moves back from the screen's centre by half the size, which centres the window in the area
    // free of panels.
    present(QRect(visible.center() - QPoint(size.width() / 2, size.height() / 2), size));
    // The rows collected by the constructor enter one after another; this comes after the window
    // has been presented.
    OMMotion::stagger(m_changeRows, 8, 0.08);
}

void WhatsNewWindow::finish()
{
    hide();
    // Only the registered window clears the pointer, so finishing a replaced one does not make
    // current() lose its successor.
    if (current() == this)
        whatsnew_detail::open() = nullptr;
}

} // namespace ombrel

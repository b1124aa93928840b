/*
 * Shows one settings section at a time, or search results drawn from the whole catalogue, in a
 * single reused window, and writes the choices made there. Opening the window, picking in the
 * sidebar and clearing the search go through show(), which filters a freshly built catalogue and
 * has fill() replace the page, while typing goes to showResults(), which adds and hides groups in
 * place. Rows come from closures in the catalogue: the small factories make a control, write the
 * new value, then announce its key through changed(). m_section, m_pageTitle and the fade number
 * m_fade are shared by these paths, so they must be updated before a page is filled.
 */
#include "settings/SettingsWindow.h"

#include "account/AppConfig.h"
#include "account/OmbrelAccount.h"
#include "account/OmbrelBarLink.h"
#include "account/SignInWindow.h"
#include "kit/AppLogo.h"
#include "kit/CaptureEffect.h"
#include "kit/GlassView.h"
#include "kit/OMAppHeader.h"
#include "kit/OMDivider.h"
#include "kit/OMLabel.h"
#include "kit/OMMetrics.h"
#include "kit/OMMotion.h"
#include "kit/OMSegmented.h"
#include "kit/OMSwitch.h"
#include "kit/OMSymbol.h"
#include "kit/OMTintedView.h"
#include "kit/OMType.h"
#include "kit/OMWindow.h"
#include "kit/Toast.h"
#include "markup/Backdrop.h"
#include "markup/MarkStyle.h"
#include "platform/Autostart.h"
#include "platform/Defaults.h"
#include "platform/Notifications.h"
#include "reading/PageAddress.h"
#include "room/OMRoom.h"
#include "sending/ChatSender.h"
#include "sending/SendFlow.h"
#include "settings/CaptureStyle.h"
#include "settings/HelpWindow.h"
#include "settings/SettingsShortcutKeys.h"
#include "settings/SettingsViews.h"
#include "settings/ShortcutsWindow.h"
#include "settings/Updater.h"
#include "settings/WhatsNew.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

namespace ombrel {

namespace SettingsWindowFile {

// Set by the first present() and reset by forgetForTesting(). The close handling here leaves it
// alone, so a later present() finds the same window again with its section.
SettingsWindow* theWindow = nullptr;

// The host alone, without scheme or path, for use in labels and tooltips. QUrl finds a host only
// when the address carries a scheme; a bare name is parsed as a path and gives an empty string
// here.
const QString domain()
{
    return QUrl(AppConfig::website).host();
}

// Depends on whether Backdrop is on at the moment of the call, so the text goes stale when that
// changes. The row asks for it when it is made, and refreshDependents() asks again after a change.
QString backdropTip()
{
    return Backdrop::isOn() ? QStringLiteral("The colours behind the picture")
                            : QStringLiteral("Turn on Backdrop above to choose its colours");
}

// The position of the first entry equal to `name`, 0 when none is.
int positionOf(const QStringList& names, const QString& name)
{
    const int at = int(names.indexOf(name));
    return at < 0 ? 0 : at;
}

// A setter over a list of names: writes the entry at the chosen position, ignores others.
std::function<void(int)> writeName(QStringList names, std::function<void(const QString&)> write)
{
    return [names = std::move(names), write = std::move(write)](int index) {
        if (index >= 0 && index < names.size())
            write(names[index]);
    };
}

// The three helpers here stand between the page and the hooks in SettingsWindow::shortcut, each of
// which may be unset. Without a names hook the list is empty, so the popup has no entries and
// chooseShortcut() ignores whatever index it gets.
QStringList shortcutNames()
{
    const auto& names = SettingsWindow::shortcut.names;
    return names ? names() : QStringList();
}

// An unset hook reads as "Off", the same word the code uses for no shortcut, so the hint on the
// Capture page and the key symbols both drop out without a check of their own.
QString shortcutName()
{
    const auto& current = SettingsWindow::shortcut.current;
    return current ? current() : QStringLiteral("Off");
}

// Falls back to the stored name itself when no words hook is set.
QString shortcutWords(const QString& name)
{
    const auto& words = SettingsWindow::shortcut.words;
    return words ? words(name) : name;
}

// A Bool the rows store inverted: the switch shows on while the key is not true.
bool invertedOn(const char* key)
{
    // The default of false means a key never written shows the switch on. With crashReportsOff
    // missing, boolValue gives false and this returns true; once the key is true it returns false.
    return !Defaults::standard().boolValue(QString::fromLatin1(key), false);
}

// Must stay the mirror of invertedOn(): switching off stores true, switching on stores false.
// Passing the same key to both is what keeps a row's reading and writing in step.
void setInverted(const char* key, bool on)
{
    Defaults::standard().set(QString::fromLatin1(key), !on);
}

} // namespace SettingsWindowFile

using namespace SettingsWindowFile;

// Starts with no hooks set; the helpers above and chooseShortcut() check each hook before calling
// it, so the page also works before they are filled in.
SettingsWindow::Shortcut SettingsWindow::shortcut;

// A replaceable step in bringForward(). The default looks the window up at call time instead of
// capturing it, so it does nothing when there is no window. It may also be set to null, which
// bringForward() checks.
std::function<void()> SettingsWindow::requestActivation = [] {
    if (QWidget* window = SettingsWindowFile::theWindow)
        window->activateWindow();
};

SettingsWindow* SettingsWindow::current()
{
    return theWindow;
}

void SettingsWindow::forgetForTesting()
{
    // The pointer is emptied before the destructor runs, so anything that calls current() while
    // the window is being torn down gets null and not a half-destroyed window.
    delete std::exchange(theWindow, nullptr);
}

// With a window already there, its own section is presented again. Otherwise the stored number
// decides: a missing value or one that is not a number becomes 0, and a number that belongs to no
// section falls back to general.
void SettingsWindow::present()
{
    if (theWindow) {
        present(theWindow->m_section);
        return;
    }
    const QVariant stored = Defaults::standard().value(QString::fromLatin1(lastSectionKey));
    bool isInt = false;
    const int raw = stored.toInt(&isInt);
    present(SettingsSection::fromRawValue(isInt && stored.isValid() ? raw : 0)
                .value_or(SettingsSection::general));
}

// The page is filled before the window comes forward, and without animation, so the first thing
// seen is the finished section. This also holds when the window is already open: the page is
// rebuilt, not just raised.
void SettingsWindow::present(SettingsSection section)
{
    if (!theWindow)
        theWindow = new SettingsWindow;
    theWindow->show(section, false);
    theWindow->bringForward();
}

// Builds the frame only: the strip with the search field, the sidebar and an empty scrolling page.
// No section is loaded here, so the window must get a show(section, animated) call before it has
// content, which present() makes.
SettingsWindow::SettingsWindow()
    : QWidget(nullptr, Qt::Window)
{
    setWindowTitle(QStringLiteral("Ombrel Capture Settings"));
    setObjectName(QStringLiteral("settingsWindow"));
    resize(900, 580);
    setMinimumSize(780, 460);
    OMWindow::style(this);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* strip = new QWidget;
    strip->setFixedHeight(int(OMWindow::toolbarHeight));
    auto* stripRow = new QHBoxLayout(strip);
    stripRow->setContentsMargins(16, 0, 12, 0);
    stripRow->addWidget(AppLogo::header(20));
    auto* settingsWord = new OMLabel(QStringLiteral("Settings"), OMType::label(), OM::text3(), 1);
    stripRow->addSpacing(6);
    stripRow->addWidget(settingsWord);
    stripRow->addStretch(1);
    m_search = new QLineEdit;
    m_search->setPlaceholderText(QStringLiteral("Search settings"));
    m_search->setAccessibleName(QStringLiteral("Search settings"));
    m_search->setToolTip(QStringLiteral("Find a setting by its name or what it does"));
    m_search->setFont(OMType::label());
    m_search->setFixedWidth(220);
    m_search->setClearButtonEnabled(true);
    // Fires for typing and for clear() in code alike. Code that empties the field and then shows a
    // page itself has to block this signal, or the page would be built twice.
    connect(m_search, &QLineEdit::textChanged, this, &SettingsWindow::searchChanged);
    stripRow->addWidget(m_search);
    root->addWidget(strip);
    root->addWidget(new OMDivider(false));

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    m_sidebar = new SettingsSidebar;
    m_sidebar->setFixedWidth(int(OMLayout::sidebarWidth));
    std::vector<SettingsSection> all(
        SettingsSection::allCases.begin(), SettingsSection::allCases.end());
    m_sidebar->setSections(all);
    // The callbacks below hold this guarded pointer, which turns null when the window is
    // destroyed, so a late call ends quietly instead of reaching a dead object.
    QPointer<SettingsWindow> self(this);
    m_sidebar->onSelect = [self](SettingsSection section) {
        if (self)
            self->choose(section);
    };
    body->addWidget(m_sidebar);

    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The page takes the width of the viewport, which is what makes the wrapping labels wrap; with
    // the horizontal bar off, content wider than that could not be scrolled to.
    m_scroll->setWidgetResizable(true);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_page = new QWidget;
    m_page->setAutoFillBackground(false);
    m_page->setObjectName(QStringLiteral("settingsPage"));
    m_stack = new QVBoxLayout(m_page);
    m_stack->setContentsMargins(32, 24, 32, 32);
    m_stack->setSpacing(24);
    // Without this a page with few groups would have its spare height shared out between them.
    m_stack->setAlignment(Qt::AlignTop);
    m_scroll->setWidget(m_page);
    body->addWidget(m_scroll, 1);
    root->addLayout(body, 1);

    // Needs the size set above, since rect() gives half the window to subtract. On a free area of
    // 1920 by 1040 at the origin, the centre 959,519 less 449,289 places the corner at 510,230.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    // Focus given to the window lands on the sidebar, so the arrow keys move between sections
    // straight away, without a click first.
    setFocusProxy(m_sidebar);
    m_sidebar->setFocus();
    // The account row shows who is signed in: it is made again when that changes, however the
    // change came (this window's Sign Out, the sign-in window, the menu, the companion).
    Notifications::observe(OmbrelAccount::changedNote, this, [self](const Notice&) {
        // Put off to the next turn of the event loop, because the notice can come from a click on
        // the Sign Out button, and the rebuild throws away the card that button sits on.
        QTimer::singleShot(0, self, [self] {
            if (self)
                self->accountChanged();
        });
    });
    // Completes an activation that could not take effect while another application was in front. A
    // hidden or minimised window is skipped with m_wantsFocus left as it is, so the wish can still
    // be met at a later activation.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (s != Qt::ApplicationActive || !isVisible() || isMinimized())
            return;
        if (m_wantsFocus)
            activateWindow();
        // The wish is used up by one activation. If it stayed set, each later return to the
        // application would pull this window in front of whichever one the user was working in.
        m_wantsFocus = false;
    });
}

// Closing drops a pending wish for focus, so a window closed while the application was in the
// background does not claim the focus at a later activation. The event then takes its usual course
// through QWidget.
bool SettingsWindow::event(QEvent* event)
{
    if (event->type() == QEvent::Close)
        m_wantsFocus = false;
    return QWidget::event(event);
}

// Reached when the focused child leaves the key unhandled, as Qt then offers it to the parents. A
// child that uses Escape itself therefore keeps it, and the window stays open.
void SettingsWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The order matters: the window leaves the minimised state, the need for focus is noted, the
// window is shown and placed, and only then is it raised and activated.
void SettingsWindow::bringForward()
{
    if (isMinimized())
        showNormal();
    // Read before the attempts to activate below, which could change the answer. True means the
    // application is in the background, so the state handler in the constructor has to ask for
    // focus again once it becomes active.
    m_wantsFocus = QGuiApplication::applicationState() != Qt::ApplicationActive;
    // Qualified on purpose: this class has its own show(section, animated), which hides the
    // inherited one by name.
    QWidget::show();
    // Every showing is kept in the free part of the screen: the room forgets a window when it
    // closes, so keeping only the first showing would let a reopened window sit under a strip.
    OMRoom::keep(this, QStringLiteral("capture"));
    raise();
    if (requestActivation)
        requestActivation();
    activateWindow();
}

// The sidebar's way in. Picking the section already shown does nothing, except during a search:
// then the results are on the page, and the pick has to bring the section back.
void SettingsWindow::choose(SettingsSection section)
{
    const bool searching = !m_search->text().isEmpty();
    if (section == m_section && !searching)
        return;
    if (searching) {
        // Clearing the field unblocked would run searchChanged(), which shows the old m_section
        // without animation just before the wanted section is shown below.
        const QSignalBlocker quiet(m_search);
        m_search->clear();
    }
    show(section, true);
}

// Makes a section current and puts its groups on the page. m_section is set first because fill()
// takes the subtitle from it, and the section is stored at once, so the next start opens here even
// if the fade never finishes.
void SettingsWindow::show(SettingsSection section, bool animated)
{
    m_section = section;
    Defaults::standard().set(QString::fromLatin1(lastSectionKey), section.rawValue());
    m_sidebar->setSelected(section);
    // The catalogue is built afresh for each showing, so texts worked out while building it, such
    // as the docked state, are current. The wanted groups are moved out of that temporary list,
    // which is then dropped.
    std::vector<SettingsGroup> groups;
    for (SettingsGroup& group : catalogue())
        if (group.section == section)
            groups.push_back(std::move(group));
    // Numbers this showing. A fade that ends later compares its own number with m_fade and gives
    // up when a newer section or search has taken over: if fade 4 is running and another showing
    // makes m_fade 5, the callback of 4 fills nothing.
    const int fade = ++m_fade;
    // With motion off or the window not visible the page is filled before this returns. present()
    // and snapshot() rely on that by passing false for animated.
    if (!animated || OMMotion::isStill() || !isVisible()) {
        fill(section.title(), groups);
        return;
    }
    QPointer<SettingsWindow> self(this);
    // The old page fades out, is replaced while it cannot be seen, and fades back in. The callback
    // keeps its own copy of the groups, since the local list is gone by the time it runs.
    OMMotion::fade(m_page, 0, 0.18, [self, fade, groups, section] {
        if (!self || self->m_fade != fade)
            return;
        if (self->m_search->text().trimmed().isEmpty())
            self->fill(section.title(), groups);
        OMMotion::fade(self->m_page, 1, 0.18);
    });
}

// Rebuilds the page only where an account row can be on it: the search results or the account
// section. Other sections need nothing, as the row is made anew when the account section is next
// shown. Emptying m_pageTitle defeats the reuse test in showResults(), which otherwise would keep
// the old rows.
void SettingsWindow::accountChanged()
{
    const QString query = m_search->text().trimmed();
    if (!query.isEmpty()) {
        // The results are made afresh, with the account row as it is now.
        m_pageTitle.clear();
        showResults(query);
    } else if (m_section == SettingsSection::account) {
        show(SettingsSection::account, false);
    }
}

// Empties the page for the next fill. Widgets are hidden at once and deleted later, because the
// call may come from a signal of a control on this very page. Until then they are still children
// of m_page, and being hidden is how isOnPage() tells them from the new rows.
void SettingsWindow::clearPage()
{
    while (QLayoutItem* item = m_stack->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        // Frees the layout's entry, not the widget, which the layout does not own.
        delete item;
    }
    // These lists point at views that are about to be deleted, so they must be emptied together
    // with the page. showResults() then sees no results and starts over.
    m_results.clear();
    m_resultCatalogue.clear();
    m_noResults = nullptr;
}

// Makes one group as a heading above a card. `card` may be null; when given, it receives the card
// so the caller can later change which rows show. With `all` false the card starts without making
// its rows, which suits results that may match only in part.
QWidget* SettingsWindow::groupView(const SettingsGroup& group, SettingsCard** card, bool all)
{
    auto* view = new QWidget;
    auto* box = new QVBoxLayout(view);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(8);
    OMLabel* heading;
    // Matches only the exact heading, so the large title appears on the section page. In search
    // results the heading carries the section's title in front, no longer equals this text and
    // gets the small overline style.
    if (group.heading == QLatin1String("Ombrel Capture")) {
        heading = new OMLabel(group.heading, OMType::title(), OM::text(), 1);
    } else {
        const OMType::OverlineText overline = OMType::overlineText(group.heading, OM::text3());
        heading = new OMLabel(overline.text, overline.font, OM::text3(), 1);
    }
    heading->setObjectName(QStringLiteral("settings.groupHeading"));
    box->addWidget(heading);
    auto* made = new SettingsCard(group.items, all);
    box->addWidget(made);
    if (card)
        *card = made;
    return view;
}

// Replaces the page with a title, a subtitle and the given groups, with their rows made at once.
// The title is also a switch: "Results" changes the subtitle and marks the page as reusable for
// showResults(), and "Capture" brings in the shortcut hint.
void SettingsWindow::fill(const QString& title, const std::vector<SettingsGroup>& groups)
{
    clearPage();
    m_pageTitle = title;
    auto* header = new QWidget;
    auto* headerBox = new QVBoxLayout(header);
    headerBox->setContentsMargins(0, 0, 0, 0);
    headerBox->setSpacing(2);
    auto* titleLabel = new OMLabel(title, OMType::page(), OM::text(), 1);
    titleLabel->setObjectName(QStringLiteral("settings.pageTitle"));
    headerBox->addWidget(titleLabel);
    auto* subtitle = new OMLabel(title == QLatin1String("Results")
            ? QStringLiteral("Every setting that matches, from every section.")
            : m_section.subtitle(),
        OMType::body(), OM::text2(), 0);
    subtitle->setWordWrap(true);
    headerBox->addWidget(subtitle);
    m_stack->addWidget(header);

    QList<QWidget*> risers;
    for (const SettingsGroup& group : groups) {
        QWidget* view = groupView(group, nullptr, true);
        m_stack->addWidget(view);
        risers << view;
    }
    // Read on each fill, so the hint names the shortcut in force at that time. With no shortcut,
    // or no hook to ask, this is "Off" and the hint is left out.
    const QString shortcut = shortcutName();
    if (title == QLatin1String("Capture") && shortcut != QLatin1String("Off")) {
        auto* hint = new OMTintedView(OM::accentSoft(), 10);
        auto* row = new QHBoxLayout(hint);
        row->setContentsMargins(12, 10, 14, 10);
        row->setSpacing(8);
        auto* text = new OMLabel(QStringLiteral("Press ") + keySymbols(shortcut)
                + QStringLiteral(" to capture from anywhere, even while another app is in front."),
            OMType::body(), OM::text2(), 0);
        text->setWordWrap(true);
        text->setObjectName(QStringLiteral("settings.hint"));
        row->addWidget(text, 1);
        m_stack->addWidget(hint);
        risers << hint;
    }
    // Has to come after the rows are added, because it looks them up among the children of the
    // page.
    refreshDependents();
    m_scroll->verticalScrollBar()->setValue(0);
    if (isVisible() && !OMMotion::isStill() && title != QLatin1String("Results"))
        OMMotion::stagger(risers);
}

// Blank input, spaces included, counts as no search and returns to m_section, which a search
// leaves untouched; this also marks it in the sidebar again.
void SettingsWindow::searchChanged(const QString& text)
{
    const QString query = text.trimmed();
    if (query.isEmpty()) {
        show(m_section, false);
        return;
    }
    showResults(query);
}

// Updates the results in place for a new query. The first query of a search sets up an empty page
// and a catalogue; later ones reuse both, making a group's view at its first match and afterwards
// only hiding or showing it.
void SettingsWindow::showResults(const QString& query)
{
    // Invalidates a section change that is still fading out, whose callback would otherwise
    // replace the results with that section.
    ++m_fade;
    m_sidebar->setSelected(std::nullopt);
    // One catalogue serves a run of keystrokes: the rows it made stay while they match.
    if (m_pageTitle != QLatin1String("Results") || m_results.empty()) {
        // Must come before the two lines below: fill() runs clearPage(), which empties
        // m_resultCatalogue and m_results. Done the other way round, the fresh lists would be lost
        // and the loop would find no groups.
        fill(QStringLiteral("Results"), {});
        m_resultCatalogue = catalogue();
        // One entry per group of the catalogue, at the same index. The loop below relies on the
        // two lists having equal length.
        m_results.assign(m_resultCatalogue.size(), {});
    }
    const std::vector<SettingsGroup>& groups = m_resultCatalogue;
    bool any = false;
    for (size_t g = 0; g < groups.size(); ++g) {
        const SettingsGroup& group = groups[g];
        std::vector<bool> shown;
        bool groupShows = false;
        for (const SettingsItem& item : group.items) {
            // The section's title and the group's heading count as words of each item, so a query
            // that matches one of them brings up the whole group.
            QStringList words = item.words();
            words << group.section.title() << group.heading;
            shown.push_back(SettingsSearch::matches(query, words));
            // No early exit once a row matches: showOnly() expects a flag for each item, in the
            // order of the group's items.
            groupShows = groupShows || shown.back();
        }
        ResultGroup& result = m_results[g];
        if (groupShows && !result.view) {
            // Works on a copy, so the kept catalogue retains the plain heading and the words
            // searched by the next query do not change.
            SettingsGroup titled = group;
            titled.heading = group.section.title() + QStringLiteral(": ") + group.heading;
            result.view = groupView(titled, &result.card, false);
            // Result groups keep catalogue order whichever shows first.
            int position = 1;
            // Counts the views already made for earlier groups; the page header holds position 0,
            // hence the start at 1. If groups 0, 2 and 5 have views and group 3 matches now, two
            // come before it and it goes in at 3, ahead of group 5. Hidden views count too, as
            // they keep their place in the layout.
            for (size_t before = 0; before < g; ++before)
                position += m_results[before].view ? 1 : 0;
            m_stack->insertWidget(position, result.view);
        }
        // A group that stops matching is hidden, not deleted, so its rows are there again when a
        // later query matches. Groups that never matched have no view and need nothing.
        if (result.view) {
            result.card->showOnly(shown);
            result.view->setVisible(groupShows);
        }
        any = any || groupShows;
    }
    if (!any && !m_noResults) {
        SettingsItem none;
        const QString nothing
            = QStringLiteral("Nothing matches \u201C") + query + QStringLiteral("\u201D");
        none.title = nothing;
        none.detail = QStringLiteral("Try another word, or clear the search to see every section.");
        none.custom = true;
        none.make = [nothing] {
            auto* label = new OMLabel(nothing
                    + QStringLiteral(
                        ". Try another word, or clear the search to see every section."),
                OMType::body(), OM::text2(), 0);
            label->setWordWrap(true);
            label->setObjectName(QStringLiteral("settings.noResults"));
            return label;
        };
        // The message is built as an ordinary group so that it looks like the other cards. The
        // section passed in merely fills the field; groupView() reads the heading and the items.
        m_noResults = groupView({m_section, QStringLiteral("No results"), {none}}, nullptr, true);
        m_stack->addWidget(m_noResults);
    } else if (any && m_noResults) {
        m_noResults->hide();
        m_noResults->deleteLater();
        m_noResults = nullptr;
    } else if (!any && m_noResults) {
        // The query changed but still matches nothing: say so with the new words.
        m_noResults->hide();
        m_noResults->deleteLater();
        m_noResults = nullptr;
        // Runs once more with m_noResults now null, so the second pass takes the first branch,
        // makes the message for the new query and goes no deeper.
        showResults(query);
        return;
    }
    refreshDependents();
}

// Qt also reports a child that has not been shown yet as hidden, so the explicit flag is needed to
// tell a deliberate hide from a view waiting for its first showing. The climb checks the ancestors
// as well, because clearPage() hides the group's view and not each row inside it.
bool SettingsWindow::isOnPage(const QWidget* widget) const
{
    // Rows of a page being replaced, and result rows that no longer match, are hidden; views
    // just added are shown by the next turn of the event loop.
    for (; widget && widget != m_page; widget = widget->parentWidget())
        if (widget->isHidden() && widget->testAttribute(Qt::WA_WState_ExplicitShowHide))
            return false;
    // A widget from outside the page runs out of parents, ends at null and is refused.
    return widget == m_page;
}

// Finds the live control for a key, or null when its row is not on the page. Rows of a replaced
// page can still be among the children, hence the isOnPage() test. Items whose whole row is their
// own view are not SettingsRow objects and are not found here.
QWidget* SettingsWindow::control(const QString& key) const
{
    for (SettingsRow* row : m_page->findChildren<SettingsRow*>())
        if (row->key() == key && isOnPage(row))
            return row->control();
    return nullptr;
}

// Keeps the Backdrop Look popup in step with the Backdrop switch above it: disabled, with a
// tooltip that says why, while Backdrop is off. Runs after each fill and each announced change, so
// flipping the switch takes effect without rebuilding the page.
void SettingsWindow::refreshDependents()
{
    for (SettingsRow* row : m_page->findChildren<SettingsRow*>()) {
        if (row->key() != QLatin1String("backdropLook"))
            continue;
        if (auto* pop = qobject_cast<QComboBox*>(row->control())) {
            pop->setEnabled(Backdrop::isOn());
            pop->setToolTip(backdropTip());
        }
    }
}

// Turns a shortcut's name into the text shown to the user, with "+" between the keys: words of
// "Ctrl-Shift-2" become "Ctrl+Shift+2". Empty parts are dropped, so a doubled or trailing dash
// leaves no stray plus. "Off" gives an empty string, which popup() reads as "show the name
// itself".
QString SettingsWindow::keySymbols(const QString& name)
{
    if (name == QLatin1String("Off"))
        return {};
    return shortcutWords(name).split(QLatin1Char('-'), Qt::SkipEmptyParts).join(QLatin1Char('+'));
}

// The common end of a write. The value must already be stored when this is called, since listeners
// and refreshDependents() read it back.
void SettingsWindow::changed(const QString& key)
{
    Notifications::post(QString::fromLatin1(changedNote), key);
    refreshDependents();
}

// ---- factories ----------------------------------------------------------------------------

QWidget* SettingsWindow::toggle(const QString& title, const QString& tip,
    std::function<bool()> isOn, std::function<void(bool)> set)
{
    auto* control = new OMSwitch(isOn());
    control->setToolTip(tip);
    control->setAccessibleName(title);
    // Listens to clicked, which a user's click sends and setChecked() does not, so correcting the
    // switch below cannot start another write.
    connect(control, &QAbstractButton::clicked, control, [control, isOn, set](bool on) {
        set(on);
        // After the write the switch is set from the stored state, not from the click. When a
        // write fails, as it can for Open at Startup, it springs back to the real value; the
        // blocker keeps that correction from being signalled as a change.
        const QSignalBlocker quiet(control);
        control->setChecked(isOn());
    });
    return control;
}

// `current` and `set` both speak in positions within `choices`, so the caller must map its own
// values to and from that order.
QWidget* SettingsWindow::segments(const QString& title, const QString& tip,
    const QStringList& choices, std::function<int()> current, std::function<void(int)> set)
{
    auto* control = new OMSegmented(choices, std::nullopt, current());
    control->select(current(), false);
    control->setToolTip(tip);
    control->setAccessibleName(title);
    for (OMSegmented::Segment* segment : control->buttons())
        segment->setToolTip(segment->baseTitle());
    // The write may lead listeners to rebuild the page and with it this control, so it is checked
    // again before being touched. The selection is then read back, as in toggle().
    QPointer<OMSegmented> guard(control);
    control->onChange = [guard, current, set](int index) {
        set(index);
        if (guard)
            guard->select(current(), true);
    };
    return control;
}

// `images` may be shorter than `choices` or empty: an entry without a picture is added as text
// alone. With `keys` true the entries are shown as key symbols, but positions still refer to the
// names in `choices`, which is what the callbacks work with.
QWidget* SettingsWindow::popup(const QString& title, const QString& tip, const QStringList& choices,
    const std::vector<QIcon>& images, bool keys, std::function<int()> current,
    std::function<void(int)> set)
{
    auto* control = new QComboBox;
    control->setFont(OMType::body());
    for (int i = 0; i < choices.size(); ++i) {
        const QString symbols = keys ? keySymbols(choices[i]) : QString();
        const QString shown = symbols.isEmpty() ? choices[i] : symbols;
        if (size_t(i) < images.size() && !images[size_t(i)].isNull())
            control->addItem(images[size_t(i)], shown);
        else
            control->addItem(shown);
    }
    control->setCurrentIndex(current());
    control->setToolTip(tip);
    control->setAccessibleName(title);
    // activated comes from a choice by the user, including picking the entry already chosen, and
    // not from setCurrentIndex(). Setting the index back to the stored value therefore does not
    // write again.
    connect(control, &QComboBox::activated, control, [control, current, set](int index) {
        set(index);
        const QSignalBlocker quiet(control);
        control->setCurrentIndex(current());
    });
    return control;
}

// The result is always an OMButton, though returned as a QWidget; the account row depends on this
// when it casts it back.
QWidget* SettingsWindow::button(const QString& title, const QString& tip, OMButton::Kind kind,
    const QString& symbol, std::function<void()> run)
{
    auto* control = new OMButton(title, kind, OMButton::Size::regular, symbol, std::move(run));
    control->setToolTip(tip);
    control->setAccessibleName(title);
    return control;
}

// ---- the rows -----------------------------------------------------------------------------

void SettingsWindow::setOpenAtStartup(bool on)
{
    // On failure the user gets a warning naming the entry and no notice is posted, so listeners
    // hear only of changes that took place. The switch corrects itself afterwards, because
    // toggle() reads the state again.
    const bool done = on ? Autostart::enable() : Autostart::disable();
    if (!done) {
        Toast::warn(QStringLiteral("Couldn't change Open at Startup: the autostart entry %1 could "
                                   "not be %2.")
                        .arg(Autostart::entryPath(),
                            on ? QStringLiteral("written") : QStringLiteral("removed")));
        return;
    }
    changed(QStringLiteral("openAtStartup"));
}

// Takes a position in the current list of names. The shortcut is set before the change is
// announced, so listeners read the new one, and the message about pressing the keys is left out
// for "Off", where there is nothing to press.
void SettingsWindow::chooseShortcut(int index)
{
    const QStringList names = shortcutNames();
    if (index < 0 || index >= names.size())
        return;
    const QString name = names[index];
    if (shortcut.setCurrent)
        shortcut.setCurrent(name);
    changed(QStringLiteral("captureShortcut"));
    if (name != QLatin1String("Off"))
        Toast::show(QStringLiteral("Press ") + shortcutWords(name)
            + QStringLiteral(" to capture from anywhere."));
}

// Lists the groups of every section in the order they appear. Making the list creates no controls:
// each item carries a `make` closure that runs when its row is needed. Texts passed in as strings
// are fixed now, while the getters are read when the control is made and after it is used.
std::vector<SettingsGroup> SettingsWindow::catalogue()
{
    QPointer<SettingsWindow> self(this);
    // Every write ends the same way; a gone window still lets the owner hear of it.
    auto after = [self](const QString& key) {
        if (self)
            self->changed(key);
        else
            Notifications::post(QString::fromLatin1(changedNote), key);
    };
    // Makes a switch item. The write runs before the notice, so a listener that reads the setting
    // gets the new value. The key is the row's own name in the notice and need not be the key
    // under which the value is stored.
    auto sw = [this, after](QString key, QString title, QString detail, QString tip,
                  std::function<bool()> get, std::function<void(bool)> write) {
        SettingsItem item {key, title, detail, false, false, {}};
        item.make = [this, key, title, tip, get, write, after] {
            return toggle(title, tip, get, [key, write, after](bool on) {
                write(on);
                after(key);
            });
        };
        return item;
    };
    // Makes a popup item for settings stored by name. A stored name that is no longer in the list
    // shows as the first entry, without being rewritten until the user picks one. With colourDots
    // the icons are matched by position, so `names` must follow the order of
    // HighlightPalette::choices().
    auto pop = [this, after](QString key, QString title, QString detail, QString tip,
                   QStringList names, std::function<QString()> get,
                   std::function<void(const QString&)> write, bool colourDots = false) {
        SettingsItem item {key, title, detail, false, false, {}};
        item.make = [this, key, title, tip, names, get, write, after, colourDots] {
            std::vector<QIcon> images;
            if (colourDots)
                for (const HighlightPalette::Choice& choice : HighlightPalette::choices())
                    images.emplace_back(HighlightPalette::dot(choice.color, 14));
            return popup(
                title, tip, names, images, false, [names, get] { return positionOf(names, get()); },
                [key, names, write, after](int index) {
                    if (index < 0 || index >= names.size())
                        return;
                    write(names[index]);
                    after(key);
                });
        };
        return item;
    };
    // A function rather than one item, because the row appears in two sections, both under the
    // same key. It does not use `after`: chooseShortcut() posts the notice itself, and a second
    // one would announce the change twice.
    auto shortcutRow = [this] {
        SettingsItem item {QStringLiteral("captureShortcut"), QStringLiteral("Capture Shortcut"),
            QStringLiteral("Capture from anywhere with one key combination, even while another "
                           "app is in front."),
            false, false, {}};
        item.make = [this] {
            const QStringList names = shortcutNames();
            return popup(
                QStringLiteral("Capture Shortcut"),
                QStringLiteral("The keys that capture from anywhere"), names, {}, true,
                [names] { return positionOf(names, shortcutName()); },
                [this](int index) { chooseShortcut(index); });
        };
        return item;
    };
    // Makes a button item. Nothing is announced after the click; an action that changes something
    // a listener must know of has to do so itself, as the Ombrel Bar row does.
    auto act = [this](QString key, QString title, QString detail, QString label, QString tip,
                   OMButton::Kind kind, QString symbol, std::function<void()> run) {
        SettingsItem item {key, title, detail, false, false, {}};
        item.make = [this, label, tip, kind, symbol, run] {
            return button(label, tip, kind, symbol, run);
        };
        return item;
    };
    using Kind = OMButton::Kind;
    std::vector<SettingsGroup> groups;

    // Open at Startup writes the autostart entry and posts its notice only when that worked.
    SettingsItem openAtStartup {QStringLiteral("openAtStartup"), QStringLiteral("Open at Startup"),
        QStringLiteral("Capture opens when you log in to your computer, so the camera is always "
                       "there."),
        false, false, {}};
    // Goes through setOpenAtStartup() instead of `sw`, whose notice would be posted even when the
    // autostart entry could not be changed.
    openAtStartup.make = [this, self] {
        return toggle(
            QStringLiteral("Open at Startup"),
            QStringLiteral("Open Capture when you log in to your computer"),
            [] { return Autostart::isEnabled(); },
            [self](bool on) {
                if (self)
                    self->setOpenAtStartup(on);
            });
    };

    groups.push_back({SettingsSection::general, QStringLiteral("Starting up"),
        {openAtStartup,
            sw(
                QStringLiteral("crashReports"), QStringLiteral("Send Crash Reports Automatically"),
                QStringLiteral("If the app ever closes unexpectedly, it sends what went wrong: "
                               "versions and the error, never your screen or files."),
                QStringLiteral("Send a report when the app closes unexpectedly. Versions and the "
                               "error, never your screen."),
                [] { return invertedOn("crashReportsOff"); },
                [](bool on) { setInverted("crashReportsOff", on); })}});
    {
        SettingsItem side {QStringLiteral("floatingButtonsSideBySide"),
            QStringLiteral("Floating Buttons"),
            QStringLiteral("How the camera, Recent and Record buttons sit on your screen."), false,
            false, {}};
        // Two segments stand for one stored flag: position 0 is false, which is also the default,
        // and position 1 is true.
        side.make = [this, after] {
            return segments(
                QStringLiteral("Floating Buttons"),
                QStringLiteral("Stack the floating buttons up and down, or put them side by side"),
                {QStringLiteral("Stacked"), QStringLiteral("Side by Side")},
                [] {
                    return Defaults::standard().boolValue(
                               QStringLiteral("floatingButtonsSideBySide"), false)
                        ? 1
                        : 0;
                },
                [after](int index) {
                    Defaults::standard().set(
                        QStringLiteral("floatingButtonsSideBySide"), index == 1);
                    after(QStringLiteral("floatingButtonsSideBySide"));
                });
        };
        groups.push_back({SettingsSection::general, QStringLiteral("Look and feel"),
            {sw(
                 QStringLiteral("shutter"), QStringLiteral("Shutter Sound and Flash"),
                 QStringLiteral("A click and a quick flash each time you capture, so you know it "
                                "worked."),
                 QStringLiteral("Play the shutter sound and flash the screen on each capture"),
                 [] { return CaptureEffect::isOn(); }, [](bool on) { CaptureEffect::setOn(on); }),
                side}});
    }

    {
        SettingsItem style {QStringLiteral("captureStyle"), QStringLiteral("Capture Style"),
            QStringLiteral("Mark on Screen freezes the screen and you mark it in place. Mini "
                           "Panel keeps a small copy beside your work."),
            false, true, {}};
        // Card 1 is the mini panel, and any other style shows card 0. Since the picker also
        // reports a click on the card already chosen, the same style can be written and announced
        // again.
        style.make = [after] {
            auto* picker = new CaptureStylePicker(
                CaptureStyle::current() == CaptureStyle::miniPanel ? 1 : 0);
            picker->onPick = [after](int index) {
                CaptureStyle::setCurrent(
                    index == 1 ? CaptureStyle::miniPanel : CaptureStyle::onScreen);
                after(QStringLiteral("captureStyle"));
            };
            return picker;
        };
        groups.push_back({SettingsSection::capture, QStringLiteral("When you click the camera"),
            {style, shortcutRow(),
                sw(
                    QStringLiteral("pageAddress"), QStringLiteral("Add Web Address from Browsers"),
                    QStringLiteral("When you capture a web page, its address goes in the picture, "
                                   "so whoever reads it knows where it is."),
                    QStringLiteral("Put the page's web address in the picture when you capture a "
                                   "browser"),
                    [] { return PageAddress::isOn(); }, [](bool on) { PageAddress::setOn(on); })}});
    }
    groups.push_back({SettingsSection::capture, QStringLiteral("Recording"),
        {sw(
             QStringLiteral("recordSound"), QStringLiteral("Record with Sound"),
             QStringLiteral("Your voice from the microphone goes into the recording."),
             QStringLiteral("Record your voice along with the screen"),
             [] { return invertedOn("recordWithoutSound"); },
             [](bool on) { setInverted("recordWithoutSound", on); }),
            sw(
                QStringLiteral("recordZoom"), QStringLiteral("Zoom in on Clicks"),
                QStringLiteral("The recording moves in closer to where you click, so small things "
                               "are easy to follow."),
                QStringLiteral("Zoom the recording in on the place you click"),
                [] { return invertedOn("recordWithoutZoom"); },
                [](bool on) { setInverted("recordWithoutZoom", on); })}});

    {
        SettingsItem look {QStringLiteral("noteLook"), QStringLiteral("Comments Look Like"),
            QStringLiteral("Where your comments sit: in a list under the picture, as sticky notes, "
                           "or as glass bubbles on it."),
            false, false, {}};
        // Reads the position from the numeric value of the look but writes through allCases by
        // position. Both agree only while allCases lists the looks in the order of their values,
        // starting at 0; adding a look in another order would mark the wrong segment.
        look.make = [this, after] {
            QStringList titles;
            for (NoteLook::Value value : NoteLook::allCases)
                titles << NoteLook(value).title();
            return segments(
                QStringLiteral("Comments Look Like"),
                QStringLiteral("How comments appear on the picture"), titles,
                [] { return int(NoteLook::Value(NoteLook::current())); },
                [after](int index) {
                    if (index < 0 || index >= int(NoteLook::allCases.size()))
                        return;
                    NoteLook::setCurrent(NoteLook::allCases[size_t(index)]);
                    after(QStringLiteral("noteLook"));
                });
        };
        QStringList sizes;
        for (const MarkStyle::Choice& choice : MarkStyle::sizes())
            sizes << choice.name;
        groups.push_back({SettingsSection::editor, QStringLiteral("Comments"),
            {look,
                pop(
                    QStringLiteral("commentFont"), QStringLiteral("Comment Font"),
                    QStringLiteral("The typeface for the words you write on pictures."),
                    QStringLiteral("The typeface for comments"), MarkStyle::fonts(),
                    [] { return MarkStyle::fontName(); },
                    [](const QString& name) { MarkStyle::setFontName(name); }),
                pop(
                    QStringLiteral("commentSize"), QStringLiteral("Comment Size"),
                    QStringLiteral("Auto fits the words to the picture: full size for one or two, "
                                   "smaller as the list grows."),
                    QStringLiteral("How big comments are on the picture"), sizes,
                    [] { return MarkStyle::sizeName(); },
                    [](const QString& name) { MarkStyle::setSizeName(name); })}});
    }
    {
        // Taken from the same list, in the same order, as the dots that `pop` draws when its last
        // argument is true, so each name gets its own colour.
        QStringList colours;
        for (const HighlightPalette::Choice& choice : HighlightPalette::choices())
            colours << choice.name;
        QStringList borders;
        for (const MarkStyle::Choice& choice : MarkStyle::borders())
            borders << choice.name;
        groups.push_back({SettingsSection::editor, QStringLiteral("Marks"),
            {pop(
                 QStringLiteral("highlightColor"), QStringLiteral("Mark Colour"),
                 QStringLiteral("The colour of the boxes and arrows you draw."),
                 QStringLiteral("The colour for boxes, arrows and numbers"), colours,
                 [] { return HighlightPalette::currentName(); },
                 [](const QString& name) { HighlightPalette::setCurrentName(name); }, true),
                pop(
                    QStringLiteral("boxBorder"), QStringLiteral("Mark Border"),
                    QStringLiteral("How thick the line around a box is."),
                    QStringLiteral("The thickness of box lines"), borders,
                    [] { return MarkStyle::borderName(); },
                    [](const QString& name) { MarkStyle::setBorderName(name); })}});
    }
    {
        SettingsItem lookRow {QStringLiteral("backdropLook"), QStringLiteral("Backdrop Look"),
            QStringLiteral("The colours behind the picture."), false, false, {}};
        // This setting is stored as a position, not a name, so reordering the looks changes what a
        // stored number means. The dot uses the first colour of each look.
        lookRow.make = [this, after] {
            QStringList names;
            std::vector<QIcon> dots;
            for (const Backdrop::Look& look : Backdrop::looks()) {
                names << look.name;
                dots.emplace_back(HighlightPalette::dot(look.colors.value(0), 14));
            }
            const int last = int(names.size()) - 1;
            return popup(
                QStringLiteral("Backdrop Look"), backdropTip(), names, dots, false,
                [last] { return std::clamp(Backdrop::lookIndex(), 0, last); },
                [after, last](int index) {
                    if (index < 0 || index > last)
                        return;
                    Backdrop::setLookIndex(index);
                    after(QStringLiteral("backdropLook"));
                });
        };
        groups.push_back({SettingsSection::editor, QStringLiteral("Backdrop"),
            {sw(
                 QStringLiteral("backdropOn"), QStringLiteral("Backdrop"),
                 QStringLiteral("Put the picture on a soft background with room around it, rounded "
                                "corners and a shadow, ready for a slide."),
                 QStringLiteral("Put a soft background behind the picture when you share it"),
                 [] { return Backdrop::isOn(); }, [](bool on) { Backdrop::setOn(on); }),
                lookRow}});
    }

    {
        SettingsItem sent {QStringLiteral("sentThisWeek"),
            QStringLiteral("Pictures sent this week"),
            QStringLiteral("Where your pictures went this week: Claude, ChatGPT, WhatsApp, Slack "
                           "and others."),
            true, false, [] { return new SendFlowCard; }};
        groups.push_back({SettingsSection::send, QStringLiteral("This week"), {sent}});
        groups.push_back({SettingsSection::send, QStringLiteral("Sending to a chat"),
            {sw(
                QStringLiteral("pressesEnter"),
                QStringLiteral("Press Enter After Pasting into Chat"),
                QStringLiteral("Send the picture as soon as it's pasted. Off, it pastes and leaves "
                               "you to press Enter yourself."),
                QStringLiteral("Press Enter for you after the picture is pasted into the chat"),
                [] { return ChatSender::pressesEnter(); },
                [](bool on) { ChatSender::setPressesEnter(on); })}});
    }

    {
        SettingsItem keys {QStringLiteral("editorKeys"), QStringLiteral("Editor keys"),
            QStringLiteral("The keys that work in the editor when you're not typing."), true, false,
            [] { return new SettingsShortcutKeys; }};
        groups.push_back(
            {SettingsSection::shortcuts, QStringLiteral("Capturing"), {shortcutRow()}});
        groups.push_back({SettingsSection::shortcuts, QStringLiteral("In the editor"),
            {act(QStringLiteral("editorShortcuts"), QStringLiteral("Editor Keyboard Shortcuts"),
                 QStringLiteral("One key for each thing in the editor, such as S to send. Change "
                                "any of them."),
                 QStringLiteral("Edit Shortcuts"),
                 QStringLiteral("See every editor key, and change any of them"), Kind::secondary,
                 {}, [self] { ShortcutsWindow::present(self.data()); }),
                keys}});
    }

    {
        SettingsItem account {QStringLiteral("account"), QStringLiteral("Ombrel account"),
            QStringLiteral("One sign-in for every Ombrel app. Capture works the same without it."),
            true, false, {}};
        // Whether someone is signed in is read when the row is made, and the button fits that
        // moment. Neither action announces anything here: the page is made again by the observer
        // of OmbrelAccount::changedNote set up in the constructor, which also covers changes made
        // elsewhere.
        account.make = [this, self] {
            const bool signedIn = OmbrelAccount::isSignedIn();
            QWidget* action = signedIn
                ? button(QStringLiteral("Sign Out"),
                    QStringLiteral("Sign out of your Ombrel account. Capture keeps working."),
                    Kind::secondary, {}, [] { OmbrelAccount::signOut(); })
                : button(QStringLiteral("Sign In"),
                    QStringLiteral("Sign in to your Ombrel account on ") + domain(), Kind::primary,
                    {}, [] { SignInWindow::present(); });
            return new SettingsAccountCard(
                signedIn ? OmbrelAccount::email() : std::nullopt, static_cast<OMButton*>(action));
        };
        // Read once while the list is built, and used for both the title and the detail. The row
        // cannot follow a later change by itself, so the action below shows the section again.
        const bool docked = OmbrelBarLink::shouldHideFloatingButton();
        groups.push_back({SettingsSection::account, QStringLiteral("Ombrel account"), {account}});
        groups.push_back({SettingsSection::account, QStringLiteral("Ombrel Bar"),
            {act(QStringLiteral("ombrelBar"),
                docked ? QStringLiteral("Docked in Ombrel Bar")
                       : QStringLiteral("Floating on Your Screen"),
                docked ? QStringLiteral("The camera lives in the Ombrel Bar at the edge of your "
                                        "screen. Drag it out of the bar to float it again.")
                       : QStringLiteral("The buttons float on your screen. Dock them in the "
                                        "Ombrel Bar to keep every Ombrel app in one place."),
                QStringLiteral("Dock in Ombrel Bar"),
                QStringLiteral("Move the camera into the Ombrel Bar"), Kind::secondary,
                QStringLiteral("dock.rectangle"), [self, after] {
                    OmbrelBarLink::dock();
                    // Announced even when the window is gone, as `after` then posts the notice
                    // directly. The rebuild waits for the next turn of the event loop because it
                    // discards the button whose click is being handled; the timer is tied to the
                    // window and does not fire once that is destroyed.
                    after(QStringLiteral("ombrelBar"));
                    if (self)
                        QTimer::singleShot(
                            0, self, [self] { self->show(SettingsSection::account, false); });
                })}});
    }

    groups.push_back({SettingsSection::about, QStringLiteral("Ombrel Capture"),
        {act(QStringLiteral("version"), QStringLiteral("Version"),
             QStringLiteral("Ombrel Capture ") + QCoreApplication::applicationVersion()
                 + QStringLiteral(" is installed."),
             QStringLiteral("Check for Updates"),
             QStringLiteral("Look for a newer version of Capture"), Kind::secondary,
             QStringLiteral("arrow.down.circle"), [] { Updater::check(true); }),
            act(QStringLiteral("whatsNew"), QStringLiteral("What's New"),
                QStringLiteral("What changed in the latest versions."),
                QStringLiteral("What's New"),
                QStringLiteral("Read what changed in the latest versions"), Kind::secondary, {},
                [] { WhatsNew::showLatest(); })}});
    groups.push_back({SettingsSection::about, QStringLiteral("Learning the app"),
        {act(QStringLiteral("tour"), QStringLiteral("Show Me Around"),
             QStringLiteral("A short guided tour of the editor, one step at a time."),
             QStringLiteral("Show Me Around"), QStringLiteral("Take the guided tour of the editor"),
             Kind::secondary, QStringLiteral("sparkles"),
             [] { Notifications::post(QString::fromLatin1(showMeAroundNote)); }),
            act(QStringLiteral("help"), QStringLiteral("Help"),
                QStringLiteral("What Capture does and how to use it, on one page."),
                QStringLiteral("Help"), QStringLiteral("Open the help page"), Kind::secondary,
                QStringLiteral("questionmark.circle"), [] { HelpWindow::present(); }),
            act(QStringLiteral("credit"), QStringLiteral("Made by Ombrel"),
                QStringLiteral("Ombrel makes the small apps that help you show what you mean."),
                domain(), QStringLiteral("Visit ") + domain(), Kind::quiet, {}, [] {
                    // Opened only when the address parses and has both a scheme and a host;
                    // otherwise the click does nothing.
                    const QUrl url(AppConfig::website);
                    if (url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty())
                        QDesktopServices::openUrl(url);
                })}});
    return groups;
}

// ---- pictures -----------------------------------------------------------------------------

QImage SettingsWindow::snapshot(SettingsSection section, OM::Look look)
{
    const OM::Look before = OM::appliedLook();
    // Applied before the page is built, because fill() asks for its colours while making the
    // labels.
    OM::apply(look);
    {
        // Blocked so that clearing the search does not build the page for the old section first.
        const QSignalBlocker quiet(m_search);
        m_search->clear();
    }
    show(section, false);
    // Pending events are delivered and the layout is forced, since no event loop turn comes
    // between filling the page and grabbing it; the new rows would otherwise not have their final
    // places.
    QCoreApplication::sendPostedEvents();
    if (QLayout* layout = this->layout())
        layout->activate();
    const QImage picture = grab().toImage();
    OM::apply(before);
    return picture;
}

} // namespace ombrel

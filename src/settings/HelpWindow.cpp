/*
 * Builds one help window on first request and shows that same instance again afterwards. Both
 * shared() and isMade() look at the pointer held in made(), but only shared() fills it. The
 * constructor loads the page from a Qt resource, colours it from the kit and centres the window;
 * clicked links are handed to another program instead of being followed in place.
 */
#include "settings/HelpWindow.h"

#include "kit/KitSurface.h"
#include "kit/OM.h"
#include "platform/Defaults.h"
#include "room/OMRoom.h"
#include "settings/WhatsNew.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <algorithm>

namespace ombrel {

namespace helpwindow_detail {

HelpWindow*& made()
{
    static HelpWindow* window = nullptr;
    return window;
}

} // namespace helpwindow_detail

QSize HelpWindow::contentSize(const std::optional<QSize>& visible)
{
    const QSize area = visible.value_or(QSize(1280, 800));
    // A 1000 x 700 area gives 850 x 595, while 1280 x 800 reaches both limits and gives 900 x 680.
    return {std::min(int(0.85 * area.width()), 900), std::min(int(0.85 * area.height()), 680)};
}

HelpWindow& HelpWindow::shared()
{
    HelpWindow*& window = helpwindow_detail::made();
    if (!window)
        window = new HelpWindow();
    return *window;
}

bool HelpWindow::isMade()
{
    return helpwindow_detail::made() != nullptr;
}

HelpWindow::HelpWindow()
    : QWidget(nullptr, Qt::Window)
    , m_browser(new QTextBrowser(this))
{
    setWindowTitle(QStringLiteral("Ombrel Capture Help"));
    // The pointer in made() is never reset, so a window deleted on closing would leave it
    // dangling.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Keeps an open help window from counting when Qt decides whether the last window has closed.
    setAttribute(Qt::WA_QuitOnClose, false);
    setMinimumSize(minimumWindowSize);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_browser);
    // The page is our own rich text: a text browser runs no scripts and loads nothing from the
    // network; links go to the user's browser.
    m_browser->setOpenLinks(false);
    m_browser->setAccessibleName(windowTitle());
    connect(m_browser, &QTextBrowser::anchorClicked, this, [](const QUrl& url) {
        // Only web and mail links leave the program; a link with another scheme, or none, does
        // nothing.
        if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")
            || url.scheme() == QLatin1String("mailto")) {
            if (openLink)
                openLink(url);
            else
                QDesktopServices::openUrl(url);
        }
    });
    // Has to come before the page is opened, because a resource path can be read only once its
    // resource is registered.
    registerHelpResources();
    // The page follows the program's light or dark look, not only the desktop's.
    const auto paint = [this] {
        QPalette palette = m_browser->palette();
        palette.setColor(QPalette::Base, OM::background().resolve(this));
        palette.setColor(QPalette::Text, OM::text().resolve(this));
        palette.setColor(QPalette::Link, OM::accentText().resolve(this));
        m_browser->setPalette(palette);
    };
    paint();
    kit::repaintOnAppearanceChange(this, paint);
    QFile page(pagePath);
    // If the page cannot be opened, the browser stays empty and the window is still usable.
    if (page.open(QIODevice::ReadOnly))
        m_browser->setHtml(QString::fromUtf8(page.readAll()));

    QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen the first listed one serves; with no screen at all the window is
    // sized but not moved.
    if (!screen && !QGuiApplication::screens().isEmpty())
        screen = QGuiApplication::screens().first();
    const std::optional<QSize> visible
        = screen ? std::optional<QSize>(screen->availableGeometry().size()) : std::nullopt;
    const QSize size = contentSize(visible);
    resize(size);
    if (screen)
        move(screen->availableGeometry().center() - QPoint(size.width() / 2, size.height() / 2));
    OMRoom::keep(this, QStringLiteral("capture"));
}

void HelpWindow::present()
{
    HelpWindow& window = shared();
    window.show();
    window.raise();
    window.activateWindow();
}

void HelpWindow::presentOnFirstLaunch()
{
    Defaults& defaults = Defaults::standard();
    if (defaults.boolValue(seenKey, false))
        return;
    // Stored before the window is shown, so a run that ends while the help is open still counts as
    // having shown it.
    defaults.set(seenKey, true);
    present();
}

} // namespace ombrel

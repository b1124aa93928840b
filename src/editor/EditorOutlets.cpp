/*
 * Takes the editor's pictures out to a chat, the clipboard, the share menu, the prompts app or a
 * pinned card. Sending, copying, sharing and chooseScope go through goOut, which settles the pages
 * and may ask whether one or all should go; writeAndGo then saves the files and calls the outlet
 * with them. pinImage takes a shorter path of its own. One Pictures object serves a whole run, so
 * previews and files share the finished pictures. m_wentOut blocks further runs once the editor
 * leaves, until comeBack clears it, and callbacks that may arrive late check m_alive first.
 */
#include "editor/EditorOutlets.h"

#include "editor/CapturePage.h"
#include "kit/MenuAction.h"
#include "kit/SendingPill.h"
#include "kit/Toast.h"
#include "library/CaptureStore.h"
#include "library/Clipboard.h"
#include "library/RecentPanel.h"
#include "markup/Markup.h"
#include "markup/canvas/CanvasView.h"
#include "overlays/FlyingShot.h"
#include "overlays/PinnedShot.h"
#include "overlays/QuickThumb.h"
#include "sending/SendChoiceWindow.h"
#include "sending/SendList.h"
#include "sending/ShareMenu.h"

#include <QBuffer>
#include <QCursor>
#include <QImageReader>
#include <QMenu>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

namespace ombrel {

namespace editoroutlets_detail {

QList<QUrl> urls(const QStringList& files)
{
    QList<QUrl> list;
    for (const QString& file : files)
        list.append(QUrl::fromLocalFile(file));
    return list;
}

// The prompts app, started from its desktop entry's command (field codes dropped, never
// through a shell); false when it is not installed.
bool openPromptsApp()
{
    // The entry's Exec line is split into words and two-character words starting with % are
    // removed: "prompts --new %U" starts prompts with the single argument --new. An entry without
    // a command also gives false.
    const QString entry = QStandardPaths::locate(QStandardPaths::ApplicationsLocation,
        EditorOutlets::promptsID + QStringLiteral(".desktop"));
    if (entry.isEmpty())
        return false;
    QSettings desktop(entry, QSettings::IniFormat);
    desktop.beginGroup(QStringLiteral("Desktop Entry"));
    QStringList command = QProcess::splitCommand(desktop.value(QStringLiteral("Exec")).toString());
    command.removeIf(
        [](const QString& part) { return part.size() == 2 && part.startsWith(QLatin1Char('%')); });
    if (command.isEmpty())
        return false;
    const QString program = command.takeFirst();
    return QProcess::startDetached(program, command);
}

QString nothingIncluded(const QString& verb)
{
    // Every verb other than Copy and Share reads as sending, including "Send to" followed by a
    // window title.
    const QString doing = verb == QLatin1String("Copy") ? QStringLiteral("copy")
        : verb == QLatin1String("Share")                ? QStringLiteral("share")
                                                        : QStringLiteral("send");
    return QStringLiteral("There's no picture to ") + doing
        + QStringLiteral(". Every screen here is left out of sending.");
}

} // namespace editoroutlets_detail

// ---- the finished pictures of one going-out

class EditorOutlets::Pictures {
public:
    explicit Pictures(PageKeeper::Services keeping)
        : m_keeping(std::move(keeping))
    {
    }

    // Gives the page's finished picture, making it only when there is none yet or the markup
    // differs from what the stored one was made of. A picture made for the question about scope is
    // thus reused for the file. A failed attempt is stored too, so it is not repeated until the
    // markup changes.
    std::optional<QByteArray> png(CapturePage& page)
    {
        const Markup& markup = page.canvas().markup();
        Key key {
            markup.boxes, markup.drawings, markup.comment, markup.crop, markup.links, markup.color};
        for (Entry& entry : m_entries) {
            // Pages are matched through a weak pointer, so a new page that happens to get the
            // address of a destroyed one cannot pick up its picture.
            if (entry.page.lock().get() != &page)
                continue;
            if (!(entry.key == key)) {
                entry.key = std::move(key);
                entry.png = PageKeeper::finishedPicture(markup, m_keeping);
            }
            return entry.png;
        }
        std::optional<QByteArray> made = PageKeeper::finishedPicture(markup, m_keeping);
        m_entries.push_back({page.weak_from_this(), std::move(key), made});
        return made;
    }

private:
    // What the finished picture is made of, so a page changed meanwhile is made again.
    struct Key {
        // Together these decide whether a stored picture still holds. Anything else that came to
        // affect the finished picture would have to be added here and in png, or an outdated
        // picture would be reused.
        std::vector<Markup::Box> boxes;
        std::vector<Markup::Drawing> drawings;
        QString comment;
        std::optional<QRectF> crop;
        std::vector<Markup::PageLink> links;
        QColor color;
        bool operator==(const Key&) const = default;
    };
    struct Entry {
        // Weak, so that a run waiting for an answer does not keep a closed page alive.
        std::weak_ptr<CapturePage> page;
        Key key;
        std::optional<QByteArray> png;
    };
    PageKeeper::Services m_keeping;
    std::vector<Entry> m_entries;
};

// ---- services

EditorOutlets::Services EditorOutlets::Services::standard()
{
    using namespace editoroutlets_detail;
    // Connects each service to the real application. The outlets test most of these functions
    // before calling them, so one left empty simply skips its step.
    Services services;
    services.canSendStraightAway = &ChatSender::canSendStraightAway;
    services.hasOpenChats = [] { return !ChatTargets::open().empty(); };
    services.sendToChat = [](const Files& files) { ChatSender::send(urls(files)); };
    services.sendToWindow = [](const Files& files, const ChatTargets::Window& window) {
        ChatTargets::send(urls(files), window);
    };
    services.showSendList = [](QWidget* under, std::function<void()> intro,
                                std::function<void(const ChatTargets::Window&)> onPick,
                                std::function<void()> onClickedIntoChat) {
        SendList::show(under, ChatSender::chatWithCursor(), std::move(intro), std::move(onPick),
            std::move(onClickedIntoChat));
    };
    services.askScope
        = [](const QString& verb, const QImage& current, const std::vector<QImage>& all, int count,
              std::function<void(bool)> onChoose) {
              SendChoiceWindow::ask(verb, current, all, count, std::move(onChoose));
          };
    services.copyFiles = [](const Files& files) { Clipboard::put(files); };
    services.share = [](const Files& files, std::function<void()> chosen) {
        QMenu* menu = ShareMenu::make(files);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // A picked item first lets the editor go (a folder dialog must not open under it), then
        // does its work; a menu dismissed with Escape or a click elsewhere leaves the editor.
        std::vector<QMenu*> menus {menu};
        // Walks by index because submenus are appended to the vector during the loop, which would
        // invalidate iterators. Each submenu is reached this way, however deeply nested.
        for (size_t i = 0; i < menus.size(); ++i) {
            for (QAction* item : menus[i]->actions()) {
                if (item->menu())
                    menus.push_back(item->menu());
                auto* run = item->findChild<MenuAction*>(QString(), Qt::FindDirectChildrenOnly);
                if (!run)
                    continue;
                // The item's direct link to its action is cut and replaced by one that calls
                // chosen first. Left in place, the action would run twice, and once before the
                // editor had gone.
                QObject::disconnect(item, &QAction::triggered, run, nullptr);
                QObject::connect(item, &QAction::triggered, run, [run, chosen] {
                    if (chosen)
                        chosen();
                    run->run();
                });
            }
        }
        menu->popup(QCursor::pos());
    };
    services.holdClicks = [](const QRect& where) {
        SendingPill::hold(where, [] { return ChatSender::isSending(); });
    };
    services.closeSendList = [] {
        SendList* list = SendList::current();
        if (!list || !list->isVisible())
            return false;
        // Dismissed at once but deleted later from the event loop, so the list may still be in one
        // of its own handlers when this is called. The result tells the caller whether a visible
        // list was there to close.
        list->dismiss();
        list->deleteLater();
        return true;
    };
    services.pin
        = [](const QImage& picture, std::optional<QRectF> from) { PinnedShot::pin(picture, from); };
    // Clicking the card opens the picture again as the Recent panel would, with its marks.
    services.showQuickThumb = [](const QString& file) {
        QuickThumb::show(file, [](const QString& opened) {
            if (RecentPanel::onOpenPicture)
                RecentPanel::onOpenPicture(opened);
        });
    };
    // Without an ordinary window of the chat app on screen the picture goes without a flight.
    services.flyToChat = [](const QImage& picture, const QRectF& from, const ChatSender::App& to) {
        // A process number of zero or less means it is unknown, and is passed on as no process at
        // all.
        const std::optional<qint64> process
            = to.processID > 0 ? std::optional<qint64>(to.processID) : std::nullopt;
        if (const std::optional<QRectF> chat = FlyingShot::frontWindow(process))
            FlyingShot::flyToChat(picture, from, *chat);
    };
    services.chatTarget = &ChatSender::target;
    services.activate = [](const ChatSender::App& app) { ChatSender::world().activate(app); };
    services.openPrompts = &openPromptsApp;
    services.toast = [](const QString& text, bool problem, QWidget* over) {
        if (problem)
            Toast::warn(text, over);
        else
            Toast::show(text, Toast::defaultSymbol, over);
    };
    services.keeping = PageKeeper::Services::standard();
    return services;
}

EditorOutlets::EditorOutlets(Host host, Services services)
    : m_host(std::move(host))
    , m_services(std::move(services))
{
}

EditorOutlets::~EditorOutlets()
{
    *m_alive = false;
}

void EditorOutlets::toast(const QString& text, bool problem, bool overEditor)
{
    // Without overEditor the message gets no window to sit over, which is what messages shown
    // after the editor has closed need.
    if (m_services.toast)
        m_services.toast(text, problem, overEditor && m_host.window ? m_host.window() : nullptr);
}

std::shared_ptr<CapturePage> EditorOutlets::current() const
{
    const auto& pages = m_host.pages();
    const int index = m_host.currentIndex();
    // An index outside the list, such as -1 or any index into an empty list, gives null, which
    // callers must check.
    return index >= 0 && index < int(pages.size()) ? pages[size_t(index)] : nullptr;
}

std::vector<std::shared_ptr<CapturePage>> EditorOutlets::included() const
{
    std::vector<std::shared_ptr<CapturePage>> found;
    for (const std::shared_ptr<CapturePage>& page : m_host.pages()) {
        if (page && page->isIncluded)
            found.push_back(page);
    }
    return found;
}

// ---- saving

bool EditorOutlets::save(CapturePage& page, Pictures& pictures, bool warn)
{
    // Makes or reuses the finished picture and writes it. False means there is no file to hand on,
    // either because no picture could be made or because writing failed; only the second is told
    // to the user.
    const std::optional<QByteArray> png = pictures.png(page);
    if (!png)
        return false; // a page without a finished picture is left out without a word
    FileProblem problem;
    if (PageKeeper::write(page, *png, &problem))
        return true;
    if (warn)
        toast(CaptureStore::couldNotSave(problem), true, true);
    return false;
}

EditorOutlets::Files EditorOutlets::saveAll(Pictures& pictures)
{
    Files written;
    // A page that fails is left out and the rest still go, so the list can be shorter than the
    // included pages, or empty.
    for (const std::shared_ptr<CapturePage>& page : included()) {
        if (save(*page, pictures, true))
            written.append(page->saveURL());
    }
    return written;
}

EditorOutlets::Files EditorOutlets::savedFiles(bool all, Pictures& pictures)
{
    if (all)
        return saveAll(pictures);
    // The page on show goes out whether or not it is included. A failed write is told, so the
    // outlet that then does nothing does not leave the user guessing.
    const std::shared_ptr<CapturePage> page = current();
    if (!page || !save(*page, pictures, true))
        return {};
    return {page->saveURL()};
}

// The shown page at full size, decoded from the same PNG data that is written to the file. For
// small previews see picture.
std::optional<QImage> EditorOutlets::pictureImage(Pictures& pictures)
{
    const std::shared_ptr<CapturePage> page = current();
    const std::optional<QByteArray> png = page ? pictures.png(*page) : std::nullopt;
    if (!png)
        return std::nullopt;
    QImage image = QImage::fromData(*png, "PNG");
    return image.isNull() ? std::nullopt : std::optional(image);
}

std::optional<QImage> EditorOutlets::picture(CapturePage& page, Pictures& pictures)
{
    std::optional<QByteArray> png = pictures.png(page);
    if (!png)
        return std::nullopt;
    QBuffer buffer(&*png);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "PNG");
    const QSize size = reader.size();
    // The scaled size is set before reading, so the reader delivers the small picture itself. The
    // longer side becomes previewSide and the other follows in proportion; smaller pictures keep
    // their size.
    if (size.isValid() && std::max(size.width(), size.height()) > previewSide)
        reader.setScaledSize(size.scaled(previewSide, previewSide, Qt::KeepAspectRatio));
    QImage thumbnail = reader.read();
    return thumbnail.isNull() ? std::nullopt : std::optional(thumbnail);
}

// ---- choosing what goes

void EditorOutlets::chooseScope(const QString& verb, std::function<void(const Files&)> then)
{
    // Runs the usual choice and saving with Leaving::stays, so the editor is neither moved aside
    // nor marked as gone, and the caller decides what happens to it.
    goOut(
        verb, [then = std::move(then)](const Files& files, Pictures&) { then(files); },
        Leaving::stays);
}

void EditorOutlets::stepAside(Leaving leaving)
{
    // Marked before anything else, so that a second click during saving is turned away in goOut.
    // The picture's place is noted before the host steps aside, while it is still on screen;
    // chatOutlet uses it later as the start of the flight.
    m_wentOut = true;
    m_leavingFrom = m_host.pictureOnScreen ? m_host.pictureOnScreen() : std::nullopt;
    // Where the send control stood, a stand-in takes the clicks that follow.
    QWidget* split = m_host.sendSplit ? m_host.sendSplit() : nullptr;
    // Must also come before the host steps aside, since the control has to be visible for its
    // place on screen to be taken.
    if (leaving == Leaving::sends && m_services.holdClicks && split && split->isVisible())
        m_services.holdClicks(QRect(split->mapToGlobal(QPoint(0, 0)), split->size()));
    if (m_host.stepAside)
        m_host.stepAside();
}

void EditorOutlets::comeBack()
{
    // Undoes stepAside: outlets work again, and the noted picture position is dropped so that a
    // later run cannot start its flight from an old place.
    m_wentOut = false;
    m_leavingFrom.reset();
    if (m_host.comeBack)
        m_host.comeBack();
}

void EditorOutlets::writeAndGo(
    bool all, const std::shared_ptr<Pictures>& pictures, const Outlet& outlet, Leaving leaving)
{
    // The editor steps aside before the files are written, so the user does not watch it wait. If
    // nothing was saved it is brought back and the outlet is not called, which lets outlets rely
    // on at least one file.
    if (leaving != Leaving::stays)
        stepAside(leaving);
    const Files files = savedFiles(all, *pictures);
    if (files.isEmpty()) {
        if (leaving != Leaving::stays)
            comeBack();
        return;
    }
    // Outlets may close the window, so nothing of this object is used after this call.
    outlet(files, *pictures);
}

void EditorOutlets::goOut(const QString& verb, Outlet outlet, Leaving leaving)
{
    // The editor is on its way out: a second click of a double click finds nothing to do.
    if (m_wentOut)
        return;
    const std::vector<std::shared_ptr<CapturePage>> pages = included();
    if (pages.empty()) {
        toast(editoroutlets_detail::nothingIncluded(verb), true, true);
        return;
    }
    // Shared, because the answer to the question can come after this function has returned and
    // still needs the pictures made here.
    auto pictures = std::make_shared<Pictures>(m_services.keeping);
    const std::shared_ptr<CapturePage> shown = current();
    // The question is asked only with two or more included pages and a readable preview of the
    // shown one. Otherwise all included pages go: with a single included page, that page is sent
    // even if another is on show.
    if (pages.size() > 1 && shown && m_services.askScope) {
        if (const std::optional<QImage> now = picture(*shown, *pictures)) {
            // The shown page leads, followed by at most two others, while the count passed on
            // covers all included pages. With five included pages the question gets three previews
            // and the number 5.
            std::vector<QImage> all {*now};
            for (const std::shared_ptr<CapturePage>& page : pages) {
                if (page == shown)
                    continue;
                if (all.size() == 3)
                    break;
                if (const std::optional<QImage> other = picture(*page, *pictures))
                    all.push_back(*other);
            }
            const std::weak_ptr<bool> alive = m_alive;
            m_services.askScope(verb, *now, all, int(pages.size()),
                [this, alive, pictures, outlet, leaving](bool everything) {
                    // Checked again because time has passed since the question was asked: the
                    // outlets may be destroyed, or another one may already have taken the picture
                    // out.
                    if (alive.expired() || m_wentOut)
                        return;
                    writeAndGo(everything, pictures, outlet, leaving);
                });
            return;
        }
    }
    writeAndGo(true, pictures, outlet, leaving);
}

// ---- the outlets

EditorOutlets::Outlet EditorOutlets::chatOutlet(std::optional<ChatTargets::Window> picked)
{
    return [this, picked](const Files& files, Pictures& pictures) {
        // Where the picture is and what it looks like, while the editor still shows it.
        // Taken before the editor stepped aside.
        const std::optional<QRectF> from = m_leavingFrom;
        // Read from the run's stored pictures, so no new rendering is needed unless the markup
        // changed. The services are copied as well, because closing the window may end the life of
        // this object and the steps below still need them.
        const std::optional<QImage> image = pictureImage(pictures);
        const Services services = m_services;
        m_host.closeWindow();
        if (picked) {
            if (services.sendToWindow)
                services.sendToWindow(files, *picked);
        } else if (services.sendToChat) {
            services.sendToChat(files);
        }
        // The flight goes to the picked window's app, or else to the current chat target. It is
        // only for show: the files are already on their way, and a missing position, picture or
        // target just leaves it out.
        const std::optional<ChatSender::App> to = picked
            ? std::optional(picked->app)
            : (services.chatTarget ? services.chatTarget() : std::nullopt);
        if (from && image && to && services.flyToChat)
            services.flyToChat(*image, *from, *to);
    };
}

void EditorOutlets::send()
{
    if (handsBack) {
        // Handing back ignores the file list, since saving the pages is already done when the
        // outlet runs. What remains is to close the editor, tell the user and open the prompts
        // app.
        goOut(
            handBackVerb,
            [this](const Files&, Pictures&) {
                const Services services = m_services;
                m_host.closeWindow();
                if (services.toast)
                    services.toast(QStringLiteral("Added to Ombrel AI Prompts."), false, nullptr);
                if (services.openPrompts)
                    services.openPrompts();
            },
            Leaving::leaves);
        return;
    }
    // Without a check to ask, sending straight away counts as possible. If it is not possible, the
    // list of chats opens, but only when some chat is open; with none, the picture still goes out
    // the usual way.
    const bool straight = !m_services.canSendStraightAway || m_services.canSendStraightAway();
    if (!straight && m_services.hasOpenChats && m_services.hasOpenChats()) {
        pickChat();
        return;
    }
    goOut(chatVerb, chatOutlet(std::nullopt), Leaving::sends);
}

void EditorOutlets::pickChat()
{
    if (!m_services.showSendList || m_wentOut)
        return;
    const std::weak_ptr<bool> alive = m_alive;
    // Used twice below, for the list's intro and for a click straight into a chat, as both mean
    // the same destination.
    const auto whereCursorIs = [this, alive] {
        if (!alive.expired())
            sendWhereCursorIs();
    };
    m_services.showSendList(
        m_host.sendSplit ? m_host.sendSplit() : nullptr, whereCursorIs,
        [this, alive](const ChatTargets::Window& window) {
            if (!alive.expired())
                goOut(
                    QStringLiteral("Send to ") + window.title, chatOutlet(window), Leaving::sends);
        },
        whereCursorIs);
}

void EditorOutlets::sendWhereCursorIs()
{
    // Unlike chatOutlet without a picked window, this sends with no flight of the picture.
    goOut(
        chatVerb,
        [this](const Files& files, Pictures&) {
            const Services services = m_services;
            m_host.closeWindow();
            if (services.sendToChat)
                services.sendToChat(files);
        },
        Leaving::sends);
}

void EditorOutlets::copyImage()
{
    goOut(
        QStringLiteral("Copy"),
        [this](const Files& files, Pictures&) {
            const Services services = m_services;
            // Asked before the window closes, and activated after it, so that the user lands back
            // in the app they came from and can paste there.
            const std::optional<ChatSender::App> previous
                = m_host.previousApp ? m_host.previousApp() : std::nullopt;
            if (services.copyFiles)
                services.copyFiles(files);
            m_host.closeWindow();
            if (previous && services.activate)
                services.activate(*previous);
            if (services.toast) {
                services.toast(files.size() == 1
                        ? QStringLiteral("Copied. Paste it anywhere.")
                        : QStringLiteral("Copied %1 pictures. Paste them anywhere.")
                              .arg(files.size()),
                    false, nullptr);
            }
            // The first file stands for the whole copy. It exists because writeAndGo never calls
            // an outlet with an empty list.
            if (services.showQuickThumb)
                services.showQuickThumb(files.first());
        },
        Leaving::leaves);
}

void EditorOutlets::share()
{
    goOut(
        QStringLiteral("Share"),
        [this](const Files& files, Pictures&) {
            if (!m_services.share)
                return;
            // The editor stays while the menu is open: Escape closes the menu alone.
            const std::weak_ptr<bool> alive = m_alive;
            m_services.share(files, [this, alive] {
                if (alive.expired())
                    return;
                // Runs when a menu item is picked, not when the menu opens. Until then m_wentOut
                // stays false, so after a dismissed menu every outlet still works.
                m_wentOut = true;
                if (m_host.closeWindow)
                    m_host.closeWindow();
            });
        },
        Leaving::stays);
}

bool EditorOutlets::closeSendList()
{
    return m_services.closeSendList && m_services.closeSendList();
}

void EditorOutlets::pinImage()
{
    if (m_wentOut)
        return;
    // A Pictures object for this call alone: the image is made once and the save below reuses it.
    Pictures pictures(m_services.keeping);
    const std::optional<QImage> image = pictureImage(pictures);
    if (!image)
        return;
    // Read before the window closes, when the picture still has a place on screen.
    const std::optional<QRectF> from
        = m_host.pictureOnScreen ? m_host.pictureOnScreen() : std::nullopt;
    // The pinned picture is one the library has: an unsaved one is not pinned.
    if (savedFiles(false, pictures).isEmpty())
        return;
    const Services services = m_services;
    // Set only once the file is written, so a failed save leaves the editor open and usable.
    m_wentOut = true;
    m_host.closeWindow();
    if (services.pin)
        services.pin(*image, from);
}

} // namespace ombrel

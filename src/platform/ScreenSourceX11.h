#pragma once

#include "platform/ScreenSource.h"

#include <QFuture>
#include <QMutex>
#include <QThreadPool>
#include <QTimer>

#include <map>
#include <memory>

#include <xcb/xcb.h>

namespace ombrel {

class ScreenComposer;

// Screen capture on X11: RandR monitors for the displays, the EWMH client list for windows,
// MIT-SHM GetImage (plain GetImage when shared memory is not offered) for the pixels, over a
// connection of their own; scaling runs on a pool of its own.
class X11ScreenSource final : public ScreenSource {
public:
    X11ScreenSource();
    ~X11ScreenSource() override;

    bool hasCompositor() override;
    std::optional<Content> shareableContent(QString* error = nullptr) override;
    std::vector<Window> windows() override;
    std::optional<quint32> screenNumber(const QScreen* screen) override;
    QCoro::Task<Grab> grabDisplay(
        Display display, QSize size, std::vector<qint64> excludedPIDs) override;
    QCoro::Task<Grab> grabWindow(Window window, QSize size) override;
    QCoro::Task<Grab> glimpseWindow(Window window, QSize size) override;
    std::shared_ptr<void> keepWindowContent(const Window& window) override;

    // One GetImage of a rectangle of `drawable` (the root when 0), as a 32-bit image; null with
    // `error` set on failure. Thread-safe. With `reuse`, a picture of the same size and format
    // that nobody else holds is filled in place (the result then shares it).
    QImage getImage(
        xcb_drawable_t drawable, QRect rect, QString* error = nullptr, QImage* reuse = nullptr);

private:
    struct Shm;
    bool connected() const { return m_connection != nullptr; }
    QImage getImageShm(
        xcb_drawable_t drawable, QRect rect, int depth, QString* error, QImage* reuse);
    QImage getImagePlain(
        xcb_drawable_t drawable, QRect rect, int depth, QString* error, QImage* reuse);
    // What the grabs keep for the next one (the shared memory, the spare picture) is kept while
    // grabs follow each other (captures in a row, a long page, a colour pick) and given back
    // once none has come for a while: each is a full screen of memory that an idle program need
    // not hold.
    void releaseSharedMemoryLater();
    void releaseSharedMemory();
    void releaseKeptMemory();
    QFuture<QImage> scaled(const QImage& image, QSize size);
    // A picture of `size` with its memory already touched, made on the pool after the last grab
    // of that size, or none; and the making of the next one.
    QImage takeSpare(QSize size);
    void prepareSpare(QSize size);
    QCoro::Task<Grab> grabRect(xcb_drawable_t drawable, QRect rect, QSize size, bool hideOwn);
    // `grabWindow`, hiding our own windows over it (when no compositor keeps its content) or
    // not.
    QCoro::Task<Grab> windowPicture(Window window, QSize size, bool hideOwn);
    // `rect` of the screen put together on the server without our own windows, into `reuse`
    // when it fits; null when no compositing manager keeps the windows' pixels apart.
    QImage composedWithoutOwn(QRect rect, QImage* reuse);
    // The `areas` of the screen once the programs beneath our hidden windows have drawn them
    // again: each differs from what `screen` (read at `origin` before they went) showed there
    // and has held still, or has held still longer. Empty when the frames holding our windows
    // (`frames`) stay on the screen, or the areas can't be read, within a third of a second.
    QCoro::Task<std::vector<QImage>> waitForRepaint(const QImage& screen, QPoint origin,
        const std::vector<QRect>& areas, const std::vector<xcb_window_t>& frames);
    // One look at `areas` of the root, asked for at once; empty when one can't be read.
    std::vector<QImage> readAreas(const std::vector<QRect>& areas);
    // Whether none of `frames` is on the screen any more.
    bool framesGone(const std::vector<xcb_window_t>& frames);
    // The root's children that hold `windows` (their window manager's frames, or themselves).
    std::vector<xcb_window_t> framesOf(const std::vector<xcb_window_t>& windows);
    xcb_atom_t atom(const char* name);
    std::vector<Display> displays();
    // The window manager's frame around a client window (the root's child that holds it).
    xcb_window_t frameOf(xcb_window_t window);

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
    int m_rootDepth = 24;
    bool m_hasShm = false;
    QThreadPool m_pool;
    QMutex m_shmMutex;
    std::unique_ptr<Shm> m_shm;
    std::unique_ptr<QTimer> m_shmRelease;
    QFuture<QImage> m_spare;
    // Frames whose content we keep off screen, with how many holders each has.
    std::map<xcb_window_t, int> m_kept;
    // Composes pictures of the screen while a compositing manager runs; dropped when it stops,
    // so no window stays redirected on our account.
    std::unique_ptr<ScreenComposer> m_composer;
    std::unique_ptr<QObject> m_compositorWatch;
};

} // namespace ombrel

#include "platform/ScreenComposer.h"

#include "platform/LazyLibrary.h"

#include <QMutex>
#include <QPainter>

#include <xcb/composite.h>
#include <xcb/render.h>
#include <xcb/shm.h>
#include <xcb/xfixes.h>

#include <sys/shm.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

namespace ombrel {

namespace screencomposer_detail {

template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T> Reply<T> own(T* value)
{
    return Reply<T>(value, &std::free);
}

// Composite's library opens with the first recording, as for window grabs.
LazyLibrary composite(OMBREL_XCB_COMPOSITE_SONAME);

// One top-level window as the stack lists it, with what composing it needs.
struct Top {
    xcb_window_t window = 0;
    QRect outer; // with its border, in root pixels
    xcb_visualid_t visual = 0;
    int depth = 0;
    int border = 0;
};

} // namespace screencomposer_detail

using screencomposer_detail::own;

// One piece of memory shared with the server, which a picture is read into and which the
// picture then is. It stays mapped while a picture uses it, even after the composer is gone.
struct ScreenComposer::Segment {
    int id = -1;
    xcb_shm_seg_t segment = 0;
    uchar* data = nullptr;
    size_t size = 0;
    std::atomic<bool> held {false};

    ~Segment()
    {
        if (data)
            shmdt(data);
    }
};

struct ScreenComposer::State {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    xcb_visualid_t rootVisual = 0;
    int rootDepth = 24;
    bool composes = false;
    bool hasCursor = false;
    bool hasRegions = false;
    QMutex mutex;
    std::map<xcb_visualid_t, xcb_render_pictformat_t> formats;
    // 32-bit ARGB: the picture is composed with its alpha made opaque on the server, so reading
    // it back is a plain copy.
    xcb_render_pictformat_t argb = 0;
    // Whether each top-level window belongs to this process, learnt once per window.
    std::map<xcb_window_t, bool> ours;
    xcb_atom_t pidAtom = 0;
    xcb_atom_t backgroundAtom = 0;
    // The picture composed into, kept while its size stays.
    xcb_pixmap_t canvas = 0;
    xcb_render_picture_t canvasPicture = 0;
    QSize canvasSize;
    // Shared memory the pictures are read into, used again once their picture is let go. Six
    // waiting for the writer, one being written and one being taken are eight; two spare.
    static constexpr size_t segmentCount = 10;
    bool hasShm = false;
    std::vector<std::shared_ptr<Segment>> segments;
    // The wallpaper pixmap last seen, and its size (empty when it cannot be used).
    xcb_pixmap_t wallpaperAsked = XCB_NONE;
    QRect wallpaperKnown;
    // The frame a window manager put round a recorded window, learnt once.
    xcb_window_t recordedClient = 0;
    xcb_window_t recordedFrame = 0;

    // A free segment of at least `bytes`, attached to the server; null when none can be had.
    std::shared_ptr<Segment> freeSegment(size_t bytes)
    {
        for (auto it = segments.begin(); it != segments.end(); ++it) {
            if ((*it)->held)
                continue;
            if ((*it)->size >= bytes)
                return *it;
            // Too small (the window grew): let it go for a larger one.
            xcb_shm_detach(c, (*it)->segment);
            segments.erase(it);
            break;
        }
        if (segments.size() >= segmentCount)
            return nullptr;
        auto made = std::make_shared<Segment>();
        made->id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (made->id < 0)
            return nullptr;
        void* data = shmat(made->id, nullptr, 0);
        if (data == reinterpret_cast<void*>(-1)) {
            shmctl(made->id, IPC_RMID, nullptr);
            return nullptr;
        }
        made->data = static_cast<uchar*>(data);
        made->size = bytes;
        made->segment = xcb_generate_id(c);
        auto refused
            = own(xcb_request_check(c, xcb_shm_attach_checked(c, made->segment, made->id, 0)));
        // Marked for removal now: it goes with the last detach, whatever happens to us.
        shmctl(made->id, IPC_RMID, nullptr);
        if (refused) {
            hasShm = false; // a display on another machine: plain GetImage from now on
            return nullptr;
        }
        segments.push_back(made);
        return made;
    }

    // The frame round `client` (the root's child that holds it).
    xcb_window_t frameOf(xcb_window_t client)
    {
        if (client == recordedClient && recordedFrame)
            return recordedFrame;
        xcb_window_t frame = client;
        for (int depth = 0; depth < 8; ++depth) {
            auto tree = own(xcb_query_tree_reply(c, xcb_query_tree(c, frame), nullptr));
            if (!tree || tree->parent == root || tree->parent == XCB_WINDOW_NONE)
                break;
            frame = tree->parent;
        }
        recordedClient = client;
        recordedFrame = frame;
        return frame;
    }

    xcb_atom_t atom(const char* name)
    {
        auto answer = own(xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr));
        return answer ? answer->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    std::optional<quint32> pidOf(xcb_window_t window)
    {
        auto prop = own(xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr));
        if (prop && xcb_get_property_value_length(prop.get()) >= 4)
            return *static_cast<const quint32*>(xcb_get_property_value(prop.get()));
        return std::nullopt;
    }

    // A window is ours when it, or the client a window manager framed in it, says our process
    // made it.
    bool isOurs(xcb_window_t window, int depth = 0)
    {
        if (const auto pid = pidOf(window))
            return qint64(*pid) == qint64(getpid());
        if (depth >= 3)
            return false;
        auto tree = own(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
        if (!tree)
            return false;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            if (isOurs(children[i], depth + 1))
                return true;
        }
        return false;
    }

    // The mapped top-level windows, bottom to top, that are not ours; ours go to `mine`.
    std::vector<screencomposer_detail::Top> others(
        xcb_query_tree_cookie_t asked, std::vector<screencomposer_detail::Top>& mineFound)
    {
        std::vector<screencomposer_detail::Top> found;
        auto tree = own(xcb_query_tree_reply(c, asked, nullptr));
        if (!tree)
            return found;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        const int count = xcb_query_tree_children_length(tree.get());
        // Asked all at once, answered in one round trip.
        std::vector<xcb_get_window_attributes_cookie_t> attributes;
        std::vector<xcb_get_geometry_cookie_t> geometries;
        attributes.resize(size_t(count));
        geometries.resize(size_t(count));
        for (int i = 0; i < count; ++i) {
            attributes[size_t(i)] = xcb_get_window_attributes(c, children[i]);
            geometries[size_t(i)] = xcb_get_geometry(c, children[i]);
        }
        std::map<xcb_window_t, bool> stillThere;
        for (int i = 0; i < count; ++i) {
            auto attribute
                = own(xcb_get_window_attributes_reply(c, attributes[size_t(i)], nullptr));
            auto geometry = own(xcb_get_geometry_reply(c, geometries[size_t(i)], nullptr));
            if (!attribute || !geometry || attribute->map_state != XCB_MAP_STATE_VIEWABLE
                || attribute->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT)
                continue;
            const xcb_window_t window = children[i];
            auto known = ours.find(window);
            const bool isMine = known != ours.end() ? known->second : isOurs(window);
            stillThere[window] = isMine;
            const int border = geometry->border_width;
            screencomposer_detail::Top top;
            top.window = window;
            top.outer = QRect(geometry->x, geometry->y, geometry->width + 2 * border,
                geometry->height + 2 * border);
            top.border = border;
            top.visual = attribute->visual;
            top.depth = geometry->depth;
            (isMine ? mineFound : found).push_back(top);
        }
        // Forgotten with their windows, so a reused window number is asked about again.
        ours = std::move(stillThere);
        return found;
    }

    void ensureCanvas(QSize size)
    {
        if (canvas && canvasSize == size)
            return;
        if (canvas) {
            xcb_render_free_picture(c, canvasPicture);
            xcb_free_pixmap(c, canvas);
        }
        canvas = xcb_generate_id(c);
        xcb_create_pixmap(c, 32, canvas, root, uint16_t(size.width()), uint16_t(size.height()));
        canvasPicture = xcb_generate_id(c);
        xcb_render_create_picture(c, canvasPicture, canvas, argb, 0, nullptr);
        canvasSize = size;
    }

    // Paints `drawable` (of `visual`) at `at` of the canvas; blends when it has an alpha channel.
    void paint(xcb_drawable_t drawable, xcb_visualid_t visual, bool alpha, QRect at, QRect area,
        uint32_t subwindows = XCB_SUBWINDOW_MODE_CLIP_BY_CHILDREN)
    {
        const auto format = formats.find(visual);
        if (format == formats.end())
            return;
        const xcb_render_picture_t picture = xcb_generate_id(c);
        xcb_render_create_picture(
            c, picture, drawable, format->second, XCB_RENDER_CP_SUBWINDOW_MODE, &subwindows);
        xcb_render_composite(c, alpha ? XCB_RENDER_PICT_OP_OVER : XCB_RENDER_PICT_OP_SRC, picture,
            XCB_RENDER_PICTURE_NONE, canvasPicture, 0, 0, 0, 0, int16_t(at.x() - area.x()),
            int16_t(at.y() - area.y()), uint16_t(at.width()), uint16_t(at.height()));
        xcb_render_free_picture(c, picture);
    }

    // Clears the shape of one of our windows on the canvas back to the wallpaper, or black.
    void cover(const screencomposer_detail::Top& top, QRect area, xcb_pixmap_t wallpaper,
        QRect wallpaperRect)
    {
        const xcb_rectangle_t whole {0, 0, uint16_t(area.width()), uint16_t(area.height())};
        xcb_xfixes_region_t region = XCB_NONE;
        if (hasRegions) {
            // The window's own shape: a ring round the screen covers only the ring.
            region = xcb_generate_id(c);
            xcb_xfixes_create_region_from_window(c, region, top.window, XCB_SHAPE_SK_BOUNDING);
            xcb_xfixes_set_picture_clip_region(c, canvasPicture, region,
                int16_t(top.outer.x() + top.border - area.x()),
                int16_t(top.outer.y() + top.border - area.y()));
        } else {
            const xcb_rectangle_t box {int16_t(top.outer.x() - area.x()),
                int16_t(top.outer.y() - area.y()), uint16_t(top.outer.width()),
                uint16_t(top.outer.height())};
            xcb_render_set_picture_clip_rectangles(c, canvasPicture, 0, 0, 1, &box);
        }
        const xcb_render_color_t black {0, 0, 0, 0xffff};
        xcb_render_fill_rectangles(c, XCB_RENDER_PICT_OP_SRC, canvasPicture, black, 1, &whole);
        if (wallpaper != XCB_NONE)
            paint(wallpaper, rootVisual, false, wallpaperRect, area);
        if (region != XCB_NONE) {
            xcb_xfixes_set_picture_clip_region(c, canvasPicture, XCB_NONE, 0, 0);
            xcb_xfixes_destroy_region(c, region);
        } else {
            xcb_render_set_picture_clip_rectangles(c, canvasPicture, 0, 0, 1, &whole);
        }
    }

    void compose(QRect area)
    {
        static auto* const namePixmap
            = screencomposer_detail::composite.entry<decltype(::xcb_composite_name_window_pixmap)>(
                "xcb_composite_name_window_pixmap");
        ensureCanvas(area.size());
        // Black where nothing at all shows (below one of our windows, with no other under it).
        const xcb_render_color_t black {0, 0, 0, 0xffff};
        const xcb_rectangle_t whole {0, 0, uint16_t(area.width()), uint16_t(area.height())};
        xcb_render_fill_rectangles(c, XCB_RENDER_PICT_OP_SRC, canvasPicture, black, 1, &whole);
        // The desktop's wallpaper, when a setter published it, then the root's own pixels.
        // Asked together: one wait for both answers.
        const auto propertyAsked
            = xcb_get_property(c, 0, root, backgroundAtom, XCB_ATOM_PIXMAP, 0, 1);
        const auto treeAsked = xcb_query_tree(c, root);
        auto wallpaper = own(xcb_get_property_reply(c, propertyAsked, nullptr));
        xcb_pixmap_t wallpaperPixmap = XCB_NONE;
        QRect wallpaperRect;
        if (wallpaper && xcb_get_property_value_length(wallpaper.get()) >= 4) {
            const auto pixmap
                = *static_cast<const xcb_pixmap_t*>(xcb_get_property_value(wallpaper.get()));
            // A pixmap's size never changes: asked once per wallpaper, not once per picture.
            if (pixmap != wallpaperAsked) {
                auto size = own(xcb_get_geometry_reply(c, xcb_get_geometry(c, pixmap), nullptr));
                wallpaperAsked = pixmap;
                wallpaperKnown = size && size->depth == rootDepth
                    ? QRect(0, 0, size->width, size->height)
                    : QRect();
            }
            if (!wallpaperKnown.isEmpty()) {
                wallpaperPixmap = pixmap;
                wallpaperRect = wallpaperKnown;
                paint(pixmap, rootVisual, false, wallpaperRect, area);
            }
        }
        paint(root, rootVisual, false, QRect(0, 0, area.right() + 1, area.bottom() + 1), area);
        // The server draws redirected windows onto the root's pixels, ours among them: where one
        // of ours stands, only the wallpaper (or black) is kept, before the other windows, above
        // or below ours, go on top in their order.
        std::vector<screencomposer_detail::Top> mine;
        const std::vector<screencomposer_detail::Top> shown = others(treeAsked, mine);
        for (const auto& top : mine) {
            if (top.outer.intersects(area))
                cover(top, area, wallpaperPixmap, wallpaperRect);
        }
        for (const auto& top : shown) {
            if (!top.outer.intersects(area))
                continue;
            const xcb_pixmap_t pixmap = xcb_generate_id(c);
            // A window the server does not keep apart (the compositing manager's own overlay)
            // has no pixmap: the error comes back as an event and the window is left out.
            namePixmap(c, top.window, pixmap);
            paint(pixmap, top.visual, top.depth == 32, top.outer, area);
            xcb_free_pixmap(c, pixmap);
        }
        // No wait here: the picture is read back on this same connection, which the server
        // answers only once every request above is done.
    }
};

ScreenComposer::ScreenComposer()
    : m(std::make_unique<State>())
{
}

std::unique_ptr<ScreenComposer> ScreenComposer::open(bool composeScreen)
{
    std::unique_ptr<ScreenComposer> composer(new ScreenComposer);
    State& s = *composer->m;
    int screenNumber = 0;
    s.c = xcb_connect(nullptr, &screenNumber);
    if (!s.c || xcb_connection_has_error(s.c))
        return nullptr;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(s.c));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem)
        return nullptr;
    s.root = screens.data->root;
    s.rootVisual = screens.data->root_visual;
    s.rootDepth = screens.data->root_depth;
    const auto* shm = xcb_get_extension_data(s.c, &xcb_shm_id);
    s.hasShm = shm && shm->present && !qEnvironmentVariableIsSet("OMBREL_NO_SHM");
    s.pidAtom = s.atom("_NET_WM_PID");
    s.backgroundAtom = s.atom("_XROOTPMAP_ID");

    const auto* fixes = xcb_get_extension_data(s.c, &xcb_xfixes_id);
    if (fixes && fixes->present) {
        auto version = own(
            xcb_xfixes_query_version_reply(s.c, xcb_xfixes_query_version(s.c, 4, 0), nullptr));
        s.hasCursor = version && version->major_version >= 1;
        s.hasRegions = version && version->major_version >= 2;
    }
    if (!composeScreen)
        return composer;

    static auto* const redirect
        = screencomposer_detail::composite.entry<decltype(::xcb_composite_redirect_subwindows)>(
            "xcb_composite_redirect_subwindows");
    const auto* render = xcb_get_extension_data(s.c, &xcb_render_id);
    if (!redirect || !render || !render->present || !(s.rootDepth == 24 || s.rootDepth == 32))
        return nullptr;
    auto formats = own(
        xcb_render_query_pict_formats_reply(s.c, xcb_render_query_pict_formats(s.c), nullptr));
    if (!formats)
        return nullptr;
    for (auto screen = xcb_render_query_pict_formats_screens_iterator(formats.get()); screen.rem;
         xcb_render_pictscreen_next(&screen)) {
        for (auto depth = xcb_render_pictscreen_depths_iterator(screen.data); depth.rem;
             xcb_render_pictdepth_next(&depth)) {
            for (auto visual = xcb_render_pictdepth_visuals_iterator(depth.data); visual.rem;
                 xcb_render_pictvisual_next(&visual))
                s.formats[visual.data->visual] = visual.data->format;
        }
    }
    for (auto format = xcb_render_query_pict_formats_formats_iterator(formats.get()); format.rem;
         xcb_render_pictforminfo_next(&format)) {
        const xcb_render_pictforminfo_t& f = *format.data;
        if (f.type == XCB_RENDER_PICT_TYPE_DIRECT && f.depth == 32 && f.direct.alpha_shift == 24
            && f.direct.alpha_mask == 0xff && f.direct.red_shift == 16 && f.direct.green_shift == 8
            && f.direct.blue_shift == 0)
            s.argb = f.id;
    }
    if (!s.formats.count(s.rootVisual) || !s.argb)
        return nullptr;
    // Automatic: the server still draws every window on screen itself; a compositing manager's
    // own (manual) redirection is left as it is.
    redirect(s.c, s.root, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    xcb_flush(s.c);
    s.composes = true;
    return composer;
}

ScreenComposer::~ScreenComposer()
{
    if (!m->c)
        return;
    if (m->composes) {
        static auto* const unredirect = screencomposer_detail::composite
                                            .entry<decltype(::xcb_composite_unredirect_subwindows)>(
                                                "xcb_composite_unredirect_subwindows");
        if (unredirect)
            unredirect(m->c, m->root, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
        if (m->canvas) {
            xcb_render_free_picture(m->c, m->canvasPicture);
            xcb_free_pixmap(m->c, m->canvas);
        }
    }
    // Pictures still held keep their memory; the server lets go of it with the connection.
    for (const auto& segment : m->segments)
        xcb_shm_detach(m->c, segment->segment);
    std::free(xcb_get_input_focus_reply(m->c, xcb_get_input_focus(m->c), nullptr));
    xcb_disconnect(m->c);
}

bool ScreenComposer::composes() const
{
    return m->composes;
}

QImage ScreenComposer::read(xcb_drawable_t drawable, QRect rect, QString* error)
{
    const auto refused = [error](const QString& why) {
        if (error)
            *error = why;
        return QImage();
    };
    if (rect.isEmpty())
        return refused(QStringLiteral("There is nothing to record in that area."));
    if (xcb_get_setup(m->c)->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return refused(QStringLiteral("This display's pixel order can't be recorded."));
    const size_t bytes = size_t(rect.width()) * size_t(rect.height()) * 4;
    std::shared_ptr<Segment> segment = m->hasShm ? m->freeSegment(bytes) : nullptr;
    // Without shared memory (or once the server refused it) pictures come in the reply.
    const bool plain = !m->hasShm;
    xcb_generic_error_t* failure = nullptr;
    QImage image;
    if (segment) {
        auto answer = own(xcb_shm_get_image_reply(m->c,
            xcb_shm_get_image(m->c, drawable, int16_t(rect.x()), int16_t(rect.y()),
                uint16_t(rect.width()), uint16_t(rect.height()), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                segment->segment, 0),
            &failure));
        if (answer && !failure && (answer->depth == 24 || answer->depth == 32)) {
            // The picture is the shared memory; letting go of it frees the memory for the next.
            segment->held = true;
            image = QImage(
                segment->data, rect.width(), rect.height(), rect.width() * 4, QImage::Format_RGB32,
                [](void* info) {
                    auto* held = static_cast<std::shared_ptr<Segment>*>(info);
                    (*held)->held = false;
                    delete held;
                },
                new std::shared_ptr<Segment>(segment));
        }
    } else if (plain) {
        auto answer = own(xcb_get_image_reply(m->c,
            xcb_get_image(m->c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, int16_t(rect.x()),
                int16_t(rect.y()), uint16_t(rect.width()), uint16_t(rect.height()), ~0u),
            &failure));
        if (answer && !failure && (answer->depth == 24 || answer->depth == 32)
            && size_t(xcb_get_image_data_length(answer.get())) >= bytes) {
            image = QImage(rect.size(), QImage::Format_RGB32);
            for (int y = 0; y < rect.height(); ++y)
                std::memcpy(image.scanLine(y),
                    xcb_get_image_data(answer.get()) + size_t(y) * rect.width() * 4,
                    size_t(rect.width()) * 4);
        }
    }
    std::free(failure);
    // Errors of requests sent without waiting (a window gone between two questions) come
    // back as events; nothing here waits for them.
    while (xcb_generic_event_t* event = xcb_poll_for_event(m->c))
        std::free(event);
    if (image.isNull())
        return refused(segment || plain
                ? QStringLiteral("The screen could not be read.")
                : QStringLiteral("Too many pictures are waiting to be written."));
    return image;
}

void ScreenComposer::reserve(QSize size, int count)
{
    if (size.isEmpty() || count <= 0)
        return;
    QMutexLocker lock(&m->mutex);
    const size_t bytes = size_t(size.width()) * size_t(size.height()) * 4;
    std::vector<std::shared_ptr<Segment>> made;
    while (m->hasShm && int(made.size()) < count) {
        std::shared_ptr<Segment> segment = m->freeSegment(bytes);
        if (!segment)
            break;
        // Held for a moment, so the next one asked for is another.
        segment->held = true;
        std::memset(segment->data, 0, segment->size);
        made.push_back(std::move(segment));
    }
    for (const auto& segment : made)
        segment->held = false;
}

QImage ScreenComposer::grab(QRect area, QString* error, bool withPointer)
{
    if (area.isEmpty()) {
        if (error)
            *error = QStringLiteral("The screen could not be read.");
        return {};
    }
    QMutexLocker lock(&m->mutex);
    // Asked first, answered while the picture is made.
    std::optional<xcb_xfixes_get_cursor_image_cookie_t> cursorAsked;
    if (m->hasCursor && withPointer)
        cursorAsked = xcb_xfixes_get_cursor_image(m->c);
    QImage image;
    if (m->composes) {
        m->compose(area);
        image = read(m->canvas, QRect(QPoint(0, 0), area.size()), error);
    } else {
        image = read(m->root, area, error);
    }
    const std::optional<Pointer> cursor
        = cursorAsked ? pointerFrom(*cursorAsked) : std::optional<Pointer>();
    // Drawn into the picture while this is its only holder, so the pointer costs no copy.
    if (cursor && !image.isNull())
        drawPointer(image, area, *cursor);
    return image;
}

QImage ScreenComposer::grabWindow(quint32 window, QString* error)
{
    static auto* const namePixmap
        = screencomposer_detail::composite.entry<decltype(::xcb_composite_name_window_pixmap)>(
            "xcb_composite_name_window_pixmap");
    QMutexLocker lock(&m->mutex);
    const xcb_window_t frame = m->frameOf(window);
    // Every question at once: one wait for all the answers.
    std::optional<xcb_xfixes_get_cursor_image_cookie_t> cursorAsked;
    if (m->hasCursor)
        cursorAsked = xcb_xfixes_get_cursor_image(m->c);
    const auto sizeAsked = xcb_get_geometry(m->c, window);
    const auto inFrameAsked = xcb_translate_coordinates(m->c, window, frame, 0, 0);
    const auto onRootAsked = xcb_translate_coordinates(m->c, window, m->root, 0, 0);
    const auto rootAsked = xcb_get_geometry(m->c, m->root);
    auto size = own(xcb_get_geometry_reply(m->c, sizeAsked, nullptr));
    auto inFrame = own(xcb_translate_coordinates_reply(m->c, inFrameAsked, nullptr));
    auto onRoot = own(xcb_translate_coordinates_reply(m->c, onRootAsked, nullptr));
    auto rootSize = own(xcb_get_geometry_reply(m->c, rootAsked, nullptr));
    const std::optional<Pointer> cursor
        = cursorAsked ? pointerFrom(*cursorAsked) : std::optional<Pointer>();
    if (!size || !inFrame || !onRoot) {
        if (error)
            *error = QStringLiteral("That window is gone.");
        return {};
    }
    const QRect onScreen(onRoot->dst_x, onRoot->dst_y, size->width, size->height);
    QImage image;
    if (namePixmap) {
        // The window's own pixels, whatever covers it, while the server keeps them apart.
        const xcb_pixmap_t pixmap = xcb_generate_id(m->c);
        namePixmap(m->c, frame, pixmap);
        image = read(
            pixmap, QRect(inFrame->dst_x, inFrame->dst_y, size->width, size->height), nullptr);
        xcb_free_pixmap(m->c, pixmap);
    }
    if (image.isNull()) {
        // Its rectangle of the screen, what lies over it included; a part off the screen is
        // black, so the picture keeps the window's size.
        const QRect visible = rootSize
            ? onScreen.intersected(QRect(0, 0, rootSize->width, rootSize->height))
            : onScreen;
        const QImage part = read(m->root, visible, error);
        if (part.isNull())
            return {};
        if (visible == onScreen) {
            image = part;
        } else {
            image = QImage(onScreen.size(), QImage::Format_RGB32);
            image.fill(Qt::black);
            QPainter painter(&image);
            painter.drawImage(visible.topLeft() - onScreen.topLeft(), part);
        }
    }
    if (cursor)
        drawPointer(image, onScreen, *cursor);
    return image;
}

std::optional<QPoint> ScreenComposer::pointerPosition()
{
    auto answer = own(xcb_query_pointer_reply(m->c, xcb_query_pointer(m->c, m->root), nullptr));
    if (!answer || !answer->same_screen)
        return std::nullopt;
    return QPoint(answer->root_x, answer->root_y);
}

std::optional<ScreenComposer::Pointer> ScreenComposer::pointerFrom(
    xcb_xfixes_get_cursor_image_cookie_t asked)
{
    auto cursor = own(xcb_xfixes_get_cursor_image_reply(m->c, asked, nullptr));
    if (!cursor || cursor->width == 0 || cursor->height == 0
        || xcb_xfixes_get_cursor_image_cursor_image_length(cursor.get())
            < int(cursor->width) * int(cursor->height))
        return std::nullopt;
    // 32 bits a pixel, alpha first, colours premultiplied: Qt's own layout.
    const QImage image(
        reinterpret_cast<const uchar*>(xcb_xfixes_get_cursor_image_cursor_image(cursor.get())),
        cursor->width, cursor->height, int(cursor->width) * 4, QImage::Format_ARGB32_Premultiplied);
    return Pointer {image.copy(), QPoint(cursor->xhot, cursor->yhot), QPoint(cursor->x, cursor->y)};
}

void ScreenComposer::drawPointer(QImage& picture, QRect area, const Pointer& pointer)
{
    if (picture.isNull() || area.isEmpty() || pointer.image.isNull())
        return;
    const double sx = double(picture.width()) / area.width();
    const double sy = double(picture.height()) / area.height();
    const QPoint corner = pointer.position - pointer.hotSpot - area.topLeft();
    const QRectF target(
        corner.x() * sx, corner.y() * sy, pointer.image.width() * sx, pointer.image.height() * sy);
    if (!target.intersects(QRectF(picture.rect())))
        return;
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, sx != 1 || sy != 1);
    painter.drawImage(target, pointer.image);
}

} // namespace ombrel

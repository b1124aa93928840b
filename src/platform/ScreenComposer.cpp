#include "platform/ScreenComposer.h"

#include "platform/LazyLibrary.h"
#include "platform/ScreenSourceX11.h"

#include <QMutex>
#include <QPainter>

#include <xcb/composite.h>
#include <xcb/render.h>
#include <xcb/xfixes.h>

#include <unistd.h>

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
    // Pictures handed out, filled again once nobody else holds them.
    static constexpr size_t poolSize = 8;
    std::vector<QImage> pool;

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
        const auto wallpaperAsked
            = xcb_get_property(c, 0, root, backgroundAtom, XCB_ATOM_PIXMAP, 0, 1);
        const auto treeAsked = xcb_query_tree(c, root);
        auto wallpaper = own(xcb_get_property_reply(c, wallpaperAsked, nullptr));
        xcb_pixmap_t wallpaperPixmap = XCB_NONE;
        QRect wallpaperRect;
        if (wallpaper && xcb_get_property_value_length(wallpaper.get()) >= 4) {
            const auto pixmap
                = *static_cast<const xcb_pixmap_t*>(xcb_get_property_value(wallpaper.get()));
            auto size = own(xcb_get_geometry_reply(c, xcb_get_geometry(c, pixmap), nullptr));
            if (size && size->depth == rootDepth) {
                wallpaperPixmap = pixmap;
                wallpaperRect = QRect(0, 0, size->width, size->height);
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
        // Every request above is done once this is answered.
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        while (xcb_generic_event_t* event = xcb_poll_for_event(c))
            std::free(event);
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
        std::free(xcb_get_input_focus_reply(m->c, xcb_get_input_focus(m->c), nullptr));
    }
    xcb_disconnect(m->c);
}

bool ScreenComposer::composes() const
{
    return m->composes;
}

QImage ScreenComposer::grab(QRect area, QSize size, QString* error)
{
    auto* source = dynamic_cast<X11ScreenSource*>(&ScreenSource::current());
    if (!source || area.isEmpty()) {
        if (error)
            *error = QStringLiteral("The screen could not be read.");
        return {};
    }
    // Asked first, answered while the picture is made.
    std::optional<xcb_xfixes_get_cursor_image_cookie_t> cursorAsked;
    if (m->hasCursor)
        cursorAsked = xcb_xfixes_get_cursor_image(m->c);
    const bool scales = size.isValid() && !size.isEmpty() && size != area.size();
    QMutexLocker lock(&m->mutex);
    // Pictures are filled in place once the encoder has let go of them, so a recording does
    // not take fresh memory from the system for every picture.
    QImage* slot = nullptr;
    if (!scales) {
        for (QImage& kept : m->pool) {
            if (kept.isDetached() && kept.size() == area.size()) {
                slot = &kept;
                break;
            }
        }
        if (!slot && m->pool.size() < State::poolSize)
            slot = &m->pool.emplace_back();
    }
    QImage image;
    if (m->composes) {
        m->compose(area);
        // The composed picture lives on the server; the screen source reads it through shared
        // memory like any grab.
        image = source->getImage(m->canvas, QRect(QPoint(0, 0), area.size()), error, slot);
    } else {
        image = source->getImage(0, area, error, slot);
    }
    const std::optional<Pointer> cursor
        = cursorAsked ? pointerFrom(*cursorAsked) : std::optional<Pointer>();
    if (image.isNull())
        return image;
    if (slot) {
        // Drawn into while the pool holds it alone, so the pointer costs no copy.
        *slot = image;
        image = QImage();
        if (cursor)
            drawPointer(*slot, area, *cursor);
        return *slot;
    }
    if (cursor)
        drawPointer(image, area, *cursor);
    if (scales)
        image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

std::optional<QPoint> ScreenComposer::pointerPosition()
{
    auto answer = own(xcb_query_pointer_reply(m->c, xcb_query_pointer(m->c, m->root), nullptr));
    if (!answer || !answer->same_screen)
        return std::nullopt;
    return QPoint(answer->root_x, answer->root_y);
}

std::optional<ScreenComposer::Pointer> ScreenComposer::pointer()
{
    if (!m->hasCursor)
        return std::nullopt;
    return pointerFrom(xcb_xfixes_get_cursor_image(m->c));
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

std::optional<QPoint> ScreenComposer::windowOrigin(quint32 window)
{
    auto answer = own(xcb_translate_coordinates_reply(
        m->c, xcb_translate_coordinates(m->c, window, m->root, 0, 0), nullptr));
    if (!answer)
        return std::nullopt;
    return QPoint(answer->dst_x, answer->dst_y);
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

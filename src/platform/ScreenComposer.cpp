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

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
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

template <typename Function> Function* compositeEntry(const char* name)
{
    return composite.entry<Function>(name);
}

// One top-level window as the stack lists it, with what composing it needs.
struct Top {
    xcb_window_t window = 0;
    QRect outer; // with its border, in root pixels
    xcb_visualid_t visual = 0;
    int depth = 0;
    int border = 0;
};

// `region`'s rectangles relative to `origin`, as the protocol takes them.
std::vector<xcb_rectangle_t> boxesOf(const QRegion& region, QPoint origin)
{
    std::vector<xcb_rectangle_t> boxes;
    boxes.reserve(size_t(region.rectCount()));
    for (const QRect& r : region) {
        boxes.push_back({int16_t(r.x() - origin.x()), int16_t(r.y() - origin.y()),
            uint16_t(r.width()), uint16_t(r.height())});
    }
    return boxes;
}

} // namespace screencomposer_detail

using screencomposer_detail::own;

// One piece of memory shared with the server, which a picture is read or composed into and
// which the picture then is. It stays mapped while a picture uses it, even after the composer is
// gone.
struct ScreenComposer::Segment {
    int id = -1;
    xcb_shm_seg_t segment = 0;
    uchar* data = nullptr;
    size_t size = 0;
    std::atomic<bool> held {false};
    // A pixmap over the memory, for pictures composed straight into it, and its size.
    xcb_pixmap_t pixmap = 0;
    xcb_render_picture_t picture = 0;
    QSize pixmapSize;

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
    // The selection a compositing manager of this screen holds.
    xcb_atom_t compositorAtom = 0;
    // Where desktops publish their wallpaper pixmap, in the order compositing managers look.
    std::array<xcb_atom_t, 2> wallpaperAtoms {};
    // The root as a source, what its children show included: with a compositing manager that
    // is the manager's own picture of the screen.
    xcb_render_picture_t screenPicture = 0;
    // The picture composed into when it can't be composed straight into shared memory, kept
    // while its size stays.
    xcb_pixmap_t canvas = 0;
    xcb_render_picture_t canvasPicture = 0;
    QSize canvasSize;
    // Shared memory the pictures are read into, used again once their picture is let go. Six
    // waiting for the writer, one being written and one being taken are eight; two spare.
    static constexpr size_t segmentCount = 10;
    bool hasShm = false;
    // Whether the server makes pixmaps over shared memory: pictures are then composed straight
    // into the memory the writer reads, with no copy read back.
    bool sharedPixmaps = false;
    bool sharedPixmapsMade = false;
    // Whether the server refused to read the screen straight into a picture's memory (an area
    // reaching off the root): the screen is then copied with Render like the rest.
    bool screenReadRefused = false;
    // Whether most of the picture before showed the screen as it is: when ours cover most of it
    // (a window of ours over most of a small recorded window), reading the screen first would be
    // a copy drawn over again.
    bool mostlyScreen = true;
    std::vector<std::shared_ptr<Segment>> segments;
    // The wallpaper pixmap drawn the time before: whether it still exists is asked with the
    // published properties, so a wallpaper that stays costs no wait of its own.
    xcb_pixmap_t lastWallpaper = XCB_NONE;

    // The questions about the published wallpaper.
    struct WallpaperAsked {
        std::array<xcb_get_property_cookie_t, 2> properties;
        xcb_pixmap_t last = XCB_NONE;
        xcb_get_geometry_cookie_t lastSize {};
    };
    // The bare desktop's colour last seen on the screen, and when: looked at again twice a
    // second, not for every picture.
    std::optional<QRgb> desktopColour;
    std::chrono::steady_clock::time_point desktopColourSeen;
    // The root's own background as the server paints it: a window whose background is its
    // parent's, whose parent's is the root's, kept off the screen (its holder lies outside the
    // root, and it is redirected into a pixmap of its own) and placed over the recorded area so
    // that a background tile lines up with the root's.
    xcb_window_t backdropHolder = 0;
    xcb_window_t backdrop = 0;
    QRect backdropArea;
    xcb_pixmap_t backdropPixmap = 0;
    xcb_render_picture_t backdropPicture = 0;
    bool backdropRefused = false;
    // The other programs' windows this composer had the server keep apart, and since when. Only
    // a window that one of ours stands over needs its pixels kept (what the screen shows
    // elsewhere is the picture already), so the server draws every other window once, not into
    // a pixmap and then onto the screen. Kept apart until the composer closes.
    struct KeptApart {
        std::chrono::steady_clock::time_point since;
        // Whether its pixmap holds its own pixels where ours stand.
        bool settled = false;
    };
    std::map<xcb_window_t, KeptApart> keptApart;
    // The frame a window manager put round a recorded window, learnt once.
    xcb_window_t recordedClient = 0;
    xcb_window_t recordedFrame = 0;
    // The root's children, and those of ours, the last time: what is asked about them goes
    // out with the question for the stack itself, so that one wait answers all while the stack
    // stays as it was.
    std::vector<xcb_window_t> lastChildren;
    std::vector<xcb_window_t> lastMine;

    // The questions about the stack, asked before its answer comes.
    struct StackAsked {
        xcb_query_tree_cookie_t tree;
        std::vector<xcb_window_t> windows;
        std::vector<xcb_get_window_attributes_cookie_t> attributes;
        std::vector<xcb_get_geometry_cookie_t> geometries;
        std::map<xcb_window_t, xcb_xfixes_fetch_region_cookie_t> shapes;
    };

    void forgetPixmap(Segment& segment)
    {
        if (!segment.pixmap)
            return;
        xcb_render_free_picture(c, segment.picture);
        xcb_free_pixmap(c, segment.pixmap);
        segment.pixmap = 0;
        segment.picture = 0;
        segment.pixmapSize = {};
    }

    // A free segment of at least `bytes`, attached to the server; null when none can be had.
    std::shared_ptr<Segment> freeSegment(size_t bytes)
    {
        for (auto it = segments.begin(); it != segments.end(); ++it) {
            if ((*it)->held)
                continue;
            if ((*it)->size >= bytes)
                return *it;
            // Too small (the window grew): let it go for a larger one.
            forgetPixmap(**it);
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
            sharedPixmaps = false;
            return nullptr;
        }
        segments.push_back(made);
        return made;
    }

    // A pixmap of `size` over `segment`'s memory, made when it has none of that size; false when
    // the server refuses it (composing then goes through a canvas read back).
    bool pixmapOver(Segment& segment, QSize size)
    {
        if (segment.pixmap && segment.pixmapSize == size)
            return true;
        forgetPixmap(segment);
        const xcb_pixmap_t pixmap = xcb_generate_id(c);
        // Waited for until the server has made one: after that, making another costs no wait.
        if (!sharedPixmapsMade) {
            if (own(xcb_request_check(c,
                    xcb_shm_create_pixmap_checked(c, pixmap, root, uint16_t(size.width()),
                        uint16_t(size.height()), 32, segment.segment, 0)))) {
                sharedPixmaps = false;
                return false;
            }
            sharedPixmapsMade = true;
        } else {
            xcb_shm_create_pixmap(c, pixmap, root, uint16_t(size.width()), uint16_t(size.height()),
                32, segment.segment, 0);
        }
        segment.pixmap = pixmap;
        segment.picture = xcb_generate_id(c);
        xcb_render_create_picture(c, segment.picture, pixmap, argb, 0, nullptr);
        segment.pixmapSize = size;
        return true;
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

    xcb_atom_t atom(const QByteArray& name)
    {
        auto answer = own(xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.constData()), nullptr));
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

    xcb_xfixes_fetch_region_cookie_t askShape(xcb_window_t window)
    {
        const xcb_xfixes_region_t region = xcb_generate_id(c);
        xcb_xfixes_create_region_from_window(c, region, window, XCB_SHAPE_SK_BOUNDING);
        const auto asked = xcb_xfixes_fetch_region(c, region);
        xcb_xfixes_destroy_region(c, region);
        return asked;
    }

    StackAsked askStack()
    {
        StackAsked asked;
        asked.tree = xcb_query_tree(c, root);
        askAbout(asked, lastChildren);
        if (hasRegions) {
            for (const xcb_window_t window : lastMine)
                asked.shapes[window] = askShape(window);
        }
        return asked;
    }

    void askAbout(StackAsked& asked, const std::vector<xcb_window_t>& windows)
    {
        asked.windows = windows;
        asked.attributes.clear();
        asked.geometries.clear();
        for (const xcb_window_t window : windows) {
            asked.attributes.push_back(xcb_get_window_attributes(c, window));
            asked.geometries.push_back(xcb_get_geometry(c, window));
        }
    }

    // The mapped top-level windows, bottom to top, that are not ours; ours go to `mine`.
    std::vector<screencomposer_detail::Top> others(
        StackAsked& asked, std::vector<screencomposer_detail::Top>& mineFound)
    {
        std::vector<screencomposer_detail::Top> found;
        auto tree = own(xcb_query_tree_reply(c, asked.tree, nullptr));
        const xcb_window_t* first = tree ? xcb_query_tree_children(tree.get()) : nullptr;
        const std::vector<xcb_window_t> children = tree
            ? std::vector<xcb_window_t>(first, first + xcb_query_tree_children_length(tree.get()))
            : std::vector<xcb_window_t>();
        if (children != asked.windows) {
            // The stack changed: asked again, for the windows now on it.
            for (size_t i = 0; i < asked.windows.size(); ++i) {
                xcb_discard_reply(c, asked.attributes[i].sequence);
                xcb_discard_reply(c, asked.geometries[i].sequence);
            }
            askAbout(asked, children);
        }
        lastChildren = children;
        std::map<xcb_window_t, bool> stillThere;
        for (size_t i = 0; i < children.size(); ++i) {
            auto attribute = own(xcb_get_window_attributes_reply(c, asked.attributes[i], nullptr));
            auto geometry = own(xcb_get_geometry_reply(c, asked.geometries[i], nullptr));
            const xcb_window_t window = children[i];
            if (!attribute || !geometry || attribute->map_state != XCB_MAP_STATE_VIEWABLE
                || attribute->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT || window == backdropHolder)
                continue;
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
        lastMine.clear();
        for (const auto& top : mineFound)
            lastMine.push_back(top.window);
        return found;
    }

    // Where our windows stand in `area`: each one's own shape (the recording's frame is a ring
    // round the screen, not the screen), else its rectangle.
    QRegion shapesOf(const std::vector<screencomposer_detail::Top>& mine, QRect area,
        std::map<xcb_window_t, xcb_xfixes_fetch_region_cookie_t>& asked)
    {
        struct Waiting {
            const screencomposer_detail::Top* top;
            xcb_xfixes_fetch_region_cookie_t cookie;
        };
        std::vector<Waiting> waiting;
        QRegion found;
        for (const auto& top : mine) {
            if (!top.outer.intersects(area))
                continue;
            if (!hasRegions) {
                found += top.outer;
                continue;
            }
            const auto already = asked.find(top.window);
            if (already != asked.end()) {
                waiting.push_back({&top, already->second});
                asked.erase(already);
            } else {
                waiting.push_back({&top, askShape(top.window)});
            }
        }
        for (const auto& [window, cookie] : asked)
            xcb_discard_reply(c, cookie.sequence);
        asked.clear();
        for (const Waiting& one : waiting) {
            auto shape = own(xcb_xfixes_fetch_region_reply(c, one.cookie, nullptr));
            if (!shape) {
                found += one.top->outer;
                continue;
            }
            // Relative to the window's origin, inside its border.
            const QPoint origin
                = one.top->outer.topLeft() + QPoint(one.top->border, one.top->border);
            const xcb_rectangle_t* boxes = xcb_xfixes_fetch_region_rectangles(shape.get());
            const int count = xcb_xfixes_fetch_region_rectangles_length(shape.get());
            std::vector<QRect> rects;
            rects.reserve(size_t(count));
            for (int i = 0; i < count; ++i)
                rects.emplace_back(boxes[i].x, boxes[i].y, boxes[i].width, boxes[i].height);
            QRegion shapeRegion;
            shapeRegion.setRects(rects.data(), int(rects.size()));
            found += shapeRegion.translated(origin);
        }
        return found & area;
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

    // Draws `source` (whose origin lies at `sourceAt` on the root) into `region` of `target`, a
    // picture of `area`; blends with OVER, else copies.
    void draw(xcb_render_picture_t source, bool over, const QRegion& region, QPoint sourceAt,
        QRect area, xcb_render_picture_t target)
    {
        const std::vector<xcb_rectangle_t> boxes
            = screencomposer_detail::boxesOf(region, area.topLeft());
        xcb_render_set_picture_clip_rectangles(
            c, target, 0, 0, uint32_t(boxes.size()), boxes.data());
        const QRect box = region.boundingRect();
        xcb_render_composite(c, over ? XCB_RENDER_PICT_OP_OVER : XCB_RENDER_PICT_OP_SRC, source,
            XCB_RENDER_PICTURE_NONE, target, int16_t(box.x() - sourceAt.x()),
            int16_t(box.y() - sourceAt.y()), 0, 0, int16_t(box.x() - area.x()),
            int16_t(box.y() - area.y()), uint16_t(box.width()), uint16_t(box.height()));
    }

    void unclip(xcb_render_picture_t target)
    {
        const uint32_t none = XCB_NONE;
        xcb_render_change_picture(c, target, XCB_RENDER_CP_CLIP_MASK, &none);
    }

    // Makes the backdrop over `area` when it has not been made there; false when the server
    // won't (it then stays refused for this composer).
    bool backdropOver(QRect area)
    {
        if (backdropRefused)
            return false;
        if (backdrop && backdropArea == area)
            return true;
        static auto* const redirect = screencomposer_detail::compositeEntry<
            decltype(::xcb_composite_redirect_window_checked)>(
            "xcb_composite_redirect_window_checked");
        static auto* const namePixmap = screencomposer_detail::compositeEntry<
            decltype(::xcb_composite_name_window_pixmap_checked)>(
            "xcb_composite_name_window_pixmap_checked");
        if (!redirect || !namePixmap || !formats.count(rootVisual)) {
            backdropRefused = true;
            return false;
        }
        const uint32_t parentRelative[] = {XCB_BACK_PIXMAP_PARENT_RELATIVE, 1};
        if (!backdropHolder) {
            // One pixel just outside the root's top-left corner: nothing of it ever shows.
            backdropHolder = xcb_generate_id(c);
            xcb_create_window(c, XCB_COPY_FROM_PARENT, backdropHolder, root, -2, -2, 1, 1, 0,
                XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT, parentRelative);
            xcb_map_window(c, backdropHolder);
        }
        if (backdrop) {
            xcb_render_free_picture(c, backdropPicture);
            xcb_free_pixmap(c, backdropPixmap);
            xcb_destroy_window(c, backdrop);
            backdrop = 0;
        }
        backdrop = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, backdrop, backdropHolder, int16_t(area.x() + 2),
            int16_t(area.y() + 2), uint16_t(area.width()), uint16_t(area.height()), 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXMAP,
            parentRelative);
        // Manual: the server draws it nowhere, and it keeps its whole area however small its
        // holder is. The server paints its background into that pixmap as it maps.
        auto refused
            = own(xcb_request_check(c, redirect(c, backdrop, XCB_COMPOSITE_REDIRECT_MANUAL)));
        if (!refused) {
            xcb_map_window(c, backdrop);
            backdropPixmap = xcb_generate_id(c);
            refused = own(xcb_request_check(c, namePixmap(c, backdrop, backdropPixmap)));
        }
        if (refused) {
            xcb_destroy_window(c, backdrop);
            backdrop = 0;
            backdropRefused = true;
            return false;
        }
        backdropPicture = xcb_generate_id(c);
        xcb_render_create_picture(
            c, backdropPicture, backdropPixmap, formats.at(rootVisual), 0, nullptr);
        backdropArea = area;
        return true;
    }

    WallpaperAsked askWallpaper()
    {
        WallpaperAsked asked;
        for (size_t i = 0; i < wallpaperAtoms.size(); ++i) {
            asked.properties[i]
                = xcb_get_property(c, 0, root, wallpaperAtoms[i], XCB_ATOM_PIXMAP, 0, 1);
        }
        asked.last = lastWallpaper;
        if (asked.last != XCB_NONE)
            asked.lastSize = xcb_get_geometry(c, asked.last);
        return asked;
    }

    // Whether a pixmap of `size` can be drawn as the root's wallpaper (it exists, at the root's
    // depth).
    bool drawable(const screencomposer_detail::Reply<xcb_get_geometry_reply_t>& size) const
    {
        return size && size->depth == rootDepth && size->width && size->height;
    }

    // The wallpaper a desktop published, tiled from the root's corner as compositing managers
    // draw it; none when no usable one is published (a property may name a pixmap long freed).
    xcb_pixmap_t wallpaperFrom(WallpaperAsked& asked)
    {
        xcb_pixmap_t chosen = XCB_NONE;
        for (const auto& cookie : asked.properties) {
            auto property = own(xcb_get_property_reply(c, cookie, nullptr));
            if (chosen || !property || xcb_get_property_value_length(property.get()) < 4)
                continue;
            const auto pixmap
                = *static_cast<const xcb_pixmap_t*>(xcb_get_property_value(property.get()));
            if (pixmap == XCB_NONE)
                continue;
            if (pixmap == asked.last) {
                asked.last = XCB_NONE;
                if (drawable(own(xcb_get_geometry_reply(c, asked.lastSize, nullptr))))
                    chosen = pixmap;
            } else if (drawable(
                           own(xcb_get_geometry_reply(c, xcb_get_geometry(c, pixmap), nullptr)))) {
                chosen = pixmap;
            }
        }
        if (asked.last != XCB_NONE)
            xcb_discard_reply(c, asked.lastSize.sequence);
        lastWallpaper = chosen;
        return chosen;
    }

    // The colour the bare desktop shows most in `shown`, looked at in the middle of its largest
    // parts; the colour last seen when none of it shows.
    std::optional<QRgb> desktopColourIn(const QRegion& shown)
    {
        const auto now = std::chrono::steady_clock::now();
        if (desktopColour && now - desktopColourSeen < std::chrono::milliseconds(500))
            return desktopColour;
        std::vector<QRect> parts(shown.begin(), shown.end());
        std::sort(parts.begin(), parts.end(), [](const QRect& a, const QRect& b) {
            return qint64(a.width()) * a.height() > qint64(b.width()) * b.height();
        });
        parts.resize(std::min<size_t>(parts.size(), 3));
        std::vector<xcb_get_image_cookie_t> asked;
        for (const QRect& part : parts) {
            asked.push_back(xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root,
                int16_t(part.center().x()), int16_t(part.center().y()), 1, 1, ~0u));
        }
        std::vector<QRgb> seen;
        for (const auto& cookie : asked) {
            auto pixel = own(xcb_get_image_reply(c, cookie, nullptr));
            if (pixel && xcb_get_image_data_length(pixel.get()) >= 4) {
                quint32 value = 0;
                std::memcpy(&value, xcb_get_image_data(pixel.get()), 4);
                seen.push_back(qRgb(qRed(value), qGreen(value), qBlue(value)));
            }
        }
        // The most seen; on a tie the one in the largest part.
        size_t best = 0;
        for (size_t i = 0; i < seen.size(); ++i) {
            if (std::count(seen.begin(), seen.end(), seen[i])
                > std::count(seen.begin(), seen.end(), seen[best]))
                best = i;
        }
        if (!seen.empty()) {
            desktopColour = seen[best];
            desktopColourSeen = now;
        }
        return desktopColour;
    }

    // The desktop's background into `region` of `target` (a picture of `area`): without a
    // compositing manager the root's own background as the server paints it; with one, what
    // such managers draw: the published wallpaper, else the colour the bare desktop shows.
    void paintBackground(const QRegion& region, const QRegion& shown, bool compositor,
        WallpaperAsked& wallpaperAsked, QRect area, xcb_render_picture_t target)
    {
        const xcb_pixmap_t wallpaper = wallpaperFrom(wallpaperAsked);
        // A compositing manager keeps the server from painting the root's background at all.
        if (!compositor && backdropOver(area)) {
            // Painted again each time: a desktop may change its background while recording.
            for (const QRect& part : region) {
                xcb_clear_area(c, 0, backdrop, int16_t(part.x() - area.x()),
                    int16_t(part.y() - area.y()), uint16_t(part.width()), uint16_t(part.height()));
            }
            draw(backdropPicture, false, region, area.topLeft(), area, target);
            return;
        }
        if (wallpaper != XCB_NONE) {
            const xcb_render_picture_t picture = xcb_generate_id(c);
            const uint32_t repeat = XCB_RENDER_REPEAT_NORMAL;
            xcb_render_create_picture(
                c, picture, wallpaper, formats.at(rootVisual), XCB_RENDER_CP_REPEAT, &repeat);
            draw(picture, false, region, QPoint(0, 0), area, target);
            xcb_render_free_picture(c, picture);
            return;
        }
        const QRgb colour = desktopColourIn(shown).value_or(qRgb(0, 0, 0));
        const xcb_render_color_t fill {uint16_t(qRed(colour) * 0x101),
            uint16_t(qGreen(colour) * 0x101), uint16_t(qBlue(colour) * 0x101), 0xffff};
        unclip(target);
        const std::vector<xcb_rectangle_t> boxes
            = screencomposer_detail::boxesOf(region, area.topLeft());
        xcb_render_fill_rectangles(
            c, XCB_RENDER_PICT_OP_SRC, target, fill, uint32_t(boxes.size()), boxes.data());
    }

    // A window just kept apart shows what covered it in its pixmap, ours included: the server
    // fills the pixmap from the screen, and the program repaints what ours hid once it hears it
    // is uncovered. One that has not repainted by then is taken as it is.
    static constexpr auto settling = std::chrono::seconds(1);

    // Keeps `window` apart from now on.
    void keepApart(xcb_window_t window, std::chrono::steady_clock::time_point now, bool compositor)
    {
        static auto* const redirect
            = screencomposer_detail::compositeEntry<decltype(::xcb_composite_redirect_window)>(
                "xcb_composite_redirect_window");
        if (keptApart.count(window))
            return;
        // Automatic: the server still draws it on the screen itself. Beside a compositing
        // manager's own (manual) redirection it changes nothing: the pixmap is there already,
        // and up to date.
        if (redirect)
            redirect(c, window, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
        keptApart.emplace(window, KeptApart {now, compositor});
    }

    // Whether `top`'s pixmap holds its own pixels in `part` (under ours) yet: somewhere there,
    // it differs from the screen, which shows ours.
    bool repainted(const screencomposer_detail::Top& top, const QRegion& part)
    {
        static auto* const namePixmap
            = screencomposer_detail::compositeEntry<decltype(::xcb_composite_name_window_pixmap)>(
                "xcb_composite_name_window_pixmap");
        // A few small patches in the middle of the largest parts are enough to tell.
        std::vector<QRect> patches(part.begin(), part.end());
        std::sort(patches.begin(), patches.end(), [](const QRect& a, const QRect& b) {
            return qint64(a.width()) * a.height() > qint64(b.width()) * b.height();
        });
        patches.resize(std::min<size_t>(patches.size(), 3));
        const xcb_pixmap_t pixmap = xcb_generate_id(c);
        namePixmap(c, top.window, pixmap);
        std::vector<std::pair<xcb_get_image_cookie_t, xcb_get_image_cookie_t>> asked;
        for (QRect& patch : patches) {
            patch = QRect(patch.center() - QPoint(16, 16), QSize(32, 32)) & patch;
            const QPoint inWindow = patch.topLeft() - top.outer.topLeft();
            asked.emplace_back(
                xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, int16_t(inWindow.x()),
                    int16_t(inWindow.y()), uint16_t(patch.width()), uint16_t(patch.height()), ~0u),
                xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, int16_t(patch.x()),
                    int16_t(patch.y()), uint16_t(patch.width()), uint16_t(patch.height()), ~0u));
        }
        xcb_free_pixmap(c, pixmap);
        bool differs = false;
        for (const auto& [ownAsked, screenAsked] : asked) {
            auto inPixmap = own(xcb_get_image_reply(c, ownAsked, nullptr));
            auto shown = own(xcb_get_image_reply(c, screenAsked, nullptr));
            if (!inPixmap || !shown || inPixmap->depth < 24 || shown->depth < 24)
                continue;
            const int length = std::min(
                xcb_get_image_data_length(inPixmap.get()), xcb_get_image_data_length(shown.get()));
            const uint8_t* a = xcb_get_image_data(inPixmap.get());
            const uint8_t* b = xcb_get_image_data(shown.get());
            // Colours only: a window's alpha byte is its own.
            for (int i = 0; i + 3 < length && !differs; i += 4)
                differs = std::memcmp(a + i, b + i, 3) != 0;
        }
        return differs;
    }

    // Puts the picture of `area` together into `target`, a 32-bit picture of its size: the
    // screen as it shows, and where our windows stand, what they cover. The requests are only
    // sent: whatever reads the picture next on this connection is answered once they are done.
    // False, with nothing drawn, while a window under ours has yet to repaint what they hide.
    // With `screenRead`, the screen is in `target` already and only what ours cover is drawn.
    bool compose(QRect area, xcb_render_picture_t target, bool screenRead = false)
    {
        static auto* const namePixmap
            = screencomposer_detail::compositeEntry<decltype(::xcb_composite_name_window_pixmap)>(
                "xcb_composite_name_window_pixmap");
        // Every question at once: the answers come in one wait.
        StackAsked stackAsked = askStack();
        const auto compositorAsked = xcb_get_selection_owner(c, compositorAtom);
        WallpaperAsked wallpaperAsked = askWallpaper();
        std::vector<screencomposer_detail::Top> mine;
        const std::vector<screencomposer_detail::Top> shown = others(stackAsked, mine);
        auto owner = own(xcb_get_selection_owner_reply(c, compositorAsked, nullptr));
        const bool compositor = owner && owner->owner != XCB_WINDOW_NONE;
        const auto discardWallpaper = [&] {
            for (const auto& cookie : wallpaperAsked.properties)
                xcb_discard_reply(c, cookie.sequence);
            if (wallpaperAsked.last != XCB_NONE)
                xcb_discard_reply(c, wallpaperAsked.lastSize.sequence);
        };

        // A window gone from the root is forgotten: its number may come back as another's.
        for (auto it = keptApart.begin(); it != keptApart.end();) {
            if (std::find(lastChildren.begin(), lastChildren.end(), it->first)
                == lastChildren.end())
                it = keptApart.erase(it);
            else
                ++it;
        }

        std::vector<ScreenComposer::Window> windows;
        windows.reserve(shown.size());
        for (const auto& top : shown)
            windows.push_back({top.window, top.outer, top.depth != 32});
        const QRegion hidden = shapesOf(mine, area, stackAsked.shapes);
        const Layers layers = ScreenComposer::layers(area, windows, hidden);

        // Under our windows, each other window's part comes from its own pixmap.
        struct Under {
            const screencomposer_detail::Top* top;
            QRegion region;
        };
        std::vector<Under> under;
        // Under ours, a window whose pixels Render can't take: the background goes there rather
        // than what the screen shows, which is ours.
        QRegion unreadable;
        bool settled = true;
        const auto now = std::chrono::steady_clock::now();
        size_t next = 0;
        for (const auto& [window, region] : layers.windows) {
            while (next < shown.size() && shown[next].window != window)
                ++next;
            if (next == shown.size())
                break;
            const QRegion part = region & hidden;
            if (part.isEmpty())
                continue;
            if (!formats.count(shown[next].visual)) {
                unreadable += part;
                continue;
            }
            keepApart(window, now, compositor);
            KeptApart& kept = keptApart.at(window);
            if (!kept.settled)
                kept.settled = now - kept.since >= settling || repainted(shown[next], part);
            settled = settled && kept.settled;
            under.push_back({&shown[next], part});
        }
        if (!settled) {
            discardWallpaper();
            return false;
        }

        if (!screenPicture) {
            const uint32_t inferiors = XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS;
            screenPicture = xcb_generate_id(c);
            xcb_render_create_picture(c, screenPicture, root, formats.at(rootVisual),
                XCB_RENDER_CP_SUBWINDOW_MODE, &inferiors);
        }
        // Wherever none of ours stands, the screen as it shows: the bare desktop and the other
        // windows, as the server or the compositing manager draws them.
        const QRegion fromScreen = QRegion(area) - hidden;
        qint64 screenPixels = 0;
        for (const QRect& part : fromScreen)
            screenPixels += qint64(part.width()) * part.height();
        mostlyScreen = screenPixels * 2 >= qint64(area.width()) * area.height();
        if (!screenRead && !fromScreen.isEmpty())
            draw(screenPicture, false, fromScreen, QPoint(0, 0), area, target);
        const QRegion background = (layers.background & hidden) + unreadable;
        if (!background.isEmpty())
            paintBackground(background, layers.screen, compositor, wallpaperAsked, area, target);
        else
            discardWallpaper();
        for (const Under& one : under) {
            // A window the server does not keep apart has no pixmap: the error comes back as an
            // event and the window is left out.
            const xcb_pixmap_t pixmap = xcb_generate_id(c);
            namePixmap(c, one.top->window, pixmap);
            const xcb_render_picture_t picture = xcb_generate_id(c);
            xcb_render_create_picture(c, picture, pixmap, formats.at(one.top->visual), 0, nullptr);
            draw(picture, one.top->depth == 32, one.region, one.top->outer.topLeft(), area, target);
            xcb_render_free_picture(c, picture);
            xcb_free_pixmap(c, pixmap);
        }
        unclip(target);
        return true;
    }
};

ScreenComposer::Layers ScreenComposer::layers(
    QRect area, const std::vector<Window>& others, const QRegion& ours)
{
    Layers layers;
    // From the top down: each window shows where no opaque window above it stands.
    QRegion covered;
    QRegion seeThrough;
    std::vector<QRegion> visible(others.size());
    for (size_t i = others.size(); i-- > 0;) {
        const QRect part = others[i].frame & area;
        if (part.isEmpty())
            continue;
        visible[i] = QRegion(part) - covered;
        if (others[i].opaque)
            covered += part;
        else
            seeThrough += part;
    }
    const QRegion desktop = QRegion(area) - covered;
    layers.background = desktop & (ours + seeThrough);
    layers.screen = desktop - layers.background;
    for (size_t i = 0; i < others.size(); ++i) {
        if (!visible[i].isEmpty())
            layers.windows.emplace_back(others[i].id, visible[i]);
    }
    return layers;
}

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
    if (s.hasShm) {
        auto version = own(xcb_shm_query_version_reply(s.c, xcb_shm_query_version(s.c), nullptr));
        s.sharedPixmaps = version && version->shared_pixmaps
            && version->pixmap_format == XCB_IMAGE_FORMAT_Z_PIXMAP;
    }
    s.pidAtom = s.atom("_NET_WM_PID");
    s.compositorAtom = s.atom(QByteArray("_NET_WM_CM_S" + QByteArray::number(screenNumber)));
    s.wallpaperAtoms = {s.atom("_XROOTPMAP_ID"), s.atom("ESETROOT_PMAP_ID")};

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
        = screencomposer_detail::composite.entry<decltype(::xcb_composite_redirect_window)>(
            "xcb_composite_redirect_window");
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
    s.composes = true;
    return composer;
}

ScreenComposer::~ScreenComposer()
{
    if (!m->c)
        return;
    // The windows kept apart go back to the screen alone as the connection closes.
    if (m->composes) {
        if (m->canvas) {
            xcb_render_free_picture(m->c, m->canvasPicture);
            xcb_free_pixmap(m->c, m->canvas);
        }
    }
    // Pictures still held keep their memory; the server lets go of it with the connection.
    for (const auto& segment : m->segments) {
        m->forgetPixmap(*segment);
        xcb_shm_detach(m->c, segment->segment);
    }
    std::free(xcb_get_input_focus_reply(m->c, xcb_get_input_focus(m->c), nullptr));
    xcb_disconnect(m->c);
}

bool ScreenComposer::composes() const
{
    return m->composes;
}

QImage ScreenComposer::pictureIn(const std::shared_ptr<Segment>& segment, QSize size)
{
    // The picture is the shared memory; letting go of it frees the memory for the next.
    segment->held = true;
    return QImage(
        segment->data, size.width(), size.height(), size.width() * 4, QImage::Format_RGB32,
        [](void* info) {
            auto* held = static_cast<std::shared_ptr<Segment>*>(info);
            (*held)->held = false;
            delete held;
        },
        new std::shared_ptr<Segment>(segment));
}

QImage ScreenComposer::composeShared(QRect area, QString* error)
{
    const size_t bytes = size_t(area.width()) * size_t(area.height()) * 4;
    const std::shared_ptr<Segment> segment = m->freeSegment(bytes);
    if (!segment) {
        if (error && m->hasShm)
            *error = QStringLiteral("Too many pictures are waiting to be written.");
        return {};
    }
    if (!m->pixmapOver(*segment, area.size()))
        return {};
    // The screen read straight into the memory as ffmpeg reads it, a plain copy; what our
    // windows cover is then drawn over it. Asked first, so that it goes with the stack's
    // questions.
    const bool screenRead = !m->screenReadRefused && m->mostlyScreen;
    xcb_shm_get_image_cookie_t screenAsked {};
    if (screenRead) {
        screenAsked = xcb_shm_get_image(m->c, m->root, int16_t(area.x()), int16_t(area.y()),
            uint16_t(area.width()), uint16_t(area.height()), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
            segment->segment, 0);
    }
    if (!m->compose(area, segment->picture, screenRead)) {
        if (screenRead)
            xcb_discard_reply(m->c, screenAsked.sequence);
        if (error)
            *error = QStringLiteral("The screen is not ready to be read yet.");
        return {};
    }
    // Answered once the server has done every request before it: the picture is then in the
    // memory.
    std::free(xcb_get_input_focus_reply(m->c, xcb_get_input_focus(m->c), nullptr));
    if (screenRead) {
        xcb_generic_error_t* failure = nullptr;
        const auto answer = own(xcb_shm_get_image_reply(m->c, screenAsked, &failure));
        const bool refused = !answer || failure;
        std::free(failure);
        if (refused) {
            m->screenReadRefused = true;
            if (error)
                *error = QStringLiteral("The screen could not be read.");
            return {};
        }
    }
    // Errors of requests sent without waiting (a window gone between two questions) come back
    // as events; nothing here waits for them.
    while (xcb_generic_event_t* event = xcb_poll_for_event(m->c))
        std::free(event);
    return pictureIn(segment, area.size());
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
            image = pictureIn(segment, rect.size());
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
        if (m->composes && m->sharedPixmaps)
            m->pixmapOver(*segment, size);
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
    if (m->composes && m->sharedPixmaps) {
        // Composed straight into the memory the picture is: the server writes each pixel once.
        image = composeShared(area, error);
    }
    if (m->composes && !m->sharedPixmaps) {
        m->ensureCanvas(area.size());
        if (m->compose(area, m->canvasPicture))
            image = read(m->canvas, QRect(QPoint(0, 0), area.size()), error);
        else if (error)
            *error = QStringLiteral("The screen is not ready to be read yet.");
    } else if (!m->composes) {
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

#include "platform/ScreenSourceX11.h"

#include "platform/Compositor.h"
#include "platform/LazyLibrary.h"
#include "platform/ScreenComposer.h"

#include <QApplication>
#include <QCoroFuture>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QtConcurrent>

#include <xcb/composite.h>
#include <xcb/randr.h>
#include <xcb/shm.h>

#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <numeric>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ombrel {

namespace {

template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T> Reply<T> reply(T* value)
{
    return Reply<T>(value, &std::free);
}

QString propertyText(xcb_get_property_reply_t* prop)
{
    if (!prop || xcb_get_property_value_length(prop) <= 0)
        return {};
    const auto* data = static_cast<const char*>(xcb_get_property_value(prop));
    return QString::fromUtf8(data, xcb_get_property_value_length(prop));
}

// A widget's frame in root pixels.
QRect nativeFrame(const QWidget* widget)
{
    const qreal ratio = widget->devicePixelRatioF();
    const QRect frame = widget->frameGeometry();
    return QRect(QPoint(qRound(frame.x() * ratio), qRound(frame.y() * ratio)),
        QSize(qRound(frame.width() * ratio), qRound(frame.height() * ratio)));
}

// The windows of this process that would show in a grab of `area` (root pixels).
std::vector<QPointer<QWidget>> ownWindowsOver(QRect area)
{
    std::vector<QPointer<QWidget>> found;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible() || widget->isMinimized() || !widget->windowHandle())
            continue;
        // The tray icon lives inside the desktop's panel, which is part of any picture of the
        // screen. Unmapping it tells the panel the icon has gone: the panel drops it (leaving a
        // window one pixel wide) and never takes it back when it maps again.
        if (widget->inherits("QSystemTrayIconSys"))
            continue;
        if (nativeFrame(widget).intersects(area))
            found.emplace_back(widget);
    }
    return found;
}

// Copies `part` into `image` (both 32 bits a pixel) with its top left at `at`.
void paste(QImage& image, const QImage& part, QPoint at)
{
    const QRect target = QRect(at, part.size()).intersected(image.rect());
    for (int y = target.top(); y <= target.bottom(); ++y) {
        std::memcpy(image.scanLine(y) + size_t(target.left()) * 4,
            part.constScanLine(y - at.y()) + size_t(target.left() - at.x()) * 4,
            size_t(target.width()) * 4);
    }
}

} // namespace

namespace screensourcex11_detail {

// Window grabs through the Composite extension: its library opens with the first one.
LazyLibrary composite(OMBREL_XCB_COMPOSITE_SONAME);

// `co_await MainThreadSleep {ms}` gives the main thread back for `ms` milliseconds.
struct MainThreadSleep {
    std::chrono::milliseconds time;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) const
    {
        QTimer::singleShot(time, qApp, [waiting] { waiting.resume(); });
    }
    void await_resume() const noexcept { }
};

// Our windows taken off the screen for a grab. They come back when the last holder lets go.
class OwnWindowsHidden final : public ScreenSource::OwnWindowsAway {
public:
    OwnWindowsHidden(std::vector<QPointer<QWidget>> windows, QPointer<QWidget> active)
        : m_windows(std::move(windows))
        , m_active(std::move(active))
    {
        for (const auto& widget : m_windows)
            widget->hide();
    }

    ~OwnWindowsHidden() override
    {
        bringBack([](const QWidget*) { return true; });
    }

    void bringBackFocusable() override
    {
        bringBack([](const QWidget* widget) {
            return !widget->testAttribute(Qt::WA_ShowWithoutActivating)
                && !(widget->windowFlags()
                    & (Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint))
                && widget->windowType() != Qt::ToolTip;
        });
    }

private:
    template <typename Which> void bringBack(Which which)
    {
        bool activeBack = false;
        for (auto& widget : m_windows) {
            if (!widget || !which(widget.data()))
                continue;
            widget->show();
            activeBack = activeBack || widget == m_active;
            widget = nullptr;
        }
        // The window that had the keyboard before the grab has it again.
        if (activeBack && m_active && !m_active->isActiveWindow())
            m_active->activateWindow();
    }

    std::vector<QPointer<QWidget>> m_windows;
    QPointer<QWidget> m_active;
};

} // namespace screensourcex11_detail

struct X11ScreenSource::Shm {
    int id = -1;
    xcb_shm_seg_t segment = 0;
    uchar* data = nullptr;
    size_t size = 0;
};

X11ScreenSource::X11ScreenSource()
{
    m_pool.setMaxThreadCount(2);
    m_pool.setExpiryTimeout(30000);
    int screenNumber = 0;
    m_connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(m_connection)) {
        xcb_disconnect(m_connection);
        m_connection = nullptr;
        return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    m_root = it.data->root;
    m_rootDepth = it.data->root_depth;

    const auto* shm = xcb_get_extension_data(m_connection, &xcb_shm_id);
    m_hasShm = shm && shm->present && !qEnvironmentVariableIsSet("OMBREL_NO_SHM");
}

X11ScreenSource::~X11ScreenSource()
{
    m_pool.waitForDone();
    m_shmRelease.reset();
    releaseSharedMemory();
    if (m_connection)
        xcb_disconnect(m_connection);
}

void X11ScreenSource::releaseSharedMemoryLater()
{
    constexpr int keepMs = 10000;
    // The timer lives on the main thread, where grabs normally run; a grab elsewhere leaves the
    // memory for the next one.
    if (!qApp || QThread::currentThread() != qApp->thread())
        return;
    if (!m_shmRelease) {
        m_shmRelease = std::make_unique<QTimer>();
        m_shmRelease->setSingleShot(true);
        m_shmRelease->setInterval(keepMs);
        QObject::connect(m_shmRelease.get(), &QTimer::timeout, [this] { releaseKeptMemory(); });
    }
    m_shmRelease->start();
}

void X11ScreenSource::releaseKeptMemory()
{
    releaseSharedMemory();
    m_spare = {};
}

void X11ScreenSource::releaseSharedMemory()
{
    QMutexLocker lock(&m_shmMutex);
    if (m_shm && m_shm->data) {
        if (m_connection) {
            xcb_shm_detach(m_connection, m_shm->segment);
            xcb_flush(m_connection);
        }
        shmdt(m_shm->data);
    }
    m_shm.reset();
}

xcb_atom_t X11ScreenSource::atom(const char* name)
{
    auto answer = reply(xcb_intern_atom_reply(m_connection,
        xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return answer ? answer->atom : xcb_atom_t(XCB_ATOM_NONE);
}

bool X11ScreenSource::hasCompositor()
{
    if (!connected())
        return false;
    // Asked on this source's own connection: grabs may run off the main thread.
    const QByteArray name = Compositor::selectionName(Compositor::screenOf(qgetenv("DISPLAY")));
    const xcb_atom_t selection = atom(name.constData());
    auto owner = reply(xcb_get_selection_owner_reply(
        m_connection, xcb_get_selection_owner(m_connection, selection), nullptr));
    return owner && owner->owner != XCB_WINDOW_NONE;
}

std::vector<ScreenSource::Display> X11ScreenSource::displays()
{
    std::vector<Display> found;
    // Displays: the active RandR monitors, or the whole root when RandR has none.
    auto monitors = reply(xcb_randr_get_monitors_reply(
        m_connection, xcb_randr_get_monitors(m_connection, m_root, 1), nullptr));
    if (monitors) {
        for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem;
             xcb_randr_monitor_info_next(&it)) {
            const xcb_randr_monitor_info_t* info = it.data;
            Display display;
            display.frame = QRect(info->x, info->y, info->width, info->height);
            const int outputs = xcb_randr_monitor_info_outputs_length(info);
            display.displayID = outputs > 0 ? quint32(xcb_randr_monitor_info_outputs(info)[0])
                                            : quint32(info->name);
            auto name = reply(xcb_get_atom_name_reply(
                m_connection, xcb_get_atom_name(m_connection, info->name), nullptr));
            if (name) {
                display.name = QString::fromUtf8(
                    xcb_get_atom_name_name(name.get()), xcb_get_atom_name_name_length(name.get()));
            }
            if (info->primary)
                found.insert(found.begin(), display);
            else
                found.push_back(display);
        }
    }
    if (found.empty()) {
        auto geometry = reply(
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, m_root), nullptr));
        if (geometry)
            found.push_back({0, QString(), QRect(0, 0, geometry->width, geometry->height)});
    }

    for (Display& display : found) {
        for (const QScreen* screen : QGuiApplication::screens()) {
            if (screen->name() == display.name)
                display.scale = screen->devicePixelRatio();
        }
    }

    return found;
}

std::optional<quint32> X11ScreenSource::screenNumber(const QScreen* screen)
{
    if (!screen || !connected())
        return std::nullopt;
    for (const Display& display : displays()) {
        if (display.name == screen->name())
            return display.displayID;
    }
    return std::nullopt;
}

std::optional<ScreenSource::Content> X11ScreenSource::shareableContent(QString* error)
{
    if (!connected()) {
        if (error)
            *error = QStringLiteral("The X display can't be reached.");
        return std::nullopt;
    }
    Content content;
    content.displays = displays();
    content.windows = windows();
    return content;
}

std::vector<ScreenSource::Window> X11ScreenSource::windows()
{
    std::vector<Window> found;
    if (!connected())
        return found;
    // The window manager's client list, bottom to top.
    const xcb_atom_t stacking = atom("_NET_CLIENT_LIST_STACKING");
    auto list = reply(xcb_get_property_reply(m_connection,
        xcb_get_property(m_connection, 0, m_root, stacking, XCB_ATOM_WINDOW, 0, 1 << 16), nullptr));
    if (!list || xcb_get_property_value_length(list.get()) == 0) {
        list = reply(xcb_get_property_reply(m_connection,
            xcb_get_property(
                m_connection, 0, m_root, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 0, 1 << 16),
            nullptr));
    }
    if (!list)
        return found;
    const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
    const int count = xcb_get_property_value_length(list.get()) / int(sizeof(xcb_window_t));

    const xcb_atom_t pidAtom = atom("_NET_WM_PID");
    const xcb_atom_t nameAtom = atom("_NET_WM_NAME");
    const xcb_atom_t utf8 = atom("UTF8_STRING");
    const xcb_atom_t stateAtom = atom("_NET_WM_STATE");
    const xcb_atom_t hidden = atom("_NET_WM_STATE_HIDDEN");
    const xcb_atom_t above = atom("_NET_WM_STATE_ABOVE");
    const xcb_atom_t below = atom("_NET_WM_STATE_BELOW");
    const xcb_atom_t typeAtom = atom("_NET_WM_WINDOW_TYPE");
    const xcb_atom_t normalType = atom("_NET_WM_WINDOW_TYPE_NORMAL");
    const xcb_atom_t dialogType = atom("_NET_WM_WINDOW_TYPE_DIALOG");

    struct Cookies {
        xcb_get_geometry_cookie_t geometry;
        xcb_translate_coordinates_cookie_t origin;
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_property_cookie_t pid, wmClass, netName, wmName, state, type;
    };
    std::vector<Cookies> cookies;
    cookies.reserve(count);
    for (int i = 0; i < count; ++i) {
        const xcb_window_t w = ids[i];
        cookies.push_back({xcb_get_geometry(m_connection, w),
            xcb_translate_coordinates(m_connection, w, m_root, 0, 0),
            xcb_get_window_attributes(m_connection, w),
            xcb_get_property(m_connection, 0, w, pidAtom, XCB_ATOM_CARDINAL, 0, 1),
            xcb_get_property(m_connection, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256),
            xcb_get_property(m_connection, 0, w, nameAtom, utf8, 0, 1024),
            xcb_get_property(
                m_connection, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
            xcb_get_property(m_connection, 0, w, stateAtom, XCB_ATOM_ATOM, 0, 64),
            xcb_get_property(m_connection, 0, w, typeAtom, XCB_ATOM_ATOM, 0, 16)});
    }
    for (int i = 0; i < count; ++i) {
        const Cookies& c = cookies[i];
        auto geometry = reply(xcb_get_geometry_reply(m_connection, c.geometry, nullptr));
        auto origin = reply(xcb_translate_coordinates_reply(m_connection, c.origin, nullptr));
        auto attributes
            = reply(xcb_get_window_attributes_reply(m_connection, c.attributes, nullptr));
        auto pid = reply(xcb_get_property_reply(m_connection, c.pid, nullptr));
        auto wmClass = reply(xcb_get_property_reply(m_connection, c.wmClass, nullptr));
        auto netName = reply(xcb_get_property_reply(m_connection, c.netName, nullptr));
        auto wmName = reply(xcb_get_property_reply(m_connection, c.wmName, nullptr));
        auto state = reply(xcb_get_property_reply(m_connection, c.state, nullptr));
        auto type = reply(xcb_get_property_reply(m_connection, c.type, nullptr));
        if (!geometry || !origin || !attributes)
            continue; // gone meanwhile

        Window window;
        window.windowID = ids[i];
        window.frame = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
        if (pid && xcb_get_property_value_length(pid.get()) >= 4)
            window.ownerPID = *static_cast<const uint32_t*>(xcb_get_property_value(pid.get()));
        if (wmClass) {
            // WM_CLASS holds "instance\0class\0".
            const QList<QByteArray> parts
                = QByteArray(static_cast<const char*>(xcb_get_property_value(wmClass.get())),
                    xcb_get_property_value_length(wmClass.get()))
                      .split('\0');
            window.appClass = QString::fromUtf8(parts.size() > 1 ? parts[1] : parts.value(0));
        }
        window.title = propertyText(netName.get());
        if (window.title.isEmpty())
            window.title = propertyText(wmName.get());
        window.onScreen = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        if (state) {
            const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(state.get()));
            const int n = xcb_get_property_value_length(state.get()) / int(sizeof(xcb_atom_t));
            for (int k = 0; k < n; ++k) {
                if (atoms[k] == hidden)
                    window.onScreen = false;
                else if (atoms[k] == above)
                    window.layer = 1;
                else if (atoms[k] == below)
                    window.layer = -1;
            }
        }
        // The first type a window names is the one it prefers; one without a type is an
        // ordinary window.
        if (type && xcb_get_property_value_length(type.get()) >= int(sizeof(xcb_atom_t))) {
            const xcb_atom_t preferred
                = *static_cast<const xcb_atom_t*>(xcb_get_property_value(type.get()));
            window.isNormal = preferred == normalType || preferred == dialogType;
        }
        if (window.onScreen)
            found.push_back(window);
    }
    return found;
}

QImage X11ScreenSource::getImage(xcb_drawable_t drawable, QRect rect, QString* error, QImage* reuse)
{
    if (!connected()) {
        if (error)
            *error = QStringLiteral("The X display can't be reached.");
        return {};
    }
    if (rect.isEmpty()) {
        if (error)
            *error = QStringLiteral("There is nothing to capture in that area.");
        return {};
    }
    int depth = m_rootDepth;
    if (drawable == 0) {
        drawable = m_root;
    } else {
        auto geometry = reply(xcb_get_geometry_reply(
            m_connection, xcb_get_geometry(m_connection, drawable), nullptr));
        if (!geometry) {
            if (error)
                *error = QStringLiteral("That window is gone.");
            return {};
        }
        depth = geometry->depth;
    }
    if (depth != 24 && depth != 32) {
        if (error)
            *error = QStringLiteral("This display's colour depth (%1 bits) can't be captured.")
                         .arg(depth);
        return {};
    }
    if (xcb_get_setup(m_connection)->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) {
        if (error)
            *error = QStringLiteral("This display's pixel order can't be captured.");
        return {};
    }
    if (m_hasShm) {
        QImage image = getImageShm(drawable, rect, depth, error, reuse);
        releaseSharedMemoryLater();
        if (!image.isNull())
            return image;
    }
    return getImagePlain(drawable, rect, depth, error, reuse);
}

namespace {

// X pads 24-bit pixels to 32 bits with an undefined top byte; pictures here are opaque.
QImage imageFromPixels(const uchar* pixels, QRect rect, int depth, QImage* reuse)
{
    // Filled in place when the caller's picture fits and nobody else holds it: a fresh 8 MB
    // picture for every grab of a recording costs more in page faults than the copy itself.
    QImage fresh;
    QImage& image = reuse && reuse->size() == rect.size()
            && reuse->format() == QImage::Format_ARGB32_Premultiplied && reuse->isDetached()
        ? *reuse
        : fresh;
    if (&image == &fresh)
        fresh = QImage(rect.size(), QImage::Format_ARGB32_Premultiplied);
    const int width = rect.width();
    for (int y = 0; y < rect.height(); ++y) {
        const auto* source = reinterpret_cast<const quint32*>(pixels) + size_t(y) * width;
        auto* target = reinterpret_cast<quint32*>(image.scanLine(y));
        if (depth == 32) {
            std::memcpy(target, source, size_t(width) * 4);
        } else {
            int x = 0;
#if defined(__SSE2__)
            // Four pixels at a time: a full screen is millions of them.
            const __m128i opaque = _mm_set1_epi32(int(0xff000000u));
            for (; x + 4 <= width; x += 4) {
                const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + x));
                _mm_storeu_si128(
                    reinterpret_cast<__m128i*>(target + x), _mm_or_si128(four, opaque));
            }
#endif
            for (; x < width; ++x)
                target[x] = source[x] | 0xff000000u;
        }
    }
    return image;
}

} // namespace

QImage X11ScreenSource::getImageShm(
    xcb_drawable_t drawable, QRect rect, int depth, QString* error, QImage* reuse)
{
    Q_UNUSED(error)
    QMutexLocker lock(&m_shmMutex);
    const size_t needed = size_t(rect.width()) * rect.height() * 4;
    if (!m_shm || m_shm->size < needed) {
        if (m_shm && m_shm->data) {
            xcb_shm_detach(m_connection, m_shm->segment);
            shmdt(m_shm->data);
        }
        m_shm = std::make_unique<Shm>();
        const int id = shmget(IPC_PRIVATE, needed, IPC_CREAT | 0600);
        if (id < 0)
            return {};
        void* data = shmat(id, nullptr, 0);
        if (data == reinterpret_cast<void*>(-1)) {
            shmctl(id, IPC_RMID, nullptr);
            return {};
        }
        const xcb_shm_seg_t segment = xcb_generate_id(m_connection);
        auto attachError = reply(
            xcb_request_check(m_connection, xcb_shm_attach_checked(m_connection, segment, id, 0)));
        // Marked for removal now, so the segment goes away with the last detach.
        shmctl(id, IPC_RMID, nullptr);
        if (attachError) {
            shmdt(data);
            m_hasShm = false; // e.g. a remote display: plain GetImage from now on
            return {};
        }
        m_shm->id = id;
        m_shm->segment = segment;
        m_shm->data = static_cast<uchar*>(data);
        m_shm->size = needed;
    }
    xcb_generic_error_t* failure = nullptr;
    auto image = reply(xcb_shm_get_image_reply(m_connection,
        xcb_shm_get_image(m_connection, drawable, int16_t(rect.x()), int16_t(rect.y()),
            uint16_t(rect.width()), uint16_t(rect.height()), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
            m_shm->segment, 0),
        &failure));
    if (failure || !image) {
        std::free(failure);
        return {};
    }
    return imageFromPixels(m_shm->data, rect, depth, reuse);
}

QImage X11ScreenSource::getImagePlain(
    xcb_drawable_t drawable, QRect rect, int depth, QString* error, QImage* reuse)
{
    xcb_generic_error_t* failure = nullptr;
    auto image = reply(xcb_get_image_reply(m_connection,
        xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, int16_t(rect.x()),
            int16_t(rect.y()), uint16_t(rect.width()), uint16_t(rect.height()), ~0u),
        &failure));
    if (failure || !image) {
        if (error) {
            *error = failure ? QStringLiteral("The X server refused the picture (error %1).")
                                   .arg(failure->error_code)
                             : QStringLiteral("The X display can't be reached.");
        }
        std::free(failure);
        return {};
    }
    if (xcb_get_image_data_length(image.get()) < rect.width() * rect.height() * 4) {
        if (error)
            *error = QStringLiteral("The X server sent a picture in an unexpected format.");
        return {};
    }
    return imageFromPixels(xcb_get_image_data(image.get()), rect, depth, reuse);
}

std::vector<QImage> X11ScreenSource::readAreas(const std::vector<QRect>& areas)
{
    // Plain GetImage, all asked for before any answer is read: the areas are small, and the
    // shared memory stays free for whole screens.
    std::vector<xcb_get_image_cookie_t> cookies;
    for (const QRect& area : areas) {
        cookies.push_back(
            xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, int16_t(area.x()),
                int16_t(area.y()), uint16_t(area.width()), uint16_t(area.height()), ~0u));
    }
    std::vector<QImage> images;
    bool failed = false;
    for (size_t i = 0; i < cookies.size(); ++i) {
        auto image = reply(xcb_get_image_reply(m_connection, cookies[i], nullptr));
        const QRect& area = areas[i];
        failed = failed || !image
            || xcb_get_image_data_length(image.get()) < area.width() * area.height() * 4;
        if (!failed)
            images.push_back(
                imageFromPixels(xcb_get_image_data(image.get()), area, m_rootDepth, nullptr));
    }
    return failed ? std::vector<QImage> {} : images;
}

bool X11ScreenSource::framesGone(const std::vector<xcb_window_t>& frames)
{
    std::vector<xcb_get_window_attributes_cookie_t> cookies;
    for (const xcb_window_t frame : frames)
        cookies.push_back(xcb_get_window_attributes(m_connection, frame));
    bool gone = true;
    for (const auto& cookie : cookies) {
        // A window manager may destroy the frame it made: gone too.
        auto attributes = reply(xcb_get_window_attributes_reply(m_connection, cookie, nullptr));
        gone = gone && (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE);
    }
    return gone;
}

QCoro::Task<std::vector<QImage>> X11ScreenSource::waitForRepaint(const QImage& screen,
    QPoint origin, const std::vector<QRect>& areas, const std::vector<xcb_window_t>& frames)
{
    // Nothing beneath is drawn again before the window manager has taken the frames around our
    // windows off the screen (until then an area may show a bare frame). After that, hidden
    // windows leave their pixels on the screen until the programs beneath repaint: an area is
    // ready once it differs from what the screen showed there with our windows and has held
    // still over looks two milliseconds apart; an area that still looks as before is taken once
    // it has held still much longer (what lies beneath may look the same). Looked at every
    // millisecond, one round trip a look, so the grab waits little longer than the repaint.
    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;
    std::vector<QImage> before;
    for (const QRect& area : areas)
        before.push_back(screen.copy(area.translated(-origin)));
    const auto start = Clock::now();
    bool gone = false;
    std::vector<QImage> last;
    auto lastChange = start;
    while (Clock::now() - start < 330ms) {
        co_await screensourcex11_detail::MainThreadSleep {1ms};
        if (!gone && !(gone = framesGone(frames)))
            continue;
        std::vector<QImage> now = readAreas(areas);
        const auto at = Clock::now();
        if (now.empty())
            co_return now;
        if (now != last) {
            last = std::move(now);
            lastChange = at;
            continue;
        }
        bool changed = true;
        for (size_t i = 0; i < last.size(); ++i)
            changed = changed && last[i] != before[i];
        if ((changed && at - lastChange >= 2ms) || at - lastChange >= 40ms)
            co_return last;
    }
    co_return std::vector<QImage> {};
}

QFuture<QImage> X11ScreenSource::scaled(const QImage& image, QSize size)
{
    // A plain function, not a coroutine: the worker gets its own shared copy of the picture.
    return QtConcurrent::run(&m_pool, [image, size] {
        return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    });
}

QImage X11ScreenSource::takeSpare(QSize size)
{
    if (!m_spare.isValid() || !m_spare.isFinished())
        return {};
    QImage spare = m_spare.result();
    m_spare = {};
    return spare.size() == size ? spare : QImage();
}

void X11ScreenSource::prepareSpare(QSize size)
{
    // A new full-screen picture costs thousands of page faults on its first write; the next
    // grab finds one already written to, made while nobody waits. One picture's memory is kept,
    // while grabs follow each other.
    releaseSharedMemoryLater();
    if (m_spare.isValid() || size.isEmpty())
        return;
    m_spare = QtConcurrent::run(&m_pool, [size] {
        QImage spare(size, QImage::Format_ARGB32_Premultiplied);
        spare.fill(Qt::black);
        return spare;
    });
}

QImage X11ScreenSource::composedWithoutOwn(QRect rect, QImage* reuse)
{
    if (!hasCompositor()) {
        m_composer.reset();
        return {};
    }
    if (!m_compositorWatch && qApp) {
        // With the compositing manager gone, our redirection would cost every window on the
        // desktop: the composer goes with it.
        m_compositorWatch = std::make_unique<QObject>();
        QObject::connect(&Compositor::shared(), &Compositor::changed, m_compositorWatch.get(),
            [this](bool running) {
                if (!running)
                    m_composer.reset();
            });
    }
    if (!m_composer) {
        m_composer = ScreenComposer::open(true);
        if (m_composer && !m_composer->composes())
            m_composer.reset();
    }
    if (!m_composer)
        return {};
    const QImage composed = m_composer->grab(rect, nullptr, false);
    if (composed.isNull() || composed.size() != rect.size()
        || composed.bytesPerLine() != rect.width() * 4)
        return {};
    // Copied out at once: the composer's memory is read into again by the next picture.
    return imageFromPixels(composed.constBits(), rect, 24, reuse);
}

QCoro::Task<ScreenSource::Grab> X11ScreenSource::grabRect(
    xcb_drawable_t drawable, QRect rect, QSize size, bool hideOwn)
{
    std::vector<QPointer<QWidget>> ours;
    std::shared_ptr<screensourcex11_detail::OwnWindowsHidden> away;
    QString error;
    QImage spare = takeSpare(rect.size());
    QImage* reuse = spare.isNull() ? nullptr : &spare;
    QImage image;
    if (hideOwn && drawable == 0)
        ours = ownWindowsOver(rect);
    // A compositing manager keeps every window's pixels apart: the screen is put together
    // without ours, and they stay where they are (hidden, the grab would wait for the
    // compositor to draw the screen without them).
    if (!ours.empty())
        image = composedWithoutOwn(rect, reuse);
    if (!ours.empty() && image.isNull()) {
        // Without one, what lies beneath our windows exists only once the programs there have
        // drawn it again. The screen is read at once, our windows in it; they go, and only the
        // areas they covered are read again, once repainted.
        std::vector<QRect> areas;
        std::vector<xcb_window_t> clients;
        for (const auto& widget : ours) {
            const QRect area = nativeFrame(widget).intersected(rect);
            if (!area.isEmpty()) {
                areas.push_back(area);
                clients.push_back(xcb_window_t(widget->winId()));
            }
        }
        const std::vector<xcb_window_t> frames = framesOf(clients);
        image = getImage(drawable, rect, &error, reuse);
        // The picture is written into below: the spare lets go of it, so it is not copied.
        spare = QImage();
        reuse = nullptr;
        if (!image.isNull()) {
            away = std::make_shared<screensourcex11_detail::OwnWindowsHidden>(
                std::move(ours), QApplication::activeWindow());
            const std::vector<QImage> repainted
                = co_await waitForRepaint(image, rect.topLeft(), areas, frames);
            if (repainted.size() == areas.size()) {
                for (size_t i = 0; i < areas.size(); ++i)
                    paste(image, repainted[i], areas[i].topLeft() - rect.topLeft());
            } else {
                // Not seen repainted in time: the screen as it now is.
                image = getImage(drawable, rect, &error, reuse);
            }
        }
    }

    // One shared-memory GetImage is a couple of milliseconds: it stays on this thread, and only
    // a scaling, which can take tens of milliseconds, goes to the pool.
    if (image.isNull())
        image = getImage(drawable, rect, &error, reuse);
    spare = QImage();
    if (!image.isNull())
        prepareSpare(rect.size());
    if (!image.isNull() && size.isValid() && !size.isEmpty() && image.size() != size)
        image = co_await scaled(image, size);
    if (image.isNull() && error.isEmpty())
        error = QStringLiteral("The screen could not be read.");
    co_return Grab {image, error, std::move(away)};
}

QCoro::Task<ScreenSource::Grab> X11ScreenSource::grabDisplay(
    Display display, QSize size, std::vector<qint64> excludedPIDs)
{
    const bool hideOwn = std::find(excludedPIDs.begin(), excludedPIDs.end(), qint64(getpid()))
        != excludedPIDs.end();
    co_return co_await grabRect(0, display.frame, size, hideOwn);
}

std::vector<xcb_window_t> X11ScreenSource::framesOf(const std::vector<xcb_window_t>& windows)
{
    // Walked up one level at a time for every window at once: a round trip a level.
    std::vector<xcb_window_t> frames = windows;
    std::vector<size_t> climbing(windows.size());
    std::iota(climbing.begin(), climbing.end(), size_t(0));
    while (!climbing.empty()) {
        std::vector<xcb_query_tree_cookie_t> cookies;
        for (const size_t i : climbing)
            cookies.push_back(xcb_query_tree(m_connection, frames[i]));
        std::vector<size_t> higher;
        for (size_t k = 0; k < climbing.size(); ++k) {
            auto tree = reply(xcb_query_tree_reply(m_connection, cookies[k], nullptr));
            if (!tree || tree->parent == m_root || tree->parent == XCB_WINDOW_NONE)
                continue;
            frames[climbing[k]] = tree->parent;
            higher.push_back(climbing[k]);
        }
        climbing = std::move(higher);
    }
    return frames;
}

xcb_window_t X11ScreenSource::frameOf(xcb_window_t window)
{
    return framesOf({window}).front();
}

std::shared_ptr<void> X11ScreenSource::keepWindowContent(const Window& window)
{
    if (!connected() || window.windowID == 0)
        return {};
    static auto* const redirect
        = screensourcex11_detail::composite.entry<decltype(::xcb_composite_redirect_window)>(
            "xcb_composite_redirect_window");
    static auto* const unredirect = screensourcex11_detail::composite
                                        .entry<decltype(::xcb_composite_unredirect_window_checked)>(
                                            "xcb_composite_unredirect_window_checked");
    if (!redirect || !unredirect)
        return {};
    const xcb_window_t frame = frameOf(window.windowID);
    if (m_kept[frame]++ == 0) {
        // Automatic redirection: the server keeps the window's pixels in a pixmap of its own and
        // still draws it on screen itself, with or without a compositing manager.
        redirect(m_connection, frame, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
        xcb_flush(m_connection);
    }
    return std::shared_ptr<void>(nullptr, [this, frame](void*) {
        auto found = m_kept.find(frame);
        if (found == m_kept.end() || --found->second > 0)
            return;
        m_kept.erase(found);
        if (connected()) {
            // The window may be gone by now; the server then has nothing to undo.
            xcb_discard_reply(m_connection,
                unredirect(m_connection, frame, XCB_COMPOSITE_REDIRECT_AUTOMATIC).sequence);
            xcb_flush(m_connection);
        }
    });
}

QCoro::Task<ScreenSource::Grab> X11ScreenSource::grabWindow(Window window, QSize size)
{
    co_return co_await windowPicture(std::move(window), size, true);
}

QCoro::Task<ScreenSource::Grab> X11ScreenSource::glimpseWindow(Window window, QSize size)
{
    co_return co_await windowPicture(std::move(window), size, false);
}

QCoro::Task<ScreenSource::Grab> X11ScreenSource::windowPicture(
    Window window, QSize size, bool hideOwn)
{
    if (!connected())
        co_return Grab {{}, QStringLiteral("The X display can't be reached.")};

    const xcb_window_t frame = frameOf(window.windowID);
    static auto* const namePixmap
        = screensourcex11_detail::composite
              .entry<decltype(::xcb_composite_name_window_pixmap_checked)>(
                  "xcb_composite_name_window_pixmap_checked");
    if (namePixmap && (hasCompositor() || m_kept.count(frame))) {
        // A compositor (or our own hold) keeps the top-level's whole content off screen: read
        // the window's own pixels from its frame, whatever covers it.
        auto offset = reply(xcb_translate_coordinates_reply(m_connection,
            xcb_translate_coordinates(m_connection, window.windowID, frame, 0, 0), nullptr));
        const xcb_pixmap_t pixmap = xcb_generate_id(m_connection);
        auto nameError
            = reply(xcb_request_check(m_connection, namePixmap(m_connection, frame, pixmap)));
        if (offset && !nameError) {
            const QRect area(
                offset->dst_x, offset->dst_y, window.frame.width(), window.frame.height());
            QString error;
            QImage image = getImage(pixmap, area, &error);
            if (!image.isNull() && size.isValid() && !size.isEmpty() && image.size() != size)
                image = co_await scaled(image, size);
            xcb_free_pixmap(m_connection, pixmap);
            xcb_flush(m_connection);
            if (!image.isNull())
                co_return Grab {image, {}};
        }
    }

    // No compositor: the window's rectangle of the screen, clipped to the screen.
    auto rootGeometry = reply(
        xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, m_root), nullptr));
    QRect area = window.frame;
    if (rootGeometry)
        area = area.intersected(QRect(0, 0, rootGeometry->width, rootGeometry->height));
    if (area.isEmpty())
        co_return Grab {{}, QStringLiteral("That window is not on the screen.")};
    QSize target = size;
    if (area.size() != window.frame.size() && size.isValid() && !window.frame.isEmpty()) {
        // Keep the scale of the whole window for the visible part.
        target = QSize(area.width() * size.width() / window.frame.width(),
            area.height() * size.height() / window.frame.height());
    }
    co_return co_await grabRect(0, area, target, hideOwn);
}

} // namespace ombrel

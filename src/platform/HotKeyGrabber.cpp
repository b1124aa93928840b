/*
 * Picks the grabber that callers share: an override given to setCurrent wins, then the X11 one
 * when Qt runs on xcb, else a fallback whose grabs fail.
 */
#include "platform/HotKeyGrabber.h"

#include "platform/HotKeyGrabberX11.h"

#include <QGuiApplication>

namespace ombrel {

namespace {

class NoHotKeyGrabber final : public HotKeyGrabber {
public:
    Result grab(quint32, quint32) override { return Result::failed; }
    void release() override { }
};

HotKeyGrabber* s_grabberOverride = nullptr;

} // namespace

HotKeyGrabber& HotKeyGrabber::current()
{
    // Looked up on every call, so a reference kept from before setCurrent still names the old
    // grabber.
    if (s_grabberOverride)
        return *s_grabberOverride;
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        static X11HotKeyGrabber* x11 = new X11HotKeyGrabber; // lives as long as the process
        return *x11;
    }
    static NoHotKeyGrabber none;
    return none;
}

void HotKeyGrabber::setCurrent(HotKeyGrabber* grabber)
{
    s_grabberOverride = grabber;
}

} // namespace ombrel

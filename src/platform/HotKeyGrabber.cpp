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

HotKeyGrabber* g_override = nullptr;

} // namespace

HotKeyGrabber& HotKeyGrabber::current()
{
    if (g_override)
        return *g_override;
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        static X11HotKeyGrabber* x11 = new X11HotKeyGrabber; // lives as long as the process
        return *x11;
    }
    static NoHotKeyGrabber none;
    return none;
}

void HotKeyGrabber::setCurrent(HotKeyGrabber* grabber)
{
    g_override = grabber;
}

} // namespace ombrel

/*
 * Gives tests ways to wait on the event loop, read a window's painted pixels, send mouse drags,
 * find the test folders, measure peak memory and give up passing over file permissions. The
 * waiting helpers handle events on the calling thread, so timers and repaints go on meanwhile. The
 * capability guard keeps the thread's old sets from constructor to destructor, so both must run on
 * the same thread.
 */
#include "support/TestSupport.h"

#include <QApplication>
#include <QBackingStore>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include <cstring>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ombrel::test {

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    QDeadlineTimer deadline(timeout);
    while (!condition()) {
        if (deadline.hasExpired())
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // With no events pending processEvents returns at once; the pause keeps the loop from
        // taking a whole core.
        QThread::msleep(2);
    }
    return true;
}

void spinEventLoop(std::chrono::milliseconds duration)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < duration.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
}

QImage paintedWindow(QWidget* window)
{
    if (!window || !window->isVisible())
        return {};
    waitUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); });
    window->repaint();
    QBackingStore* store = window->backingStore();
    QPaintDevice* device = store ? store->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image)
        return {};
    // A deep copy, as the next repaint may write over the store's own pixels.
    return static_cast<const QImage*>(device)->copy();
}

QString outputDir(const QString& subfolder)
{
    QString path = QStringLiteral(OMBREL_TEST_OUTPUT_DIR);
    if (!subfolder.isEmpty())
        path += QLatin1Char('/') + subfolder;
    QDir().mkpath(path);
    return path;
}

QString fixturesDir()
{
    return QStringLiteral(OMBREL_FIXTURES_DIR);
}

qint64 residentPeakKiB(bool reset)
{
    if (reset) {
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        // Writing 5 sets VmHWM back to the present resident size; if the file can't be opened, the
        // old mark stands.
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5");
    }
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // From "VmHWM:   20480 kB" these steps leave 20480.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

QString binaryDir()
{
    return QStringLiteral(OMBREL_BINARY_DIR);
}

void dragBy(QWidget* widget, QPoint from, QPoint by, Qt::MouseButton button)
{
    // Points are taken on the screen, as the pointer stays there while the widget may move.
    const auto send = [widget, button](QEvent::Type type, QPoint global, Qt::MouseButtons held) {
        // The local point is worked out anew for each event: a widget that follows a move of 10 px
        // gets the release at `from` again, while the global point stays 10 px on.
        QMouseEvent event(type, QPointF(widget->mapFromGlobal(global)), QPointF(global),
            type == QEvent::MouseMove ? Qt::NoButton : button, held, Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    };
    const QPoint start = widget->mapToGlobal(from);
    send(QEvent::MouseButtonPress, start, button);
    send(QEvent::MouseMove, start + by, button);
    send(QEvent::MouseButtonRelease, start + by, Qt::NoButton);
}

AsAnOrdinaryUser::AsAnOrdinaryUser()
{
    __user_cap_header_struct header {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved[2] {};
    if (syscall(SYS_capget, &header, saved) != 0)
        return;
    // Version 3 uses two structs of three 32-bit words, which fill the six saved words.
    static_assert(sizeof(saved) == sizeof(m_saved));
    std::memcpy(m_saved, saved, sizeof(saved));
    // Only the effective bits go. The permitted ones stay, which lets the destructor raise these
    // again.
    for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
        saved[capability / 32].effective &= ~(1u << (capability % 32));
    m_changed = syscall(SYS_capset, &header, saved) == 0;
}

AsAnOrdinaryUser::~AsAnOrdinaryUser()
{
    if (!m_changed)
        return;
    __user_cap_header_struct header {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved[2] {};
    std::memcpy(saved, m_saved, sizeof(saved));
    syscall(SYS_capset, &header, saved);
}

} // namespace ombrel::test

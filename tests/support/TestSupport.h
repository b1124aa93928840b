#pragma once

#include <QImage>
#include <QPoint>
#include <QString>
#include <QtGlobal>

#include <chrono>
#include <functional>

class QWidget;

namespace ombrel::test {

// Runs the event loop until `condition` holds or `timeout` passes; returns whether it held.
bool waitUntil(const std::function<bool()>& condition,
    std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Runs the event loop for about `duration`, for tests that must show that nothing happens.
void spinEventLoop(std::chrono::milliseconds duration);

// What the top-level `window` hands to the screen: it repaints now through its backing store
// (the path every frame on screen takes, unlike QWidget::grab), and the store's pixels are
// given. Null when the window is not shown or its store is not a picture in memory (as it is
// on the offscreen platform and on X11).
QImage paintedWindow(QWidget* window);

// A drag with `button` held, as the window system hands it to `widget`: a press at `from` (in
// the widget), a move by `by` and the release there. What the widget does not take goes on to
// its parents, as it does for a real mouse.
void dragBy(QWidget* widget, QPoint from, QPoint by, Qt::MouseButton button = Qt::LeftButton);

// A folder under the build tree where tests leave pictures for a person to look at.
QString outputDir(const QString& subfolder = {});

// The folder of small fixtures kept with the tests.
QString fixturesDir();

// The build folder, where the program and the test peers are.
QString binaryDir();

// The most memory this process has held (VmHWM), in KiB. With `reset`, the mark is first set
// back to what the process holds now, so that a later call measures what came after.
qint64 residentPeakKiB(bool reset = false);

// While it lasts, the calling thread may not pass over files' permissions, as an ordinary user
// may not: the tests may run as root, who may write anywhere, and a folder without write
// permission is then one this thread can't write. Capabilities belong to each thread.
class AsAnOrdinaryUser {
public:
    AsAnOrdinaryUser();
    ~AsAnOrdinaryUser();
    AsAnOrdinaryUser(const AsAnOrdinaryUser&) = delete;
    AsAnOrdinaryUser& operator=(const AsAnOrdinaryUser&) = delete;

private:
    quint32 m_saved[6] {}; // the thread's capability sets as they were
    bool m_changed = false;
};

// Whether this build runs under AddressSanitizer. Its quarantine holds freed memory and its checks
// slow everything down, so bounds on memory growth and races against wall-clock deadlines say
// nothing about the code there; tests check them only in plain builds.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool sanitized = true;
#else
inline constexpr bool sanitized = false;
#endif

} // namespace ombrel::test

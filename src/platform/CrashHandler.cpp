/*
 * Prepares everything a crash report needs while the program is healthy, then writes the report
 * from a signal handler. install() fills the shared `prepared` buffers, finds the program's own
 * address range and registers handle() last. On a fatal signal handle() calls writeReport() at
 * most once, which builds the file name by hand and streams the JSON through Out. It then restores
 * the default action and raises the signal again. Code reached from handle() has to keep to fixed
 * buffers, since the heap or its locks may be broken at that point.
 */
#include "platform/CrashHandler.h"

#include "platform/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonValue>
#include <QStandardPaths>

#include <csignal>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

namespace ombrel {

namespace crashhandler {

constexpr int fatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};
constexpr size_t textBytes = 512;
constexpr size_t stackBytes = 256 * 1024;

// Everything the handler needs, ready before any crash.
struct Prepared {
    // Kept in native encoding and always whole, because install() refuses a path that doesn't fit.
    char folder[4096] {};
    char header[4 * textBytes] {};
    char cpu[textBytes] {};
    // While both bounds are zero no address passes the range test, so a report is still written,
    // with an empty frame list.
    uintptr_t ownStart = 0;
    uintptr_t ownEnd = 0;
};

Prepared prepared;
alignas(16) char alternateStack[stackBytes];
// Set once and never cleared, so one process writes at most one report. The type is one a signal
// handler may read and write.
volatile sig_atomic_t handling = 0;

// A JSON string literal of `text`, quotes included, bounded so it fits the prepared buffers.
QByteArray jsonText(const QString& text)
{
    // A JSON document holds an array or object, not a bare string, so the text is wrapped in a
    // list and the brackets are cut off: ["1.2"] becomes "1.2" with its quotes.
    return QJsonDocument::fromVariant(QVariantList {text.left(200)})
        .toJson(QJsonDocument::Compact)
        .mid(1)
        .chopped(1);
}

void copy(char* into, size_t size, const QByteArray& text)
{
    // Cuts what doesn't fit and always ends with a zero byte; `size` must be at least 1.
    const size_t length = std::min(size - 1, size_t(text.size()));
    std::memcpy(into, text.constData(), length);
    into[length] = '\0';
}

// The address range of the code this function lives in (the program, or the library the tests
// link it into), found once at install time.
int findOwnImage(struct dl_phdr_info* info, size_t, void* data)
{
    // Called by dl_iterate_phdr() for each loaded image until it returns nonzero.
    auto* own = static_cast<Prepared*>(data);
    const auto here = reinterpret_cast<uintptr_t>(&findOwnImage);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD || !(segment.p_flags & PF_X))
            continue;
        const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        const uintptr_t end = start + segment.p_memsz;
        if (here >= start && here < end) {
            // The start is the image's load base, not the segment's, so offsets match addresses in
            // the file. With base 0x5000 and a code segment at 0x1000 of size 0x2000, the range is
            // 0x5000 to 0x8000, and a frame at 0x6234 gets offset 0x1234.
            own->ownStart = info->dlpi_addr;
            own->ownEnd = end;
            return 1;
        }
    }
    return 0;
}

// Writes `value` in decimal into `into` (room for 20 digits); returns the length.
size_t decimal(char* into, unsigned long long value)
{
    char reversed[24];
    size_t n = 0;
    // Digits come out last first: 305 is collected as 5, 0, 3 and then turned round. The body runs
    // before the test, so 0 still gives one digit. No zero byte is added.
    do {
        reversed[n++] = char('0' + value % 10);
        value /= 10;
    } while (value);
    for (size_t i = 0; i < n; ++i)
        into[i] = reversed[n - 1 - i];
    return n;
}

// A small output buffer written with write() only.
class Out {
public:
    explicit Out(int fd)
        : m_fd(fd)
    {
    }
    ~Out() { flush(); }
    void text(const char* s)
    {
        while (*s)
            put(*s++);
    }
    void number(unsigned long long value)
    {
        char digits[24];
        const size_t length = decimal(digits, value);
        for (size_t i = 0; i < length; ++i)
            put(digits[i]);
    }
    void flush()
    {
        size_t done = 0;
        while (done < m_used) {
            // write() may take only part of the buffer, so the loop goes on from where it stopped.
            const ssize_t wrote = ::write(m_fd, m_buffer + done, m_used - done);
            if (wrote <= 0)
                break;
            done += size_t(wrote);
        }
        // Emptied even when writing failed, so put() finds room again and never runs past the
        // buffer.
        m_used = 0;
    }

private:
    void put(char c)
    {
        if (m_used == sizeof m_buffer)
            flush();
        m_buffer[m_used++] = c;
    }
    int m_fd;
    char m_buffer[1024];
    size_t m_used = 0;
};

const char* signalName(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    case SIGTRAP:
        return "SIGTRAP";
    }
    return "SIGNAL";
}

const char* faultName(int signal, int code)
{
    // Tells a forbidden access to mapped memory from the rest; any other code is reported as
    // unmapped memory.
    if (signal == SIGSEGV)
        return code == SEGV_ACCERR ? "EXC_BAD_ACCESS (SEGV_ACCERR)"
                                   : "EXC_BAD_ACCESS (SEGV_MAPERR)";
    if (signal == SIGBUS)
        return "EXC_BAD_ACCESS (SIGBUS)";
    if (signal == SIGILL)
        return "EXC_BAD_INSTRUCTION";
    if (signal == SIGFPE)
        return "EXC_ARITHMETIC";
    if (signal == SIGABRT)
        return "EXC_CRASH (abort)";
    return "EXC_BREAKPOINT";
}

const char* indicator(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return "Segmentation fault";
    case SIGBUS:
        return "Bus error";
    case SIGILL:
        return "Illegal instruction";
    case SIGFPE:
        return "Floating point exception";
    case SIGABRT:
        return "Aborted";
    }
    return "Trace trap";
}

void writeReport(int signal, int code)
{
    // The file name from the time and the process id, made by hand.
    char path[sizeof prepared.folder + 64];
    // `at` is the length so far. After the folder come at most 15 bytes of prefix, two numbers of
    // 20 digits, a dash, ".ips" and the zero byte: 61, within the 64 spare.
    size_t at = 0;
    for (const char* s = prepared.folder; *s && at < sizeof prepared.folder; ++s)
        path[at++] = *s;
    const char prefix[] = "/OmbrelCapture-";
    for (const char* s = prefix; *s; ++s)
        path[at++] = *s;
    const auto appendNumber = [&](unsigned long long value) { at += decimal(path + at, value); };
    struct timespec now { };
    ::clock_gettime(CLOCK_REALTIME, &now);
    appendNumber(static_cast<unsigned long long>(now.tv_sec));
    path[at++] = '-';
    appendNumber(static_cast<unsigned long long>(::getpid()));
    for (const char* s = ".ips"; *s; ++s)
        path[at++] = *s;
    path[at] = '\0';

    // O_EXCL makes an existing file of that name an error instead of overwriting it. Without a
    // file there is no report, but handle() still ends the process.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    void* frames[64];
    // More frames are collected than are kept, because those in libraries are dropped below. The
    // trace starts inside the handler, so its own frames come first.
    const int count = ::backtrace(frames, 64);
    {
        // The inner block makes Out's destructor flush the last bytes before the file is synced
        // and closed.
        Out out(fd);
        out.text(prepared.header);
        out.text("\n{\"cpuType\":");
        // Already a quoted JSON string, so no quotes are written around it.
        out.text(prepared.cpu);
        out.text(",\"exception\":{\"type\":\"");
        out.text(faultName(signal, code));
        out.text("\",\"signal\":\"");
        out.text(signalName(signal));
        out.text("\"},\"termination\":{\"indicator\":\"");
        out.text(indicator(signal));
        out.text("\"},\"usedImages\":[{\"name\":\"");
        out.text(CrashHandler::imageName);
        out.text("\"}],\"threads\":[{\"triggered\":true,\"frames\":[");
        int kept = 0;
        for (int i = 0; i < count && kept < CrashHandler::mostFrames; ++i) {
            const auto address = reinterpret_cast<uintptr_t>(frames[i]);
            if (address < prepared.ownStart || address >= prepared.ownEnd)
                continue;
            // Counts the frame and puts a comma before each one but the first.
            if (kept++)
                out.text(",");
            out.text("{\"imageIndex\":0,\"imageOffset\":");
            out.number(address - prepared.ownStart);
            out.text("}");
        }
        out.text("]}]}\n");
    }
    ::fsync(fd);
    ::close(fd);
}

void handle(int signal, siginfo_t* info, void*)
{
    // A second fault while writing ends at once with the default action.
    if (!handling) {
        // Set before writing, so a fault inside writeReport() skips straight to the default
        // action.
        handling = 1;
        writeReport(signal, info ? info->si_code : 0);
    }
    // The signal is blocked while its handler runs, so the raised one waits and ends the process
    // when this function returns.
    struct sigaction fallback { };
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);
}

} // namespace crashhandler

QString CrashHandler::defaultFolder()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative XDG_STATE_HOME is ignored, as the XDG base directory rules ask.
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/ombrel-capture/crashes");
}

bool CrashHandler::install(const QString& folder, const QString& appVersion,
    const QString& buildVersion, const QString& osVersion, const QString& cpuType)
{
    using namespace crashhandler;
    // Made absolute now, so a later change of working directory doesn't move the reports.
    const QFileInfo info(folder);
    if (!QDir().mkpath(info.absolutePath()) || !PrivateFolder::prepare(info.absoluteFilePath()))
        return false;
    const QByteArray native = QFile::encodeName(info.absoluteFilePath());
    // A cut path would name another folder, so too long a one is refused.
    if (size_t(native.size()) >= sizeof prepared.folder)
        return false;
    copy(prepared.folder, sizeof prepared.folder, native);
    copy(prepared.header, sizeof prepared.header,
        "{\"app_version\":" + jsonText(appVersion) + ",\"build_version\":" + jsonText(buildVersion)
            + ",\"os_version\":" + jsonText(osVersion) + "}");
    copy(prepared.cpu, sizeof prepared.cpu, jsonText(cpuType));
    dl_iterate_phdr(findOwnImage, &prepared);

    // The unwinder loads on first use, which must not happen inside the handler.
    void* warmUp[4];
    ::backtrace(warmUp, 4);

    // An alternate stack belongs to the thread that sets it, here the one calling install().
    stack_t stack {};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    stack.ss_flags = 0;
    if (::sigaltstack(&stack, nullptr) != 0)
        return false;
    struct sigaction action { };
    action.sa_sigaction = handle;
    // SA_SIGINFO brings the fault code that faultName() reads; without SA_ONSTACK the stack set
    // above would go unused.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const int signal : fatalSignals)
        ::sigaction(signal, &action, nullptr);
    return true;
}

} // namespace ombrel

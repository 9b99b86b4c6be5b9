#include "job/InterruptWatcher.h"

#include <QSocketNotifier>

#if defined(Q_OS_UNIX)
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace mirelo {

#if defined(Q_OS_UNIX)

namespace {

// A signal handler can reach nothing but globals; this is the write end of the watcher's pipe, or -1.
// An atomic int is lock-free here, which keeps it safe to read inside the handler.
std::atomic<int> g_wakeFd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

// SIGHUP comes when the terminal or the ssh session closes: an interrupt like any other.
constexpr int WatchedSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void OnSignal(int signalNumber) {
    const int savedErrno = errno;
    const int fd = g_wakeFd.load();
    if (fd >= 0) {
        const auto byte = static_cast<unsigned char>(signalNumber);
        // A full pipe means an earlier interrupt is still unread: this one changes nothing.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

} // namespace

struct InterruptWatcher::SavedHandlers {
    struct sigaction previous[std::size(WatchedSignals)];
};

InterruptWatcher::InterruptWatcher(QObject* parent) : QObject(parent) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    int expected = -1;
    if (!g_wakeFd.compare_exchange_strong(expected, fds[1])) {
        // Another watcher owns the handlers.
        ::close(fds[0]);
        ::close(fds[1]);
        return;
    }
    m_readFd = fds[0];
    m_writeFd = fds[1];
    m_notifier = std::make_unique<QSocketNotifier>(m_readFd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &InterruptWatcher::ReadPipe);

    m_saved = std::make_unique<SavedHandlers>();
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(WatchedSignals); ++i)
        ::sigaction(WatchedSignals[i], &action, &m_saved->previous[i]);
}

InterruptWatcher::~InterruptWatcher() {
    if (m_saved) {
        for (std::size_t i = 0; i < std::size(WatchedSignals); ++i)
            ::sigaction(WatchedSignals[i], &m_saved->previous[i], nullptr);
    }
    m_notifier.reset();
    if (m_writeFd >= 0) {
        g_wakeFd.store(-1);
        ::close(m_writeFd);
        ::close(m_readFd);
    }
}

void InterruptWatcher::ReadPipe() {
    unsigned char bytes[16];
    const ssize_t count = ::read(m_readFd, bytes, sizeof bytes);
    for (ssize_t i = 0; i < count; ++i)
        emit Interrupted(bytes[i]);
}

#else

// Without POSIX signals Ctrl-C keeps the console's default action: the process ends at once.
struct InterruptWatcher::SavedHandlers {};
InterruptWatcher::InterruptWatcher(QObject* parent) : QObject(parent) {}
InterruptWatcher::~InterruptWatcher() = default;
void InterruptWatcher::ReadPipe() {}

#endif

} // namespace mirelo

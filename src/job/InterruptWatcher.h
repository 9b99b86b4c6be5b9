#pragma once

#include <QObject>
#include <memory>

class QSocketNotifier;

namespace mirelo {

// Turns SIGINT, SIGTERM and SIGHUP into a Qt signal on the thread that made the watcher. The handler only
// writes the signal's number into a pipe (the one thing a handler may safely do); a socket notifier reads it
// on the event loop. One watcher at a time; the old handlers come back when it goes.
class InterruptWatcher : public QObject {
    Q_OBJECT
public:
    explicit InterruptWatcher(QObject* parent = nullptr);
    ~InterruptWatcher() override;

    // False when the pipe or the handlers could not be set up; signals then keep their default action.
    bool IsWatching() const { return m_notifier != nullptr; }

signals:
    void Interrupted(int signalNumber);

private:
    void ReadPipe();

    int m_readFd = -1;
    int m_writeFd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    struct SavedHandlers;
    std::unique_ptr<SavedHandlers> m_saved;
};

} // namespace mirelo

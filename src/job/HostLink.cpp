#include "job/HostLink.h"

#include <QMetaObject>
#include <QObject>
#include <QSemaphore>
#include <QThread>

namespace mirelo {

std::shared_ptr<HostLink> HostLink::Create(QObject* context, JobHost* host) {
    return std::shared_ptr<HostLink>(new HostLink(context, host));
}

HostLink::HostLink(QObject* context, JobHost* host)
    : m_context(context), m_hostThread(context->thread()), m_host(host) {}

bool HostLink::OnHostThread() const {
    return QThread::currentThread() == m_hostThread;
}

void HostLink::Post(HostCall call) {
    std::lock_guard lock(m_queueing);
    if (m_detached.load())
        return;
    QMetaObject::invokeMethod(
        m_context,
        [self = shared_from_this(), call = std::move(call)]() {
            // Detach() runs on this thread, so the host is alive whenever this check passes.
            if (!self->m_detached.load())
                call(*self->m_host);
        },
        Qt::QueuedConnection);
}

bool HostLink::RunBlocking(const HostCall& call) {
    if (OnHostThread()) {
        if (m_detached.load())
            return false;
        call(*m_host);
        return true;
    }
    QSemaphore done;
    bool ran = false;
    {
        std::lock_guard lock(m_queueing);
        if (m_detached.load())
            return false;
        // The last copy of the queued functor releases the waiter, whether Qt ran it or dropped it
        // with its context; `call`, `ran` and `done` outlive it because this thread waits for that.
        auto releaser = std::make_shared<QSemaphoreReleaser>(done);
        QMetaObject::invokeMethod(
            m_context,
            [self = shared_from_this(), &call, &ran, releaser]() {
                if (self->m_detached.load())
                    return;
                call(*self->m_host);
                ran = true;
            },
            Qt::QueuedConnection);
    }
    done.acquire();
    return ran;
}

void HostLink::Detach() {
    std::lock_guard lock(m_queueing);
    m_detached.store(true);
    m_cancel->store(true);
}

} // namespace mirelo

#pragma once

#include "job/JobHost.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>

class QObject;
class QThread;

namespace mirelo {

// Carries a job's calls to its host's thread. Made on the host's thread with a context object that
// lives there; the host and the context must stay alive until Detach() has been called, which the
// front end does (on the host's thread) before it lets either go. After Detach() no call reaches the
// host and running transfers are told to stop; calls that were already queued run as no-ops.
//
// Blocking calls are released when their queued call has run or has been discarded, so a front end
// that keeps processing events while it waits for its jobs (JobSupervisor::Shutdown) never deadlocks.
class HostLink : public std::enable_shared_from_this<HostLink> {
public:
    using HostCall = std::function<void(JobHost&)>;

    // Jobs share the link through shared_ptr so that a job still running after its front end has
    // gone keeps what it touches alive.
    static std::shared_ptr<HostLink> Create(QObject* context, JobHost* host);

    HostLink(const HostLink&) = delete;
    HostLink& operator=(const HostLink&) = delete;

    // Queued onto the host's thread; runs in the order of posting. No effect once detached.
    void Post(HostCall call);

    // Runs `call` on the host's thread and waits for it (directly when already there). Gives
    // `whenDetached` when the link was detached before the call could run.
    template <typename Fn, typename R = std::invoke_result_t<Fn&, JobHost&>>
    R Call(Fn call, R whenDetached = R{}) {
        R result = std::move(whenDetached);
        RunBlocking([&result, &call](JobHost& host) { result = call(host); });
        return result;
    }

    // True when `call` ran.
    bool RunBlocking(const HostCall& call);

    // From now on no host call has effect; transfers are cancelled. Call on the host's thread.
    void Detach();
    bool IsDetached() const { return m_detached.load(); }

    // Tells running and later transfers to stop, leaving the host attached (it still hears how the
    // jobs ended). Any thread.
    void Cancel() { m_cancel->store(true); }
    bool IsCancelled() const { return m_cancel->load(); }
    // The flag handed to every fetcher of the link's jobs.
    std::shared_ptr<const std::atomic<bool>> CancelFlag() const { return m_cancel; }

    bool OnHostThread() const;

private:
    HostLink(QObject* context, JobHost* host);

    QObject* m_context;
    QThread* m_hostThread;
    JobHost* m_host;
    // Held while a call is queued and while detaching, so that nothing is queued on a context that
    // the front end is about to destroy.
    std::mutex m_queueing;
    std::atomic<bool> m_detached{false};
    std::shared_ptr<std::atomic<bool>> m_cancel = std::make_shared<std::atomic<bool>>(false);
};

} // namespace mirelo

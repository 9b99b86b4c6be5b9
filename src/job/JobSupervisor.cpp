#include "job/JobSupervisor.h"

#include "job/HostLink.h"
#include "job/TCaiThread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

namespace mirelo {

namespace {

// How long one turn of the shutdown wait blocks on a job before it serves the host's events again.
constexpr int ShutdownTurnMs = 10;

} // namespace

JobSupervisor::JobSupervisor(JobHost& host, JobSettings settings, QObject* parent)
    : QObject(parent), m_host(host), m_link(HostLink::Create(this, &host)), m_settings(std::move(settings)) {
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { Shutdown(); });
}

JobSupervisor::~JobSupervisor() {
    // No waiting here: serving events while the owner is being destroyed could reach it half gone.
    // Front ends call Shutdown() while they are whole (on close, on aboutToQuit).
    m_link->Detach();
    DeleteFinishedJobs();
}

bool JobSupervisor::StartJob(int ID, const QString& shareLink) {
    if (m_link->IsDetached())
        return false;
    Prune();
    // Asked here, on the host's thread, so that no job has to wait for these answers.
    JobSettings settings = m_settings;
    settings.downloadDir = m_host.DownloadDir();
    settings.replaceExisting = m_host.ReplaceExisting();
    settings.lanes = m_host.Lanes();
    TCaiThread* job = TCaiThread::Start(ID, shareLink, m_link, std::move(settings));
    m_jobs.append(job);
    return true;
}

int JobSupervisor::RunningJobs() const {
    int running = 0;
    for (const auto& job : m_jobs) {
        if (job && !job->isFinished())
            ++running;
    }
    return running;
}

void JobSupervisor::CancelAll() {
    m_link->Cancel();
}

bool JobSupervisor::IsShutDown() const {
    return m_link->IsDetached();
}

bool JobSupervisor::Shutdown(std::chrono::milliseconds bound) {
    m_link->Detach();
    // One bound for the whole shutdown, however many times it is asked for (close, then quit).
    if (!m_deadline)
        m_deadline = QDeadlineTimer(bound);
    const QDeadlineTimer deadline = *m_deadline;
    while (!deadline.hasExpired()) {
        Prune();
        TCaiThread* running = nullptr;
        for (const auto& job : m_jobs) {
            if (job && !job->isFinished()) {
                running = job;
                break;
            }
        }
        if (!running)
            break;
        running->wait(QDeadlineTimer(ShutdownTurnMs));
        // A job may be blocked in a host call queued here; serving it (as a no-op) lets it end.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    DeleteFinishedJobs();
    return RunningJobs() == 0;
}

void JobSupervisor::DeleteFinishedJobs() {
    // Finished jobs go now rather than by deleteLater, which an ending event loop may never serve.
    for (const auto& job : std::as_const(m_jobs)) {
        if (job && job->isFinished())
            delete job.data();
    }
    Prune();
}

void JobSupervisor::Prune() {
    m_jobs.removeIf([](const QPointer<TCaiThread>& job) { return job.isNull(); });
}

} // namespace mirelo

#pragma once

#include "job/JobSettings.h"

#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <memory>
#include <optional>

namespace mirelo {

class HostLink;
class JobHost;
class TCaiThread;

// Starts the jobs of one front end and ends them with it. Lives on the host's thread and is the
// context its jobs' host calls run in. Several jobs can run side by side and each resets the host when
// it ends. The supervisor follows its jobs through QPointers; TCaiThread.h tells who deletes a job.
//
// Shutdown() (also run on aboutToQuit) detaches the host, so no job touches it again, cancels the
// transfers and waits a bounded time while processing events, so that jobs blocked in a host call are
// released; then it deletes the jobs that have finished. Jobs still running after that finish as
// no-ops, since they share the link, and delete themselves. The destructor detaches and deletes the
// finished jobs without waiting.
class JobSupervisor : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds ShutdownBound{2000};

    // `host` must outlive the supervisor or its Shutdown(), whichever comes first.
    explicit JobSupervisor(JobHost& host, JobSettings settings = {}, QObject* parent = nullptr);
    ~JobSupervisor() override;

    // Starts a job of kind `ID` for its own copy of `shareLink`, with the settings and the host's
    // DownloadDir(), ReplaceExisting() and Lanes() as they are now; false once shut down.
    bool StartJob(int ID, const QString& shareLink);
    // Jobs started here whose thread has not ended yet.
    int RunningJobs() const;

    // Where jobs started from now on go (the window's tests point it at a simulated service). The folder,
    // the replace choice and the lanes in them are the host's, whatever `settings` says.
    void SetSettings(JobSettings settings) { m_settings = std::move(settings); }
    const JobSettings& Settings() const { return m_settings; }

    // Stops the transfers of running and later jobs; the host still hears how they ended.
    void CancelAll();
    // True when every job ended within `bound`, counted from the first call; later calls wait no longer
    // than that first bound.
    bool Shutdown(std::chrono::milliseconds bound = ShutdownBound);
    bool IsShutDown() const;

    const std::shared_ptr<HostLink>& Link() const { return m_link; }

private:
    void Prune();
    void DeleteFinishedJobs();

    JobHost& m_host;
    std::shared_ptr<HostLink> m_link;
    JobSettings m_settings;
    QList<QPointer<TCaiThread>> m_jobs;
    std::optional<QDeadlineTimer> m_deadline; // set by the first Shutdown()
};

} // namespace mirelo

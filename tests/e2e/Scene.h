#pragma once

#include "job/JobHost.h"
#include "job/JobSupervisor.h"
#include "support/RecordingHost.h"
#include "support/SimulatedService.h"
#include "support/VideoBytes.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

// What every end-to-end test sets up: the simulated service, a recording host with its download
// folder, and a supervisor that starts jobs for that host against the service.
namespace mirelo::test {

struct Scene {
    Scene() {
        host.downloadDir = temp.path() + u"/Temp/"_qs;
        QDir().mkpath(host.downloadDir);
        jobs = std::make_unique<JobSupervisor>(host, service.Settings());
    }
    ~Scene() { jobs->Shutdown(); }

    QStringList SavedFiles() const { return QDir(host.downloadDir).entryList(QDir::Files | QDir::Hidden); }

    // The host calls that end every job.
    static QStringList Reset() { return {u"SetBarText()"_qs, u"ResetButton"_qs, u"JobFinished"_qs}; }

    SimulatedService service;
    RecordingHost host;
    QTemporaryDir temp;
    std::unique_ptr<JobSupervisor> jobs;
};

} // namespace mirelo::test

#pragma once

#include "job/JobHost.h"
#include "job/JobSupervisor.h"
#include "support/RecordingHost.h"
#include "support/SimulatedService.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <random>

// What every end-to-end test sets up: the simulated service, a recording host with its download
// folder, and a supervisor that starts jobs for that host against the service.
namespace mirelo::test {

// Bytes that look like the start of an MP4 and then nothing repeating, so a shifted or truncated
// copy never compares equal.
inline QByteArray MakeVideo(qsizetype size, unsigned seed) {
    QByteArray video("\x00\x00\x00\x20"
                     "ftypisom\x00\x00\x02\x00isomiso2avc1mp41",
                     32);
    std::mt19937 random(seed);
    video.reserve(size);
    while (video.size() < size)
        video.append(static_cast<char>(random() & 0xff));
    video.truncate(size);
    return video;
}

inline QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no file>");
}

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

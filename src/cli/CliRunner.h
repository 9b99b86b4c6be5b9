#pragma once

#include "cli/CliHost.h"
#include "job/JobOptions.h"
#include "job/JobSettings.h"
#include "job/LinkReport.h"
#include "job/PrintTemplate.h"
#include "net/CookieStore.h"
#include "net/ProxyConfig.h"

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

class QEventLoop;

namespace mirelo {

class CliConsole;
class DownloadArchive;
class JobSupervisor;
class OutputFolder;

// Exit statuses of mirelo-cli.
namespace exit_status {
inline constexpr int Done = 0;         // every link saved, its file kept, or its id in the archive
inline constexpr int Failed = 1;       // a link failed
inline constexpr int Usage = 2;        // a bad command line, or an argument without an address
inline constexpr int SignalBase = 128; // + the signal's number: interrupted
} // namespace exit_status

// Runs the links through the download job, up to --jobs at a time, and reports each: a line on stderr
// as it ends, and on stdout a path or a JSON object in the order of the links. Lives on the thread with
// the event loop.
class CliRunner : public QObject {
    Q_OBJECT
public:
    // `options` must be sound: the command line parsed, the output folder there. `inputs` are the
    // arguments and the lines of the batch files, in order. `archive` may be null. `cookies` go into every
    // job's cookie store. `proxy`: the one chosen from --proxy and the environment. `standing`: the item
    // sources' standing the run's jobs share; none: a fresh one.
    CliRunner(JobOptions options, QStringList inputs, QString downloadDir,
              std::shared_ptr<const OutputFolder> folder, CliConsole& console, FileOpener opener,
              DownloadArchive* archive, QList<Cookie> cookies = {}, ProxyConfig proxy = {},
              std::shared_ptr<SourceStanding> standing = {}, QObject* parent = nullptr);
    ~CliRunner() override;

    // Runs every link; returns the exit status. Serves events while jobs run.
    int Run();

    // Stops the running transfers and the links not yet started; Run() returns 128 + signalNumber.
    void Interrupt(int signalNumber);

    // After Run(): a job that did not end in time after an interrupt is still running.
    bool JobsStillRunning() const { return m_jobsStillRunning; }

private:
    struct Lane;
    void StartNext(Lane& lane);
    // StartNext after --sleep-interval's wait, when there is a link left to start.
    void PauseThenStartNext(Lane& lane);
    void QuitWhenIdle();
    void Finished(Lane& lane, const JobOutcome& outcome);
    void Record(int index, const LinkReport& report, qint64 elapsedMs);
    void WriteResultsInOrder();
    QString Label(int index) const;
    // The link's place in the run, zero-padded to the run's size: "07" of 12.
    QString Place(int index) const;

    JobOptions m_options;
    QStringList m_inputs;
    CliConsole& m_console;
    DownloadArchive* m_archive;
    std::vector<std::unique_ptr<Lane>> m_lanes;
    std::vector<std::optional<LinkReport>> m_reports; // by input, once it ended
    int m_nextInput = 0;                              // the next input to start
    int m_nextWritten = 0;                            // the next report stdout is waiting for
    int m_running = 0;
    QEventLoop* m_waiting = nullptr; // the loop Run serves while jobs run
    int m_interruptedBy = 0;
    int m_saved = 0, m_kept = 0, m_archived = 0, m_failed = 0, m_resolved = 0, m_interrupted = 0;
    int m_pausing = 0;                    // lanes waiting out --sleep-interval before their next link
    std::optional<PrintTemplate> m_print; // --print
    bool m_anyUsage = false;
    bool m_hinted = false;     // the hint for refusing sources was given
    int m_archiveFailures = 0; // ids that could not be added to the archive
    bool m_jobsStillRunning = false;
};

} // namespace mirelo

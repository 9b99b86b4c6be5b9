#pragma once

#include "cli/CliHost.h"
#include "cli/CliOptions.h"
#include "cli/CliReport.h"

#include <QObject>
#include <memory>
#include <optional>

class QEventLoop;

namespace mirelo {

class CliConsole;
class JobSupervisor;

// Exit statuses of mirelo-cli.
namespace exit_status {
inline constexpr int Done = 0;         // every link saved, or its file kept
inline constexpr int Failed = 1;       // a link failed
inline constexpr int Usage = 2;        // a bad command line, or an argument without an address
inline constexpr int SignalBase = 128; // + the signal's number: interrupted
} // namespace exit_status

// Runs the arguments one after another through the download job and reports each: a line or a JSON
// object on stdout, progress and failures on stderr. Lives on the thread with the event loop.
class CliRunner : public QObject {
    Q_OBJECT
public:
    // `options` must be sound: the command line parsed, the output folder there.
    CliRunner(CliOptions options, QString downloadDir, CliConsole& console, FileOpener opener,
              QObject* parent = nullptr);
    ~CliRunner() override;

    // Runs every argument; returns the exit status. Serves events while a job runs.
    int Run();

    // Stops the running transfer and the remaining links; Run() returns 128 + signalNumber.
    void Interrupt(int signalNumber);

    // After Run(): a job that did not end in time after an interrupt is still running.
    bool JobsStillRunning() const { return m_jobsStillRunning; }

private:
    void RunOne(int index, const QString& input);
    void Report(const QString& label, const LinkReport& report, qint64 elapsedMs);

    CliOptions m_options;
    CliConsole& m_console;
    CliHost m_host;
    std::unique_ptr<JobSupervisor> m_supervisor;
    std::optional<JobOutcome> m_outcome;
    QEventLoop* m_waiting = nullptr; // the loop RunOne serves while its job runs
    int m_interruptedBy = 0;
    bool m_anyFailed = false;
    bool m_anyUsage = false;
    bool m_jobsStillRunning = false;
};

} // namespace mirelo

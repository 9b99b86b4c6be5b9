#include "cli/CliRunner.h"

#include "cli/CliConsole.h"
#include "job/JobSupervisor.h"
#include "job/TCaiThread.h"
#include "text/EscapeControl.h"
#include "text/ShareText.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

namespace mirelo {

namespace {

// After an interrupt the transfer stops as soon as libcurl next reports progress (at least once a
// second); a job that still has not ended by then is left behind rather than waited for.
constexpr int InterruptGraceMs = 3000;

JobSettings SettingsFor(const CliOptions& options) {
    JobSettings settings;
    if (!options.endpoint.isEmpty())
        settings.endpoint = options.endpoint;
    if (!options.caFile.isEmpty())
        settings.caFile = QFileInfo(options.caFile).absoluteFilePath();
    if (options.maxVideoBytes > 0)
        settings.maxVideoBytes = options.maxVideoBytes;
    return settings;
}

QString Seconds(qint64 ms) {
    return u"%1 s"_qs.arg(static_cast<double>(ms) / 1000.0, 0, 'f', 1);
}

} // namespace

CliRunner::CliRunner(CliOptions options, QString downloadDir, CliConsole& console, FileOpener opener,
                     QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_console(console),
      m_host(console,
             CliHostSettings{std::move(downloadDir), m_options.overwrite, m_options.open, m_options.verbose},
             std::move(opener)),
      m_supervisor(std::make_unique<JobSupervisor>(m_host, SettingsFor(m_options))) {
    m_host.onFinished = [this](const JobOutcome& outcome) {
        m_outcome = outcome;
        if (m_waiting)
            m_waiting->quit();
    };
}

CliRunner::~CliRunner() = default;

int CliRunner::Run() {
    for (int i = 0; i < m_options.inputs.size() && m_interruptedBy == 0; ++i)
        RunOne(i, m_options.inputs[i]);
    m_jobsStillRunning = !m_supervisor->Shutdown();
    if (m_interruptedBy != 0)
        return exit_status::SignalBase + m_interruptedBy;
    if (m_anyUsage)
        return exit_status::Usage;
    return m_anyFailed ? exit_status::Failed : exit_status::Done;
}

void CliRunner::Interrupt(int signalNumber) {
    if (m_interruptedBy != 0)
        return;
    m_interruptedBy = signalNumber;
    m_supervisor->CancelAll();
    if (m_waiting)
        QTimer::singleShot(InterruptGraceMs, m_waiting, &QEventLoop::quit);
}

void CliRunner::RunOne(int index, const QString& input) {
    const QString label = u"[%1/%2]"_qs.arg(index + 1).arg(m_options.inputs.size());
    const QString address = FirstAddress(input);
    if (address.isEmpty()) {
        Report(label, LinkReport::NoAddress(input), 0);
        return;
    }

    m_console.ErrLine(label + u' ' + address);
    m_host.BeginJob(label);
    m_outcome.reset();
    QElapsedTimer clock;
    clock.start();
    m_supervisor->StartJob(TCaiThread::ParseAndDownload, address);

    QEventLoop loop;
    m_waiting = &loop;
    loop.exec(); // until the job's end is heard, or an interrupt's grace ran out
    m_waiting = nullptr;

    if (!m_outcome) {
        JobOutcome abandoned;
        abandoned.link = address;
        abandoned.failedAt = JobStep::Cancelled;
        abandoned.reason = u"cancelled"_qs;
        m_outcome = abandoned;
    }
    const qint64 fileSize = m_outcome->file.isEmpty() ? 0 : QFileInfo(m_outcome->file).size();
    Report(label, LinkReport::FromOutcome(*m_outcome, fileSize), clock.elapsed());
}

void CliRunner::Report(const QString& label, const LinkReport& report, qint64 elapsedMs) {
    switch (report.outcome) {
    case LinkReport::Outcome::Saved:
        m_console.ErrLine(u"%1 saved %2 (%3 in %4)"_qs.arg(label, report.file, HumanBytes(report.bytes),
                                                           Seconds(elapsedMs)));
        break;
    case LinkReport::Outcome::Exists:
        m_console.ErrLine(u"%1 exists %2 (kept; --overwrite replaces it)"_qs.arg(label, report.file));
        break;
    case LinkReport::Outcome::Failed:
        m_anyFailed = true;
        m_console.ErrLine(label + u' ' + FailureLine(report));
        break;
    case LinkReport::Outcome::Usage:
        m_anyUsage = true;
        m_console.ErrLine(label + u' ' + FailureLine(report));
        break;
    }
    if (m_options.json)
        m_console.Out(JsonLine(report));
    else if (!report.file.isEmpty())
        m_console.Out(EscapeControl(report.file).toUtf8() + '\n'); // one line, whatever the folder's name
}

} // namespace mirelo

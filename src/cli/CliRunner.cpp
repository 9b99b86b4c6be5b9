#include "cli/CliRunner.h"

#include "cli/CliConsole.h"
#include "job/FrontEndSetup.h"
#include "job/IdLanes.h"
#include "job/JobSupervisor.h"
#include "job/TCaiThread.h"
#include "save/DownloadArchive.h"
#include "save/NameClaims.h"
#include "text/EscapeControl.h"
#include "text/ShareText.h"

#include <QEventLoop>
#include <QRandomGenerator>
#include <QTimer>
#include <limits>

namespace mirelo {

namespace {

// After an interrupt the transfers stop as soon as libcurl next reports progress (at least once a
// second); a job that still has not ended by then is left behind rather than waited for.
constexpr int InterruptGraceMs = 3000;

} // namespace

// One download at a time, with a host of its own: the job's host calls carry no job, so each running
// job needs its own host to tell its progress and its end apart from the others'.
struct CliRunner::Lane {
    Lane(CliConsole& console, CliHostSettings settings, FileOpener opener, const JobSettings& jobSettings)
        : host(console, std::move(settings), std::move(opener)),
          supervisor(std::make_unique<JobSupervisor>(host, jobSettings)) {}

    CliHost host;
    std::unique_ptr<JobSupervisor> supervisor;
    int input = -1; // the input it runs; -1: idle
    QString address;
    QElapsedTimer clock;
    QTimer pause; // --sleep-interval's wait before its next link
};

CliRunner::CliRunner(JobOptions options, QStringList inputs, QString downloadDir,
                     std::shared_ptr<const OutputFolder> folder, CliConsole& console, FileOpener opener,
                     DownloadArchive* archive, QList<Cookie> cookies, ProxyConfig proxy,
                     std::shared_ptr<SourceStanding> standing, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_inputs(std::move(inputs)), m_console(console),
      m_archive(archive), m_reports(static_cast<std::size_t>(m_inputs.size())) {
    std::optional<NameTemplate> name;
    if (!m_options.nameTemplate.isEmpty())
        name = NameTemplate::Parse(m_options.nameTemplate);
    if (!m_options.printTemplate.isEmpty())
        m_print = PrintTemplate::Parse(m_options.printTemplate);
    JobSettings jobSettings = SettingsFor(m_options, std::move(cookies), std::move(proxy));
    jobSettings.folder = std::move(folder);
    // One standing for the run: a source that refuses everyone is asked by the first job only.
    jobSettings.standing = standing ? std::move(standing) : std::make_shared<SourceStanding>();
    const int lanes = std::max(1, std::min(m_options.jobs, static_cast<int>(m_inputs.size())));
    // One book of names for the whole run: jobs running at once never save two items under one name.
    const auto claims = std::make_shared<NameClaims>();
    // One lane for each item of the run: a link to an item another link of the run leads to takes that
    // link's outcome, never a download of its own.
    const auto ids = std::make_shared<IdLanes>(IdLanes::Later::TakeFirstOutcome);
    for (int slot = 0; slot < lanes; ++slot) {
        CliHostSettings settings{downloadDir,
                                 m_options.overwrite,
                                 m_options.open,
                                 m_options.verbose,
                                 name,
                                 archive,
                                 claims,
                                 ids,
                                 slot,
                                 m_options.quiet,
                                 m_options.progressLines};
        auto lane = std::make_unique<Lane>(console, std::move(settings), opener, jobSettings);
        Lane* raw = lane.get();
        lane->host.onFinished = [this, raw](const JobOutcome& outcome) { Finished(*raw, outcome); };
        lane->pause.setSingleShot(true);
        connect(&lane->pause, &QTimer::timeout, this, [this, raw] {
            --m_pausing;
            StartNext(*raw);
        });
        m_lanes.push_back(std::move(lane));
    }
}

CliRunner::~CliRunner() = default;

QString CliRunner::Label(int index) const {
    return u"[%1/%2]"_qs.arg(index + 1).arg(m_inputs.size());
}

QString CliRunner::Place(int index) const {
    const qsizetype digits = QString::number(m_inputs.size()).size();
    return QString::number(index + 1).rightJustified(digits, u'0');
}

int CliRunner::Run() {
    for (const auto& lane : m_lanes)
        StartNext(*lane);
    if (m_running > 0) {
        QEventLoop loop;
        m_waiting = &loop;
        loop.exec(); // until every job's end is heard, or an interrupt's grace ran out
        m_waiting = nullptr;
    }
    // Jobs that an interrupt's grace left behind end here as interrupted.
    for (const auto& lane : m_lanes) {
        if (lane->input < 0)
            continue;
        JobOutcome abandoned;
        abandoned.link = lane->address;
        abandoned.failedAt = JobStep::Cancelled;
        abandoned.reason = u"cancelled"_qs;
        const int input = std::exchange(lane->input, -1);
        LinkReport report = LinkReport::FromOutcome(abandoned);
        report.outcome = LinkReport::Outcome::Interrupted;
        Record(input, report, lane->clock.elapsed());
    }
    for (const auto& lane : m_lanes)
        m_jobsStillRunning = !lane->supervisor->Shutdown() || m_jobsStillRunning;
    QString summary = u"%1 saved, %2 kept, %3 archived, %4 failed"_qs.arg(m_saved)
                          .arg(m_kept)
                          .arg(m_archived)
                          .arg(m_failed);
    // A run that resolves only saves nothing: it says what it resolved.
    if (ResolvesOnly(m_options))
        summary = u"%1 resolved, %2 archived, %3 failed"_qs.arg(m_resolved).arg(m_archived).arg(m_failed);
    // Links an interrupt stopped or kept from starting are counted, so that the numbers add up to the links
    // given; what they left is where the next run goes on.
    if (m_interruptedBy != 0) {
        summary += u", %1 interrupted, %2 not tried"_qs.arg(m_interrupted).arg(m_inputs.size() - m_nextInput);
        if (m_interrupted > 0 || m_nextInput < m_inputs.size())
            summary += u"; run again to go on"_qs;
    }
    if (m_archiveFailures > 0)
        summary += u"; %1 not added to the archive %2"_qs.arg(m_archiveFailures).arg(m_options.archive);
    // Quiet is quiet: a run where every link ended well and nothing was left out says nothing, as curl -s
    // and wget -q do, so that cron sends no mail. Whatever was said (a failure, a warning) gets its summary.
    if (!m_options.quiet || m_console.ErrLinesWritten() > 0)
        m_console.ErrLine(summary);
    if (m_interruptedBy != 0)
        return exit_status::SignalBase + m_interruptedBy;
    if (m_anyUsage)
        return exit_status::Usage;
    return m_failed > 0 || m_archiveFailures > 0 ? exit_status::Failed : exit_status::Done;
}

void CliRunner::Interrupt(int signalNumber) {
    if (m_interruptedBy != 0)
        return;
    m_interruptedBy = signalNumber;
    for (const auto& lane : m_lanes) {
        lane->supervisor->CancelAll();
        if (lane->pause.isActive()) {
            lane->pause.stop();
            --m_pausing;
        }
    }
    QuitWhenIdle();
    if (m_waiting)
        QTimer::singleShot(InterruptGraceMs, m_waiting, &QEventLoop::quit);
}

void CliRunner::QuitWhenIdle() {
    if (m_running == 0 && m_pausing == 0 && m_waiting)
        m_waiting->quit();
}

void CliRunner::PauseThenStartNext(Lane& lane) {
    qint64 ms = m_options.sleepIntervalMs;
    if (m_options.maxSleepIntervalMs && *m_options.maxSleepIntervalMs > ms)
        ms += static_cast<qint64>(QRandomGenerator::global()->bounded(
            static_cast<quint64>(*m_options.maxSleepIntervalMs - ms + 1)));
    if (ms <= 0 || m_interruptedBy != 0 || m_nextInput >= m_inputs.size()) {
        StartNext(lane);
        return;
    }
    ++m_pausing;
    lane.pause.start(static_cast<int>(std::min<qint64>(ms, std::numeric_limits<int>::max())));
}

void CliRunner::StartNext(Lane& lane) {
    while (m_interruptedBy == 0 && m_nextInput < m_inputs.size()) {
        const int index = m_nextInput++;
        const QStringList addresses = AddressesIn(m_inputs[index]);
        if (addresses.isEmpty()) {
            Record(index, LinkReport::NoAddress(m_inputs[index]), 0);
            continue;
        }
        const QString& address = addresses.first();
        if (!m_options.quiet)
            m_console.ErrLine(Label(index) + u' ' + address);
        // The others are not fetched: a user who pasted two links in one argument should know.
        if (addresses.size() > 1)
            m_console.ErrLine(u"%1 warning: the text holds %2 addresses; only the first, %3, is used"_qs.arg(
                Label(index), QString::number(addresses.size()), address));
        lane.input = index;
        lane.address = address;
        lane.clock.start();
        lane.host.BeginJob(Label(index), Place(index));
        ++m_running;
        lane.supervisor->StartJob(TCaiThread::ParseAndDownload, address);
        return;
    }
    QuitWhenIdle();
}

void CliRunner::Finished(Lane& lane, const JobOutcome& outcome) {
    if (lane.input < 0)
        return; // already given up on after an interrupt
    const int index = std::exchange(lane.input, -1);
    --m_running;
    LinkReport report = LinkReport::FromOutcome(outcome);
    report.place = Place(index);
    report.earlierBytes = lane.host.EarlierBytes();
    if (m_interruptedBy != 0 && outcome.failedAt == JobStep::Cancelled)
        report.outcome = LinkReport::Outcome::Interrupted;
    // The archive learns of a video as soon as it is in place, so an interrupted run loses none. The text
    // of a null id is no id: remembered, it would skip every other item that comes without one. A link
    // that took an earlier link's outcome adds nothing: that link added the id.
    if (m_archive && !outcome.nullId && !outcome.followed &&
        (report.outcome == LinkReport::Outcome::Saved || report.outcome == LinkReport::Outcome::Exists)) {
        QString error;
        if (!m_archive->Append(report.id, &error)) {
            ++m_archiveFailures;
            m_console.ErrLine(Label(index) + u' ' + error);
        }
    }
    Record(index, report, lane.clock.elapsed());
    PauseThenStartNext(lane);
}

void CliRunner::Record(int index, const LinkReport& report, qint64 elapsedMs) {
    const QString label = Label(index);
    for (const QString& line : StderrLines(report, label, m_options.quiet, elapsedMs))
        m_console.ErrLine(line);
    switch (report.outcome) {
    case LinkReport::Outcome::Saved:
        ++m_saved;
        break;
    case LinkReport::Outcome::Exists:
        ++m_kept;
        break;
    case LinkReport::Outcome::Archived:
        ++m_archived;
        break;
    case LinkReport::Outcome::Failed:
        ++m_failed;
        // Once per run: what a user can do when the service has closed the routes Mirelo knows.
        if (report.sourcesRefused && !std::exchange(m_hinted, true))
            m_console.ErrLine(label +
                              u" hint: the service refused every item source; export your browser's cookies "
                              "(cookies.txt) and give them with --cookies, together with an --item-source on "
                              "the web host they belong to; mirelo-cli --check-sources LINK shows what each "
                              "source answers"_qs);
        break;
    case LinkReport::Outcome::Usage:
        ++m_failed;
        m_anyUsage = true;
        break;
    case LinkReport::Outcome::Resolved:
        ++m_resolved;
        break;
    case LinkReport::Outcome::Interrupted:
        ++m_interrupted;
        break;
    }
    m_reports[static_cast<std::size_t>(index)] = report;
    WriteResultsInOrder();
}

void CliRunner::WriteResultsInOrder() {
    while (m_nextWritten < m_inputs.size() && m_reports[static_cast<std::size_t>(m_nextWritten)]) {
        const LinkReport& report = *m_reports[static_cast<std::size_t>(m_nextWritten)];
        const bool resolved = report.outcome == LinkReport::Outcome::Resolved;
        // --print's line, then -g's addresses, then --json's record: each asked for, in that order.
        if (m_print && resolved)
            m_console.Out(m_print->Apply(report).toUtf8() + '\n');
        if (m_options.getUrl && resolved) {
            for (const QString& address : report.addresses)
                m_console.Out(EscapeControl(address).toUtf8() + '\n');
        }
        if (m_options.json)
            m_console.Out(JsonLine(report));
        else if (const QByteArray lines = PathLines(report); !lines.isEmpty())
            m_console.Out(lines);
        ++m_nextWritten;
    }
}

} // namespace mirelo

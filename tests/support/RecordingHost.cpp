/*
 * Stands in for the host a job reports to: calls are written down as text in the order they
 * arrive, and questions are answered from fields the test sets. WaitForJobs runs the event loop
 * until enough outcomes have come in, after which the test inspects the lists. Each call also
 * checks that it came on the thread that built the object.
 */
#include "support/RecordingHost.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace mirelo::test {

RecordingHost::RecordingHost() : m_hostThread(QThread::currentThread()) {}

// The count covers all outcomes since construction, so waiting for a second job takes 2. Call it
// on the host thread, whose queued events it delivers.
bool RecordingHost::WaitForJobs(int count, std::chrono::milliseconds timeout) {
    const QDeadlineTimer deadline(timeout);
    // Each round is capped at 20 ms, so a steady stream of events cannot keep the deadline from
    // being checked.
    while (outcomes.size() < count && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return outcomes.size() >= count;
}

void RecordingHost::NoteThread() {
    if (QThread::currentThread() != m_hostThread)
        ++callsOffHostThread;
}

void RecordingHost::Record(const QString& call) {
    NoteThread();
    calls.append(call);
}

void RecordingHost::SetBarText(const QString& Str) {
    Record(u"SetBarText(%1)"_qs.arg(Str));
}
void RecordingHost::ResetButton() {
    Record(u"ResetButton"_qs);
}
void RecordingHost::AppendLog(const QString& line) {
    Record(u"AppendLog "_qs + line);
}

// The questions are answered without a record: when and how often a job asks is not its behaviour.
bool RecordingHost::LogEnabled() {
    NoteThread();
    return logEnabled;
}

QString RecordingHost::DownloadDir() {
    NoteThread();
    return downloadDir;
}

bool RecordingHost::ReplaceExisting() {
    NoteThread();
    return replaceExisting;
}

bool RecordingHost::AskOpen(const QString& videoName) {
    Record(u"AskOpen "_qs + videoName);
    return openAnswer;
}

bool RecordingHost::AskOpenPost(const QString& postId) {
    Record(u"AskOpenPost "_qs + postId);
    return openAnswer;
}

void RecordingHost::OpenFile(const QString& path) {
    Record(u"OpenFile "_qs + path);
}

// Progress goes to its own list, so calls does not show where a report fell among the other calls.
void RecordingHost::DownloadProgress(qint64 received, qint64 total) {
    NoteThread();
    progress.append({received, total});
}

void RecordingHost::JobFinished(const JobOutcome& outcome) {
    // The call is recorded before the outcome that WaitForJobs counts.
    Record(u"JobFinished"_qs);
    outcomes.append(outcome);
}

QString StepName(JobStep step) {
    switch (step) {
    case JobStep::None:
        return u"None"_qs;
    case JobStep::ShareLink:
        return u"ShareLink"_qs;
    case JobStep::ItemId:
        return u"ItemId"_qs;
    case JobStep::ItemInfo:
        return u"ItemInfo"_qs;
    case JobStep::StatusCode:
        return u"StatusCode"_qs;
    case JobStep::NoItem:
        return u"NoItem"_qs;
    case JobStep::RateLimited:
        return u"RateLimited"_qs;
    case JobStep::NoPlayAddress:
        return u"NoPlayAddress"_qs;
    case JobStep::VideoName:
        return u"VideoName"_qs;
    case JobStep::Download:
        return u"Download"_qs;
    case JobStep::Save:
        return u"Save"_qs;
    case JobStep::Cancelled:
        return u"Cancelled"_qs;
    }
    // Reached only by a value outside the enumerators; without a default case, compilers can warn
    // about a step missing above.
    return u"?"_qs;
}

} // namespace mirelo::test

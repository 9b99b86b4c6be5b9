#include "support/RecordingHost.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace mirelo::test {

RecordingHost::RecordingHost() : m_hostThread(QThread::currentThread()) {}

bool RecordingHost::WaitForJobs(int count, std::chrono::milliseconds timeout) {
    const QDeadlineTimer deadline(timeout);
    while (outcomes.size() < count && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return outcomes.size() >= count;
}

void RecordingHost::Record(const QString& call) {
    if (QThread::currentThread() != m_hostThread)
        ++callsOffHostThread;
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

bool RecordingHost::LogEnabled() {
    Record(u"LogEnabled"_qs);
    return logEnabled;
}

QString RecordingHost::DownloadDir() {
    Record(u"DownloadDir"_qs);
    return downloadDir;
}

bool RecordingHost::ReplaceExisting() {
    Record(u"ReplaceExisting"_qs);
    return replaceExisting;
}

bool RecordingHost::AskOpen(const QString& videoName) {
    Record(u"AskOpen "_qs + videoName);
    return openAnswer;
}

void RecordingHost::OpenFile(const QString& path) {
    Record(u"OpenFile "_qs + path);
}

void RecordingHost::DownloadProgress(qint64 received, qint64 total) {
    if (QThread::currentThread() != m_hostThread)
        ++callsOffHostThread;
    progress.append({received, total});
}

void RecordingHost::JobFinished(const JobOutcome& outcome) {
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
    return u"?"_qs;
}

} // namespace mirelo::test

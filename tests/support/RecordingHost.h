#pragma once

#include "job/JobHost.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <chrono>

class QThread;

namespace mirelo::test {

// A front end for tests: records what a job does to its front end, in order (one text per effect), and
// answers the questions a job asks from its fields without recording them, so that a test fixes behaviour
// and not how often a job looks something up. Progress is kept apart, since how often it comes is timing.
class RecordingHost : public JobHost {
public:
    RecordingHost();

    // Answers.
    bool logEnabled = false;
    QString downloadDir; // ends with a separator
    bool replaceExisting = true;
    bool openAnswer = false; // what the prompt answers

    // What happened, in order: "SetBarText()", "ResetButton", "AppendLog 【VideoUrl】…", "AskOpen 123",
    // "OpenFile /…/123.mp4", "JobFinished".
    QStringList calls;
    QList<JobOutcome> outcomes;
    QList<QPair<qint64, qint64>> progress;
    int callsOffHostThread = 0; // must stay 0: every call, question or not, belongs on the host's thread

    // Serves events until `count` jobs have finished; false on timeout.
    bool WaitForJobs(int count, std::chrono::milliseconds timeout = std::chrono::seconds(60));

    void SetBarText(const QString& Str) override;
    void ResetButton() override;
    void AppendLog(const QString& line) override;
    bool LogEnabled() override;
    QString DownloadDir() override;
    bool ReplaceExisting() override;
    bool AskOpen(const QString& videoName) override;
    bool AskOpenPost(const QString& postId) override;
    void OpenFile(const QString& path) override;
    void DownloadProgress(qint64 received, qint64 total) override;
    void JobFinished(const JobOutcome& outcome) override;

private:
    void NoteThread();
    void Record(const QString& call);

    QThread* m_hostThread;
};

// Readable names for outcomes in test messages.
QString StepName(JobStep step);

} // namespace mirelo::test

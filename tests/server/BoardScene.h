#pragma once

#include "save/OutputFolder.h"
#include "server/JobBoard.h"
#include "support/SimulatedService.h"
#include "support/VideoBytes.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

// The job board as mirelo-server runs it, against the simulated service: a download folder, a records
// file and a clock the test moves.
namespace mirelo::test {

inline const QByteArray FirstId = "6843223155354668813";
inline const QByteArray SecondId = "6843223155354668814";

inline QJsonObject ObjectOf(const QByteArray& body) {
    return QJsonDocument::fromJson(body).object();
}

// A clock that stands still until the test moves it.
struct TestClock {
    std::atomic<qint64> ms{QDateTime(QDate(2027, 1, 3), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch()};
    std::function<QDateTime()> Function() {
        return [this] { return QDateTime::fromMSecsSinceEpoch(ms.load(), Qt::UTC); };
    }
};

// Serves events until `done` says so, or a bound that only a broken board reaches.
inline bool ServeUntil(const std::function<bool()>& done, int boundMs = 60000) {
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > boundMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

struct BoardScene {
    BoardScene() { QDir().mkpath(videos); }
    ~BoardScene() {
        if (board)
            board->Shutdown();
    }

    BoardSettings Settings() {
        BoardSettings settings;
        settings.job = service.Settings();
        settings.downloadDir = videos;
        settings.folder = OutputFolder::Open(videos);
        settings.recordsPath = records;
        settings.shareHosts = {};
        settings.clock = clock.Function();
        return settings;
    }
    JobBoard& Start(BoardSettings settings) {
        board = std::make_unique<JobBoard>(std::move(settings));
        return *board;
    }
    JobBoard& Start() { return Start(Settings()); }

    // Submits `link` with `more` members; the record of its first job.
    QJsonObject Submit(const QString& link, QJsonObject more = {}) {
        more.insert(u"link"_qs, link);
        const BoardAnswer answer = board->Submit(QJsonDocument(more).toJson());
        EXPECT_EQ(answer.status, 202) << answer.body.toStdString();
        return ObjectOf(answer.body);
    }
    QJsonObject Record(const QString& job) const { return ObjectOf(board->Get(job).body); }
    QString State(const QString& job) const { return Record(job)[u"state"_qs].toString(); }
    // Serves events until the job has ended; its record then.
    QJsonObject WaitForEnd(const QString& job) {
        const bool ended = ServeUntil([&] {
            const QString state = State(job);
            return state != u"queued"_qs && state != u"running"_qs;
        });
        EXPECT_TRUE(ended) << "job " << job.toStdString() << " did not end";
        return Record(job);
    }
    // The records file as it is on disk: its jobs by id.
    QHash<QString, QJsonObject> StoredRecords() const {
        QFile file(records);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QHash<QString, QJsonObject> stored;
        for (const QJsonValue& each : QJsonDocument::fromJson(file.readAll())[u"jobs"_qs].toArray())
            stored.insert(each[u"job"_qs].toString(), each.toObject());
        return stored;
    }
    QString PartOf(const QByteArray& id) const { return videos + PartNameOf(id); }

    SimulatedService service;
    QTemporaryDir temp;
    QString videos = temp.path() + u"/videos/"_qs;
    QString records = temp.path() + u"/state/jobs.json"_qs;
    TestClock clock;
    std::unique_ptr<JobBoard> board;
};

// A resolve as the HTTP side makes it: on a thread of its own, while the board's thread serves events.
inline BoardAnswer ResolveOffThread(JobBoard& board, const QString& link) {
    BoardAnswer answer;
    std::atomic<bool> done{false};
    std::thread http([&] {
        answer = board.Resolve(link);
        done = true;
    });
    const bool answered = ServeUntil([&] { return done.load(); }, 180000);
    http.join();
    EXPECT_TRUE(answered);
    return answer;
}

// The pieces of an event stream: each event's name and its data.
struct StreamEvent {
    QString event;
    QJsonObject data;
};

inline QList<StreamEvent> ParseEvents(const QByteArray& stream) {
    QList<StreamEvent> events;
    for (const QByteArray& piece : stream.split('\n')) {
        if (piece.startsWith("event: "))
            events.append(StreamEvent{QString::fromUtf8(piece.mid(7)), {}});
        else if (piece.startsWith("data: ") && !events.isEmpty())
            events.last().data = ObjectOf(piece.mid(6));
    }
    return events;
}

// Everything the subscriber has now, without waiting.
inline QList<StreamEvent> Drain(BoardEvents& events) {
    QByteArray stream;
    while (const std::optional<QByteArray> next = events.Next(std::chrono::milliseconds(0))) {
        if (next->isEmpty())
            break;
        stream += *next;
    }
    return ParseEvents(stream);
}

} // namespace mirelo::test

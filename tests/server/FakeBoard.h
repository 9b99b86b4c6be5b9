#pragma once

#include "server/BoardApi.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStringList>
#include <condition_variable>
#include <deque>
#include <mutex>

// A job board that says back what it was asked, so that a test sees what the HTTP side passed on, and an
// event feed the test writes into.
namespace mirelo::test {

// The pieces every subscriber of a FakeBoard reads, in order; Stop ends their streams.
class EventFeed {
public:
    void Push(const QByteArray& piece) {
        std::lock_guard lock(m_mutex);
        m_pieces.push_back(piece);
        m_changed.notify_all();
    }
    void Stop() {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        m_changed.notify_all();
    }
    std::optional<QByteArray> Next(std::chrono::milliseconds wait) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, wait, [&] { return !m_pieces.empty() || m_stopped; });
        if (!m_pieces.empty()) {
            QByteArray piece = m_pieces.front();
            m_pieces.pop_front();
            return piece;
        }
        if (m_stopped)
            return std::nullopt;
        return QByteArray();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<QByteArray> m_pieces;
    bool m_stopped = false;
};

class FakeEvents : public BoardEvents {
public:
    explicit FakeEvents(std::shared_ptr<EventFeed> feed) : m_feed(std::move(feed)) {}
    std::optional<QByteArray> Next(std::chrono::milliseconds wait) override { return m_feed->Next(wait); }

private:
    std::shared_ptr<EventFeed> m_feed;
};

class FakeBoard : public BoardApi {
public:
    // The status (and Retry-After) every call answers with.
    void SetAnswer(int status, std::optional<int> retryAfter = std::nullopt) {
        std::lock_guard lock(m_mutex);
        m_status = status;
        m_retryAfter = retryAfter;
    }
    // Files IsRecordedFile names; with `everything`, it names any path, so only the HTTP side's own checks
    // stand between a request and the disk.
    void Record(const QString& path) {
        std::lock_guard lock(m_mutex);
        m_recorded.insert(path);
    }
    void RecordEverything() {
        std::lock_guard lock(m_mutex);
        m_everything = true;
    }
    // Each call as "name argument…", in order.
    QStringList Calls() const {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    EventFeed& Feed() { return *m_feed; }

    BoardAnswer Submit(const QByteArray& body) override {
        return Answer(u"submit"_qs, {{u"body"_qs, QString::fromUtf8(body)}});
    }
    BoardAnswer List(qint64 offset, qint64 limit) override {
        return Answer(u"list"_qs, {{u"offset"_qs, offset}, {u"limit"_qs, limit}});
    }
    BoardAnswer Get(const QString& jobId) override { return Answer(u"get"_qs, {{u"job"_qs, jobId}}); }
    BoardAnswer Delete(const QString& jobId) override { return Answer(u"delete"_qs, {{u"job"_qs, jobId}}); }
    BoardAnswer Resolve(const QString& link) override { return Answer(u"resolve"_qs, {{u"link"_qs, link}}); }
    bool IsRecordedFile(const QString& relativePath) override {
        std::lock_guard lock(m_mutex);
        m_calls.append(u"recorded? "_qs + relativePath);
        return m_everything || m_recorded.contains(relativePath);
    }
    std::unique_ptr<BoardEvents> Subscribe() override {
        {
            std::lock_guard lock(m_mutex);
            m_calls.append(u"subscribe"_qs);
        }
        return std::make_unique<FakeEvents>(m_feed);
    }

private:
    BoardAnswer Answer(const QString& name, QJsonObject arguments) {
        std::lock_guard lock(m_mutex);
        QString call = name;
        for (auto at = arguments.constBegin(); at != arguments.constEnd(); ++at)
            call += u' ' + at.key() + u'=' + at.value().toVariant().toString();
        m_calls.append(call);
        arguments.insert(u"called"_qs, name);
        return {.status = m_status,
                .body = QJsonDocument(arguments).toJson(QJsonDocument::Compact),
                .retryAfterSeconds = m_retryAfter};
    }

    mutable std::mutex m_mutex;
    int m_status = 200;
    std::optional<int> m_retryAfter;
    QSet<QString> m_recorded;
    bool m_everything = false;
    QStringList m_calls;
    std::shared_ptr<EventFeed> m_feed = std::make_shared<EventFeed>();
};

} // namespace mirelo::test

#include "job/HostLink.h"

#include "support/QtPrinting.h"
#include "support/RecordingHost.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QObject>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace mirelo {
namespace {

using namespace std::chrono_literals;
using test::RecordingHost;

// Serves the host thread's events until `done` turns true.
bool ServeUntil(const std::atomic<bool>& done, std::chrono::milliseconds timeout = 10s) {
    const QDeadlineTimer deadline(timeout);
    while (!done.load() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done.load();
}

// Detaches the link the moment a queued call reaches the context, before the call itself runs.
class DetachOnArrival : public QObject {
public:
    explicit DetachOnArrival(HostLink*& link) : m_link(link) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MetaCall && m_link)
            m_link->Detach();
        return false;
    }

private:
    HostLink*& m_link;
};

TEST(HostLink, CallsRunOnTheHostThreadInOrder) {
    RecordingHost host;
    host.logEnabled = true;
    QObject context;
    auto link = HostLink::Create(&context, &host);

    std::atomic<bool> done{false};
    bool answer = false;
    std::thread worker([&] {
        link->Post([](JobHost& h) { h.AppendLog(u"first"_qs); });
        answer = link->Call(
            [](JobHost& h) {
                h.AppendLog(u"second, waited for"_qs);
                return h.LogEnabled();
            },
            false);
        link->Post([](JobHost& h) { h.ResetButton(); });
        done = true;
    });
    const bool served = ServeUntil(done);
    worker.join();
    ASSERT_TRUE(served);
    QCoreApplication::processEvents();

    EXPECT_TRUE(answer);
    EXPECT_EQ(host.calls,
              (QStringList{u"AppendLog first"_qs, u"AppendLog second, waited for"_qs, u"ResetButton"_qs}));
    EXPECT_EQ(host.callsOffHostThread, 0);

    // From the host's own thread a blocking call runs at once instead of waiting for itself.
    host.logEnabled = false;
    EXPECT_FALSE(link->Call([](JobHost& h) { return h.LogEnabled(); }, true));
}

TEST(HostLink, DetachedLinkReachesNothingAndCancelsTransfers) {
    RecordingHost host;
    QObject context;
    HostLink* raw = nullptr;
    DetachOnArrival detacher(raw);
    auto link = HostLink::Create(&context, &host);
    raw = link.get();
    context.installEventFilter(&detacher);

    // A blocking call already queued when the link detaches is released without reaching the host.
    std::atomic<bool> done{false};
    bool ran = true;
    std::thread worker([&] {
        ran = link->RunBlocking([](JobHost& h) { h.ResetButton(); });
        done = true;
    });
    const bool served = ServeUntil(done);
    worker.join();
    ASSERT_TRUE(served);

    EXPECT_FALSE(ran);
    EXPECT_TRUE(host.calls.isEmpty()) << host.calls.join(u" | "_qs).toStdString();
    EXPECT_TRUE(link->IsDetached());
    EXPECT_TRUE(link->CancelFlag()->load());

    // Later calls, from any thread, have no effect and give the fallback.
    link->Post([](JobHost& h) { h.ResetButton(); });
    EXPECT_EQ(link->Call([](JobHost& h) { return h.LogEnabled(); }, true), true);
    std::thread late([&] { ran = link->RunBlocking([](JobHost& h) { h.ResetButton(); }); });
    late.join();
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
    EXPECT_TRUE(host.calls.isEmpty());
}

TEST(HostLink, BlockedCallIsReleasedWhenItsContextGoes) {
    RecordingHost host;
    auto* context = new QObject;
    auto link = HostLink::Create(context, &host);

    std::atomic<bool> calling{false};
    std::atomic<bool> done{false};
    bool ran = true;
    std::thread worker([&] {
        calling = true;
        ran = link->RunBlocking([](JobHost& h) { h.ResetButton(); });
        done = true;
    });
    while (!calling.load())
        std::this_thread::yield();
    // No event is served here, so once queued the call stays blocked until its context goes.
    std::this_thread::sleep_for(300ms);
    link->Detach();
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(done.load()) << "the call should have been queued and waiting";
    delete context; // drops the queued call
    worker.join();

    EXPECT_FALSE(ran);
    EXPECT_TRUE(host.calls.isEmpty());
}

TEST(HostLink, CancelStopsTransfersButKeepsTheHost) {
    RecordingHost host;
    QObject context;
    auto link = HostLink::Create(&context, &host);
    link->Cancel();
    EXPECT_TRUE(link->CancelFlag()->load());
    EXPECT_FALSE(link->IsDetached());
    link->Post([](JobHost& h) { h.ResetButton(); });
    QCoreApplication::processEvents();
    EXPECT_EQ(host.calls, QStringList{u"ResetButton"_qs});
}

} // namespace
} // namespace mirelo

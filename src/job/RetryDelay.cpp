/*
 * Works out the wait before a retry from a doubling backoff and the server's Retry-After, and sits
 * a wait out in short turns that a stop can break. No value from RetryDelay means the server asks
 * for more than the rule allows, which a caller must tell from a delay of 0, a retry at once.
 */
#include "job/RetryDelay.h"

#include "api/ServiceRefusal.h"
#include "text/ErrorOut.h"

#include <QElapsedTimer>
#include <QThread>
#include <algorithm>

namespace mirelo {

namespace {

// How long one turn of a wait sleeps before it looks whether the job was stopped.
constexpr qint64 WaitTurnMs = 100;

// RFC 9110 §10.2.3: Retry-After goes with a 503 and, by RFC 6585 §4, with a 429.
bool MayAskToWait(int status) {
    return status == 503 || status == TooManyRequests;
}

} // namespace

std::optional<std::chrono::milliseconds> RetryDelay(int retry, const AnswerHead& answer,
                                                    const RetryRule& rule, const QDateTime& nowUtc,
                                                    QString* error) {
    std::chrono::milliseconds delay{0};
    if (rule.backoff.count() > 0) {
        // Doubling past a minute says nothing more; the shift stays well inside 64 bits.
        const int doublings = std::clamp(retry - 1, 0, 20);
        // Capped before the shift as well as after it, so a huge backoff cannot overflow. A
        // backoff of 500 ms gives the third retry 500 << 2 = 2000 ms.
        const qint64 first = std::min<qint64>(rule.backoff.count(), MaxBackoff.count());
        delay = std::chrono::milliseconds(std::min<qint64>(first << doublings, MaxBackoff.count()));
    }
    if (rule.maxRetryAfter.count() <= 0 || !MayAskToWait(answer.status))
        return delay;
    const std::optional<qint64> asked = RetryAfterSeconds(answer.retryAfter, answer.date, nowUtc);
    if (!asked)
        return delay;
    if (*asked > rule.maxRetryAfter.count()) {
        Fail(error, u"the server asks to wait %1 s before the next try (Retry-After), longer than the %2 s "
                    "waited at most"_qs.arg(*asked)
                        .arg(rule.maxRetryAfter.count()));
        return std::nullopt;
    }
    // Retry-After can only lengthen the wait: 2 s asked against a backoff of 4 s still gives 4000
    // ms.
    return std::max(delay, std::chrono::milliseconds(*asked * 1000));
}

bool WaitTurns(std::chrono::milliseconds delay, const std::function<bool()>& stopped,
               const std::function<void(qint64 secondsLeft)>& tick) {
    QElapsedTimer clock;
    clock.start();
    qint64 shown = -1;
    for (;;) {
        if (stopped && stopped())
            return false;
        const qint64 leftMs = delay.count() - clock.elapsed();
        if (leftMs <= 0)
            break;
        // Rounded up, so 1001 ms left shows as 2 and the last second as 1.
        const qint64 left = (leftMs + 999) / 1000;
        if (left != shown && tick)
            tick(left);
        shown = left;
        QThread::msleep(static_cast<unsigned long>(std::min(leftMs, WaitTurnMs)));
    }
    // A delay of 0 leaves shown at -1, so a wait that never began sends no tick.
    if (tick && shown > 0)
        tick(0);
    return true;
}

} // namespace mirelo

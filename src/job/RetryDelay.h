#pragma once

#include "net/AnswerHead.h"

#include <QDateTime>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

// How long a job waits before it tries a download again: exponential backoff, or what the server's
// Retry-After asks for when that is longer, bounded so that no answer can hold a run for hours.
namespace mirelo {

struct RetryRule {
    // Before the first retry; doubled for each one after it, up to MaxBackoff. 0: every retry at once.
    std::chrono::milliseconds backoff{0};
    // A Retry-After (with a 429 or a 503) up to this long is waited out; a longer one ends the retries,
    // and the reason says so. 0: Retry-After is not read, and the backoff alone decides.
    std::chrono::seconds maxRetryAfter{0};
};

inline constexpr std::chrono::milliseconds MaxBackoff{60000};

// The wait before retry number `retry` (from 1) after an attempt whose last answer was `answer` (status 0:
// none came); no value, with why in `error`, when the server asks for a wait longer than the rule allows.
std::optional<std::chrono::milliseconds> RetryDelay(int retry, const AnswerHead& answer,
                                                    const RetryRule& rule, const QDateTime& nowUtc,
                                                    QString* error = nullptr);

// Waits `delay` in short turns: false as soon as `stopped` says so. `tick` hears the whole seconds left as
// they change, and 0 when the wait is over.
bool WaitTurns(std::chrono::milliseconds delay, const std::function<bool()>& stopped,
               const std::function<void(qint64 secondsLeft)>& tick = {});

} // namespace mirelo

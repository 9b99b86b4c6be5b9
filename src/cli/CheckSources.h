#pragma once

#include "job/JobSettings.h"

#include <QString>

namespace mirelo {

class CliConsole;
class InterruptWatcher;

// --check-sources: follows one share link to its item id and asks every item source of `settings` for
// it, each in turn, whatever its standing. stdout gets one row per source, its name, what it answered
// ("item found", the refusal in words, or the transport error) and the time it took; what the answers show
// goes into settings.standing. Gives the exit status: 0 when a source holds the item, 1 when none does or
// the link led to no item id, 2 when the input holds no address, 128 + the signal when interrupted.
int RunCheckSources(const QString& input, const JobSettings& settings, CliConsole& console, bool quiet,
                    InterruptWatcher* interrupts);

} // namespace mirelo

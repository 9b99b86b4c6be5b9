/*
 * Follows a share link to its item id on a worker thread, then asks the item sources for that id,
 * while the calling thread runs an event loop that can still hear an interrupt. The worker fills
 * one result that the caller reads only after joining it; an atomic flag carries the interrupt
 * across. Rows and the exit status are worked out after the join.
 */
#include "cli/CheckSources.h"

#include "cli/CliConsole.h"
#include "cli/CliRunner.h"
#include "job/InterruptWatcher.h"
#include "job/ItemIdOfAddress.h"
#include "job/ItemSources.h"
#include "net/CurlGlobal.h"
#include "net/TMyQQ.h"
#include "text/EscapeControl.h"
#include "text/ShareText.h"

#include <QEventLoop>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <memory>

namespace mirelo {

namespace {

struct Checked {
    QString address; // the share link followed
    QString itemId;
    // When set, `checks` stays empty and the caller prints no rows.
    QString failure; // why there is no item id to ask for
    QList<SourceCheck> checks;
};

// Runs on a thread of its own, so that the event loop can hear an interrupt while a request waits.
Checked Check(const QString& address, const JobSettings& settings,
              const std::shared_ptr<std::atomic<bool>>& cancel) {
    Checked checked{address, {}, {}, {}};
    FetcherOptions options;
    options.caFile = settings.caFile;
    options.cancel = cancel;
    options.limits = settings.fetcherLimits;
    options.cookies = settings.cookies;
    options.proxy = settings.proxy;
    TMyQQ fetcher(nullptr, std::move(options));
    // The same way there as a job's: only where the share link's redirects end matters.
    fetcher.SSLGetS(address);
    // The request's own result is not looked at: its error matters only when the address it ended
    // on yields no id.
    checked.itemId = ItemIdOfAddress(fetcher.Http.Request.URL);
    if (checked.itemId.isEmpty()) {
        checked.failure = fetcher.LastError().isEmpty()
                              ? u"item id: no item id in %1"_qs.arg(fetcher.Http.Request.URL)
                              : u"share link: "_qs + fetcher.LastError();
        return checked;
    }
    const QList<ItemSource> sources =
        settings.sources.isEmpty() ? BuiltInItemSources(settings.endpoint) : settings.sources;
    checked.checks = CheckItemSources(fetcher, sources, checked.itemId, settings.standing,
                                      [&cancel] { return cancel->load(); });
    return checked;
}

} // namespace

int RunCheckSources(const QString& input, const JobSettings& settings, CliConsole& console, bool quiet,
                    InterruptWatcher* interrupts) {
    const QString address = FirstAddress(input);
    if (address.isEmpty()) {
        console.ErrLine(u"usage error: \"%1\": no http(s) address in the argument"_qs.arg(input));
        return exit_status::Usage;
    }
    if (!quiet)
        console.ErrLine(u"checking the item sources for %1"_qs.arg(address));

    const auto cancel = std::make_shared<std::atomic<bool>>(false);
    Checked checked;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        checked = Check(address, settings, cancel);
        // Runs on the worker itself, once Check has returned and its fetcher is destroyed.
        ReleaseThreadState();
    }));
    QEventLoop loop;
    int interruptedBy = 0;
    // Connected before the start, so the end of a quick worker is queued for the loop and not
    // missed.
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit);
    if (interrupts)
        QObject::connect(interrupts, &InterruptWatcher::Interrupted, &loop, [&](int signalNumber) {
            // With `loop` as context this runs on the calling thread, so the plain int needs no
            // lock. The loop goes on until the worker, seeing the flag, ends.
            interruptedBy = signalNumber;
            cancel->store(true);
        });
    thread->start();
    loop.exec();
    // The worker writes to locals by reference, so it must have ended before they are read or
    // destroyed.
    thread->wait();

    if (!checked.failure.isEmpty()) {
        console.ErrLine(u"failed: %1: %2"_qs.arg(address, checked.failure));
        return interruptedBy != 0 ? exit_status::SignalBase + interruptedBy : exit_status::Failed;
    }
    qsizetype width = 0;
    for (const SourceCheck& check : checked.checks)
        width = std::max(width, check.name.size());
    bool held = false;
    for (const SourceCheck& check : checked.checks) {
        held = held || check.holdsItem;
        const QString row = u"%1  %2  (%3 s)\n"_qs.arg(check.name.leftJustified(width), check.answer)
                                .arg(static_cast<double>(check.elapsedMs) / 1000.0, 0, 'f', 2);
        // The newline is taken off before escaping, which would otherwise treat it as a control,
        // and put back after.
        console.Out(EscapeControl(row.chopped(1)).toUtf8() + '\n');
    }
    // Rows gathered before the interrupt are still printed, but the signal outranks a source that
    // holds the item: signal 2 gives 130.
    if (interruptedBy != 0)
        return exit_status::SignalBase + interruptedBy;
    if (!held)
        console.ErrLine(u"no item source holds item %1"_qs.arg(checked.itemId));
    return held ? exit_status::Done : exit_status::Failed;
}

} // namespace mirelo

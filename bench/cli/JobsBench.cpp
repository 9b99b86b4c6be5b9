/*
 * Starts a simulated service inside this process, registers the videos with it and runs the
 * command-line program as a child process against its endpoint. Each round launches the child once
 * per job count, with the same links and a new output folder, and files the elapsed seconds under
 * that side's index. The medians of the two lists give the printed ratio. The delaying page
 * override has to be in place before the first child starts, or early runs would be timed without
 * the pause.
 */
#include "support/SimulatedService.h"
#include "support/VideoBytes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

// mirelo-cli over twelve 8 MiB videos from the simulated service, whose item-info API takes 150 ms to
// answer: wall time with -j 4 against -j 1, alternating, median of RUNS each (target: at most 0.35 x).
// Usage: bench_jobs [RUNS] [MIRELO_CLI]   (default: 5 runs, the mirelo-cli of this build)
using namespace mirelo::test;

namespace {

// The report's heading spells out 12 and 8 MiB as text, so changing either constant means changing
// that line too.
constexpr int Videos = 12;
constexpr qsizetype EachVideoBytes = 8 * 1024 * 1024;
constexpr int AnswerDelayMs = 150;

// Takes its own copy, so sorting leaves the caller's run order alone. An even count averages the
// middle pair: 4, 1, 3, 2 gives (2 + 3) / 2 = 2.5. The list must not be empty.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Text that is no number converts to 0 and is raised to 1, so Median gets at least one value
    // per side.
    const int runs = args.size() > 1 ? std::max(1, args[1].toInt()) : 5;
    const QString program = args.size() > 2 ? args[2] : QStringLiteral(MIRELO_CLI_BINARY);
    SimulatedService service;
    QStringList links;
    for (int i = 0; i < Videos; ++i)
        links.append(service.AddItem(
            {"70000000000000000" + QByteArray::number(10 + i), MakeVideo(EachVideoBytes, i)}));
    // The service's own answers, each after a pause.
    service.OverridePages([&service](const ReceivedRequest& request) -> std::optional<Answer> {
        if (TargetPath(request.target) != "/web/api/v2/aweme/iteminfo/")
            return std::nullopt;
        // The ready-made answer is unpacked to the bytes of its first step, so that they can be
        // sent as a step after the pause.
        return Answer()
            .Pause(AnswerDelayMs)
            .Send(Answer::WithBody(200, service.ItemInfoJson(QueryValue(request.target, "item_ids")),
                                   {"Content-Type: application/json"})
                      .Steps()
                      .front()
                      .bytes);
    });

    std::vector<double> seconds[2];
    const int jobs[2] = {1, 4};
    for (int run = 0; run < runs; ++run) {
        for (int side = 0; side < 2; ++side) {
            // Deleted at the end of each pass, so no run finds the videos of an earlier one.
            QTemporaryDir out;
            QProcess cli;
            cli.setProgram(program);
            cli.setArguments(QStringList{u"--api-endpoint"_qs, service.Endpoint(), u"--ca-file"_qs,
                                         service.CaFile(), u"--no-cache-dir"_qs, u"-o"_qs, out.path(),
                                         u"-j"_qs, QString::number(jobs[side])} +
                             links);
            // Started before the process is, so both sides include the program's start-up.
            QElapsedTimer clock;
            clock.start();
            cli.start();
            // The limit is ten minutes. One failed run ends the benchmark, since its time would
            // distort the median.
            if (!cli.waitForFinished(600000) || cli.exitCode() != 0) {
                std::fprintf(stderr, "bench_jobs: -j %d failed: %s\n", jobs[side],
                             cli.readAllStandardError().constData());
                return 1;
            }
            seconds[side].push_back(static_cast<double>(clock.elapsed()) / 1000.0);
        }
        std::fprintf(stderr, "bench_jobs: run %d of %d done\n", run + 1, runs);
    }
    const double one = Median(seconds[0]);
    const double four = Median(seconds[1]);
    std::printf("12 videos of 8 MiB, item-info answers after %d ms, median of %d runs\n", AnswerDelayMs,
                runs);
    std::printf("  -j 1  %.3f s\n  -j 4  %.3f s\n", one, four);
    std::printf("  ratio -j 4 / -j 1  %.3f   (target <= 0.35: %s)\n", four / one,
                four / one <= 0.35 ? "ok" : "OVER TARGET");
    // Missing the target changes only the printed verdict; exit code 1 is kept for a run that
    // failed.
    return 0;
}

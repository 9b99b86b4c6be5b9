/*
 * Opens the three standard streams as Qt devices, hands them to RunCli with the terminal flag and
 * an interrupt watcher, and makes its result the process's exit status.
 */
#include "cli/RunCli.h"
#include "job/InterruptWatcher.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>
#include <cstdlib>
#if defined(Q_OS_WIN)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

bool StderrIsTerminal() {
#if defined(Q_OS_WIN)
    return _isatty(_fileno(stderr)) != 0;
#else
    return ::isatty(STDERR_FILENO) == 1;
#endif
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"mirelo-cli"_qs);
    QCoreApplication::setApplicationVersion(QStringLiteral(MIRELO_VERSION));

    QFile in;
    QFile out;
    QFile err;
    // RunCli dereferences the output and error devices, so nothing runs until all three are open.
    // Unbuffered writes leave nothing waiting inside QFile.
    if (!in.open(stdin, QIODevice::ReadOnly) ||
        !out.open(stdout, QIODevice::WriteOnly | QIODevice::Unbuffered) ||
        !err.open(stderr, QIODevice::WriteOnly | QIODevice::Unbuffered))
        return 1;

    mirelo::InterruptWatcher interrupts;
    mirelo::CliEnvironment environment;
    environment.in = &in;
    environment.out = &out;
    environment.err = &err;
    environment.errIsTerminal = StderrIsTerminal();
    environment.interrupts = &interrupts;

    const mirelo::CliResult result = mirelo::RunCli(app.arguments().mid(1), environment);
    if (result.jobsStillRunning) {
        // A transfer that ignored its cancel flag: end now rather than destroy what it still uses.
        out.close();
        err.close();
        // _Exit skips static destructors and atexit handlers, which a running job could otherwise
        // collide with.
        std::_Exit(result.exitStatus);
    }
    return result.exitStatus;
}

/*
 * Starts the Qt core application, wraps the standard streams, and hands both with an interrupt
 * watcher to RunServer, whose result decides the exit status and how the process ends.
 */
#include "job/InterruptWatcher.h"
#include "server/RunServer.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"mirelo-server"_qs);
    QCoreApplication::setApplicationVersion(QStringLiteral(MIRELO_VERSION));

    QFile out;
    QFile err;
    if (!out.open(stdout, QIODevice::WriteOnly | QIODevice::Unbuffered) ||
        !err.open(stderr, QIODevice::WriteOnly | QIODevice::Unbuffered))
        return 1;

    // Declared before the environment that points to it, and alive until main returns.
    mirelo::InterruptWatcher interrupts;
    mirelo::ServerEnvironment environment;
    environment.out = &out;
    environment.err = &err;
    environment.interrupts = &interrupts;

    // mid(1) drops the program name, which the argument parser does not expect.
    const mirelo::ServerResult result = mirelo::RunServer(app.arguments().mid(1), environment);
    if (result.jobsStillRunning) {
        // A transfer that ignored its cancel flag: end now rather than destroy what it still uses.
        out.close();
        err.close();
        // _Exit runs no destructors and no atexit handlers.
        std::_Exit(result.exitStatus);
    }
    return result.exitStatus;
}

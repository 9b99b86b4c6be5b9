#pragma once

#include "job/ConfigFile.h"

#include <QStringList>
#include <functional>

class QIODevice;

namespace mirelo {

class InterruptWatcher;

// Exit statuses of mirelo-server.
namespace server_exit {
inline constexpr int Stopped = 0;      // stopped by SIGINT or SIGTERM (or --help, --version, --new-token)
inline constexpr int CannotListen = 1; // the address could not be listened on
inline constexpr int Usage = 2;        // a bad command line, or a setup that cannot work
} // namespace server_exit

// What mirelo-server runs with: its streams, where a stop comes from, the environment's variables.
struct ServerEnvironment {
    QIODevice* out = nullptr;
    QIODevice* err = nullptr;
    InterruptWatcher* interrupts = nullptr; // none: the server runs until the event loop quits
    EnvironmentVariable variable = [](const QString& name) {
        return qEnvironmentVariable(name.toLocal8Bit().constData());
    };
};

struct ServerResult {
    int exitStatus = server_exit::Stopped;
    // A job that did not end in time after the stop; the caller should end the process without running
    // static destructors under it.
    bool jobsStillRunning = false;
};

// Where the records of the jobs are kept: ${XDG_STATE_HOME:-~/.local/state}/mirelo/jobs.json; empty when
// the environment names no home.
QString ServerRecordsPath(const EnvironmentVariable& variable);

// The whole program after the event loop's object exists: reads the arguments (without the program name),
// checks them, serves until a stop signal, then stops the jobs so that they resume on the next start.
ServerResult RunServer(const QStringList& arguments, const ServerEnvironment& environment);

} // namespace mirelo

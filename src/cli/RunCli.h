#pragma once

#include "cli/CliHost.h"

#include <QStringList>
#include <functional>

class QIODevice;

namespace mirelo {

class InterruptWatcher;

// What mirelo-cli runs with: its streams, how files are opened, where interrupts come from.
struct CliEnvironment {
    QIODevice* in = nullptr; // for "-a -"; none: reads as empty
    QIODevice* out = nullptr;
    QIODevice* err = nullptr;
    bool errIsTerminal = false;
    FileOpener opener = OpenWithDesktop;
    InterruptWatcher* interrupts = nullptr; // none: interrupts keep their default action
    // The environment's variables (TERM, NO_COLOR, the proxy variables); tests give their own.
    std::function<QString(const QString& name)> variable = [](const QString& name) {
        return qEnvironmentVariable(name.toLocal8Bit().constData());
    };
};

struct CliResult {
    int exitStatus = 0;
    // A job that did not end in time after an interrupt; the caller should end the process without
    // running static destructors under it.
    bool jobsStillRunning = false;
};

// The whole program after the event loop's object exists: reads the arguments (without the program
// name), checks them, runs each link and reports.
CliResult RunCli(const QStringList& arguments, const CliEnvironment& environment);

} // namespace mirelo

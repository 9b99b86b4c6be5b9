#pragma once

#include "cli/RunCli.h"

#include <QBuffer>
#include <QString>
#include <QStringList>

// The whole program inside the test's process, its streams caught in memory: for command lines that end
// before any job starts, and for output meant for a terminal, which a pipe to a child process is not.
namespace mirelo::test {

struct InProcessRun {
    int status = -1;
    QString out;
    QString err;
};

// A file to open is taken and never handed to the desktop.
inline InProcessRun RunInProcess(const QStringList& arguments, bool errIsTerminal = false) {
    QBuffer out;
    QBuffer err;
    out.open(QIODevice::WriteOnly);
    err.open(QIODevice::WriteOnly);
    CliEnvironment environment;
    environment.out = &out;
    environment.err = &err;
    environment.errIsTerminal = errIsTerminal;
    environment.opener = [](const QString&) { return true; };
    const CliResult result = RunCli(arguments, environment);
    return {result.exitStatus, QString::fromUtf8(out.data()), QString::fromUtf8(err.data())};
}

} // namespace mirelo::test

#pragma once

#include "cli/RunCli.h"

#include <QBuffer>
#include <QHash>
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

// A file to open is taken and never handed to the desktop. `variables` is the whole environment the
// program sees: an ordinary terminal and no proxy, unless a test says otherwise.
inline InProcessRun RunInProcess(const QStringList& arguments, bool errIsTerminal = false,
                                 QHash<QString, QString> variables = {{u"TERM"_qs, u"xterm-256color"_qs}}) {
    QBuffer out;
    QBuffer err;
    out.open(QIODevice::WriteOnly);
    err.open(QIODevice::WriteOnly);
    CliEnvironment environment;
    environment.out = &out;
    environment.err = &err;
    environment.errIsTerminal = errIsTerminal;
    environment.opener = [](const QString&, QString*) { return true; };
    environment.variable = [variables = std::move(variables)](const QString& name) {
        return variables.value(name);
    };
    const CliResult result = RunCli(arguments, environment);
    return {result.exitStatus, QString::fromUtf8(out.data()), QString::fromUtf8(err.data())};
}

} // namespace mirelo::test

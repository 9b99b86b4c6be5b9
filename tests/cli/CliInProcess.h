#pragma once

#include "cli/RunCli.h"

#include <QBuffer>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// The whole program inside the test's process, its streams caught in memory: for command lines that end
// before any job starts, and for output meant for a terminal, which a pipe to a child process is not.
namespace mirelo::test {

struct InProcessRun {
    int status = -1;
    QString out;
    QString err;
};

// A file to open is taken and never handed to the desktop. `variables` is the whole environment the
// program sees: an ordinary terminal and no proxy, unless a test says otherwise. The config file is looked
// for in a folder of the run's own, never the user's, unless the test names XDG_CONFIG_HOME itself.
inline InProcessRun RunInProcess(const QStringList& arguments, bool errIsTerminal = false,
                                 QHash<QString, QString> variables = {{u"TERM"_qs, u"xterm-256color"_qs}}) {
    QTemporaryDir configHome;
    if (!variables.contains(u"XDG_CONFIG_HOME"_qs))
        variables.insert(u"XDG_CONFIG_HOME"_qs, configHome.path());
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

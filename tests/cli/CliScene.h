#pragma once

#include "support/SimulatedService.h"
#include "support/VideoBytes.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// mirelo-cli as a user runs it: the built program in a process of its own, against the simulated
// service, so exit statuses, streams and signals are the real ones.
namespace mirelo::test {

inline const QByteArray FirstId = "6843223155354668813";
inline const QByteArray MiddleId = "6843223155354668814";
inline const QByteArray LastId = "6843223155354668815";

struct ProcessRun {
    int exitCode = -1;
    bool crashed = false;
    QByteArray out;
    QByteArray err;

    QList<QJsonObject> JsonLines() const {
        QList<QJsonObject> objects;
        for (const QByteArray& line : out.split('\n')) {
            if (line.isEmpty())
                continue;
            QJsonParseError error{};
            const QJsonDocument document = QJsonDocument::fromJson(line, &error);
            EXPECT_EQ(error.error, QJsonParseError::NoError) << "not JSON: " << line.toStdString();
            objects.append(document.object());
        }
        return objects;
    }
};

// The simulated service, a download folder and the way to run the program against both.
struct CliScene {
    CliScene() {
        QDir().mkpath(videos);
        // The program reads the proxy variables as curl does; a machine's own proxy must not stand between
        // it and the loopback service. Tests that want a proxy set one.
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                 "ALL_PROXY", "no_proxy", "NO_PROXY"})
            environment.remove(QString::fromLatin1(name));
        // The standing of the item sources goes into the test's own cache, never the user's.
        environment.insert(u"XDG_CACHE_HOME"_qs, temp.path() + u"/cache"_qs);
        // Nor may the user's config file: its options would change every run. Tests that want one write
        // it here.
        environment.insert(u"XDG_CONFIG_HOME"_qs, ConfigHome());
    }

    // Where the runs keep the standing of the item sources.
    QString SourceCache() const { return temp.path() + u"/cache/mirelo/sources"_qs; }
    // Where the program looks for its config file: ConfigHome() + "/mirelo/config".
    QString ConfigHome() const { return temp.path() + u"/config"_qs; }

    QStringList Args(const QStringList& more) const {
        return QStringList{u"--api-endpoint"_qs, service.Endpoint(), u"--ca-file"_qs,
                           service.CaFile(),     u"-o"_qs,           videos} +
               more;
    }
    QString FileOf(const QByteArray& id) const {
        return videos + u'/' + QString::fromLatin1(id) + u".mp4"_qs;
    }
    QStringList Files() const {
        return QDir(videos).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }

    void Start(QProcess& process, const QStringList& arguments) const {
        process.setProgram(QStringLiteral(MIRELO_CLI_BINARY));
        process.setArguments(arguments);
        process.setProcessEnvironment(environment);
        process.start();
    }

    // `input` goes to the program's standard input, which is then closed.
    ProcessRun Run(const QStringList& arguments, const QByteArray& input = {}) const {
        QProcess process;
        Start(process, arguments);
        process.write(input);
        process.closeWriteChannel();
        ProcessRun run;
        // The service answers on threads of its own, so blocking here holds nothing up.
        if (!process.waitForFinished(120000)) {
            process.kill();
            process.waitForFinished();
            ADD_FAILURE() << "mirelo-cli did not end";
        }
        run.exitCode = process.exitCode();
        run.crashed = process.exitStatus() != QProcess::NormalExit;
        run.out = process.readAllStandardOutput();
        run.err = process.readAllStandardError();
        return run;
    }

    SimulatedService service;
    QTemporaryDir temp;
    QString videos = temp.path() + u"/videos"_qs;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
};

} // namespace mirelo::test

#pragma once

#include "FakeBoard.h"
#include "HttpClient.h"
#include "save/OutputFolder.h"
#include "server/HttpServer.h"

#include <QDir>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>

// A real HttpServer on 127.0.0.1 and a port the system picks, in front of a FakeBoard, serving a
// temporary folder; its log lines are kept for the test.
namespace mirelo::test {

inline constexpr char TestToken[] = "3f9c2a7be41d0c56";

class TestServer {
public:
    explicit TestServer(const std::function<void(HttpSettings&)>& adjust = {}) {
        HttpSettings settings(m_board);
        settings.port = 0;
        settings.folder = OutputFolder::Open(m_dir.path());
        settings.log = [this](const QString& line) {
            std::lock_guard lock(m_mutex);
            m_lines.append(line);
        };
        if (adjust)
            adjust(settings);
        m_tls = !settings.tlsCertificate.isEmpty();
        m_server = std::make_unique<HttpServer>(settings);
        m_started = m_server->Start(&m_startError);
        EXPECT_TRUE(m_started) << m_startError.toStdString();
    }

    FakeBoard& Board() { return m_board; }
    HttpServer& Server() { return *m_server; }
    quint16 Port() const { return m_server->Port(); }
    // The folder the server serves, and a path in it.
    QString Path(const QString& relative) const { return QDir(m_dir.path()).filePath(relative); }
    QByteArray Authority() const { return "127.0.0.1:" + QByteArray::number(Port()); }
    QByteArray Url(const QByteArray& target) const {
        return (m_tls ? "https://" : "http://") + Authority() + target;
    }
    QStringList LogLines() const {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

    // A request to `target` on this server.
    HttpRequest Request(const QByteArray& method, const QByteArray& target) const {
        HttpRequest request;
        request.method = method;
        request.url = Url(target);
        return request;
    }
    HttpReply Get(const QByteArray& target, const QList<QByteArray>& headers = {}) const {
        HttpRequest request = Request("GET", target);
        request.headers = headers;
        return Fetch(request);
    }
    HttpReply PostJson(const QByteArray& target, const QByteArray& body,
                       QList<QByteArray> headers = {}) const {
        HttpRequest request = Request("POST", target);
        headers.append("Content-Type: application/json");
        request.headers = headers;
        request.body = body;
        return Fetch(request);
    }

private:
    FakeBoard m_board;
    QTemporaryDir m_dir;
    mutable std::mutex m_mutex;
    QStringList m_lines;
    bool m_tls = false;
    std::unique_ptr<HttpServer> m_server;
    bool m_started = false;
    QString m_startError;
};

inline void WithToken(HttpSettings& settings) {
    settings.token = QByteArray(TestToken);
}

} // namespace mirelo::test

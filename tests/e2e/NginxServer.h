#pragma once

#include "support/TestCertificates.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace mirelo::test {

// A real nginx serving a folder over TLS on a free loopback port, with a generated configuration and
// a certificate of the test CA, to show the job interoperates with a server we did not write.
class NginxServer {
public:
    static constexpr const char* Program = "/usr/sbin/nginx";
    static bool Available();

    // Serves files under Root() at https://127.0.0.1:Port(); Started() tells whether it came up.
    explicit NginxServer(const CertifiedKey& certificate);
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    bool Started() const { return m_started; }
    QString Error() const { return m_error; }
    QString Root() const { return m_dir.path() + u"/root"_qs; }
    int Port() const { return m_port; }
    QString Base() const { return u"https://127.0.0.1:%1"_qs.arg(m_port); }

    // The access log, one line per finished request: "METHOD URI STATUS BODY_BYTES_SENT USER_AGENT".
    QStringList AccessLog() const;

private:
    bool Start();
    bool WriteFiles(const CertifiedKey& certificate);

    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
    bool m_started = false;
    QString m_error;
};

} // namespace mirelo::test

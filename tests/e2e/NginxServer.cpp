/*
 * Runs nginx as a child process out of a temporary folder. The constructor writes the certificate
 * and key, then tries to start the server, each time on a newly found port with a new
 * configuration, and polls until the port accepts connections. Success is kept in m_started and
 * the last failure's text in m_error, so callers look at Started() before using the port. The
 * destructor ends the process before the folder is removed.
 */
#include "e2e/NginxServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>
#include <arpa/inet.h>
#include <memory>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <sys/socket.h>
#include <unistd.h>

namespace mirelo::test {

namespace {

constexpr int StartAttempts = 3; // another program may take the free port before nginx binds it
// Counts for each attempt: three that neither serve nor exit take about 30 s.
constexpr std::chrono::seconds StartTimeout{10};

// Owns the descriptor for one scope; fd is -1 when socket() failed, which the callers check.
struct Socket {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    ~Socket() {
        if (fd >= 0)
            ::close(fd);
    }
};

sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Gives 0 on failure. The port is free only until the probe closes on return, after which another
// program can take it; that is why Start is tried repeatedly.
int FreePort() {
    Socket probe;
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    if (probe.fd < 0 || bind(probe.fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        getsockname(probe.fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

// Connects and hangs up without a TLS handshake or a request, so probing adds no line to the
// access log.
bool Accepts(int port) {
    Socket probe;
    sockaddr_in address = Loopback(port);
    return probe.fd >= 0 && connect(probe.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

QByteArray KeyPem(EVP_PKEY* key) {
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    // Without a cipher the key is written unencrypted, so nginx can load it without asking for a
    // passphrase.
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return {};
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    // data points into the BIO's own memory; the bytes are copied before the BIO is freed.
    return QByteArray(data, size);
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

bool NginxServer::Available() {
    return QFile::exists(QString::fromLatin1(Program));
}

NginxServer::NginxServer(const CertifiedKey& certificate) {
    if (!m_dir.isValid() || !WriteFiles(certificate)) {
        m_error = u"cannot prepare nginx's folder"_qs;
        return;
    }
    for (int attempt = 0; attempt < StartAttempts && !m_started; ++attempt)
        m_started = Start();
}

NginxServer::~NginxServer() {
    if (m_process.state() != QProcess::NotRunning) {
        // SIGKILL follows only when nginx has not ended within 5 s. The last wait reaps the
        // process before the members are destroyed.
        m_process.terminate(); // SIGTERM: nginx's fast shutdown
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool NginxServer::WriteFiles(const CertifiedKey& certificate) {
    const QString dir = m_dir.path();
    return QDir().mkpath(Root()) && QDir().mkpath(dir + u"/temp"_qs) &&
           WriteFile(dir + u"/server.pem"_qs, TestCertificates::Pem(certificate.certificate.get())) &&
           WriteFile(dir + u"/server.key"_qs, KeyPem(certificate.key.get()));
}

bool NginxServer::Start() {
    m_port = FreePort();
    const QString dir = m_dir.path();
    // Running as root, nginx would hand its workers to "nobody", who cannot read a private temp folder.
    const QString user = geteuid() == 0 ? u"user root;\n"_qs : QString();
    // The user agent comes last and in quotes because it contains spaces; readers that split a
    // line at spaces can rely only on the first four fields.
    const QString config = user + uR"(worker_processes 1;
pid %1/nginx.pid;
error_log %1/error.log;
events { worker_connections 64; }
http {
    log_format plain '$request_method $uri $status $body_bytes_sent "$http_user_agent"';
    access_log %1/access.log plain;
    client_body_temp_path %1/temp/body;
    proxy_temp_path %1/temp/proxy;
    fastcgi_temp_path %1/temp/fastcgi;
    uwsgi_temp_path %1/temp/uwsgi;
    scgi_temp_path %1/temp/scgi;
    types { video/mp4 mp4; }
    default_type application/octet-stream;
    server {
        listen 127.0.0.1:%2 ssl;
        ssl_certificate %1/server.pem;
        ssl_certificate_key %1/server.key;
        root %1/root;
    }
}
)"_qs.arg(dir)
                                      .arg(m_port);
    if (!WriteFile(dir + u"/nginx.conf"_qs, config.toUtf8())) {
        m_error = u"cannot write nginx.conf"_qs;
        return false;
    }
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // With "daemon off" the child stays nginx's master process; otherwise it would fork and exit,
    // and m_process could neither watch nor stop the server.
    m_process.start(QString::fromLatin1(Program), {u"-p"_qs, dir, u"-e"_qs, dir + u"/error.log"_qs, u"-c"_qs,
                                                   dir + u"/nginx.conf"_qs, u"-g"_qs, u"daemon off;"_qs});
    if (!m_process.waitForStarted(5000)) {
        m_error = m_process.errorString();
        return false;
    }
    const QDeadlineTimer deadline(StartTimeout);
    while (!deadline.hasExpired()) {
        // nginx exits by itself when it cannot bind or rejects its configuration, so there is no
        // need to sit out the timeout.
        if (m_process.state() == QProcess::NotRunning)
            break;
        if (Accepts(m_port))
            return true;
        QThread::msleep(20);
    }
    m_process.kill();
    // The process must be gone before the next attempt, as QProcess refuses to start while one is
    // running.
    m_process.waitForFinished(5000);
    QFile log(dir + u"/error.log"_qs);
    m_error = QString::fromUtf8(m_process.readAll()) +
              (log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString());
    return false;
}

QStringList NginxServer::AccessLog() const {
    QFile log(m_dir.path() + u"/access.log"_qs);
    // No log yet reads the same as no requests yet, so callers can poll.
    if (!log.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace mirelo::test

/*
 * Creates a token file and reads one back, working on an open descriptor so that the checks and
 * the data concern the same file even if the path is renamed meanwhile. NewTokenFile writes random
 * hexadecimal digits and a line end; ReadTokenFile checks type, mode and size before it reads,
 * then trims the line end and checks the characters. Both report through Fail and return no value
 * on failure, and FileDescriptor holds the descriptor from just after the open.
 */
#include "server/TokenFile.h"

#include "server/FileDescriptor.h"
#include "server/SessionStore.h"
#include "text/ErrorOut.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirelo {

namespace {

QString SystemReason(int why) {
    return QString::fromLocal8Bit(std::strerror(why));
}

// write() may take fewer bytes than it is given, so this goes on from where the last call stopped.
// An interrupted call is repeated; any other error, or a call that takes nothing, ends it with
// false.
bool WriteAll(int fd, const QByteArray& bytes) {
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t step =
            ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (step < 0 && errno == EINTR)
            continue;
        if (step <= 0)
            return false;
        written += step;
    }
    return true;
}

} // namespace

std::optional<QByteArray> NewTokenFile(const QString& path, QString* error) {
    const QByteArray random = RandomBytes(32);
    if (random.isEmpty()) {
        Fail(error, u"cannot make a token: the system gives no random bytes"_qs);
        return std::nullopt;
    }
    const QByteArray token = random.toHex();
    const QByteArray name = QFile::encodeName(path);
    // O_CREAT with O_EXCL checks for an existing name and creates the file in one step, so nothing
    // can appear at the path in between.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int why = errno;
        Fail(error, why == EEXIST ? u"%1 exists already; a token file is never replaced, remove it first or "
                                    u"name another"_qs.arg(path)
                                  : u"cannot create %1: %2"_qs.arg(path, SystemReason(why)));
        return std::nullopt;
    }
    FileDescriptor file(fd);
    // The mode given to open() passes through the umask, which can only take bits away; set it anyway so
    // that the file is 0600 whatever the umask is.
    if (::fchmod(file.Get(), 0600) != 0 || !WriteAll(file.Get(), token + '\n') || ::fsync(file.Get()) != 0 ||
        !file.Close()) {
        // errno is saved before unlink, which could overwrite it; the chain above stops at its
        // first failing step. The unlink keeps a half-written file from blocking the next attempt
        // with EEXIST.
        const int why = errno;
        ::unlink(name.constData());
        Fail(error, u"cannot write %1: %2"_qs.arg(path, SystemReason(why)));
        return std::nullopt;
    }
    return token;
}

std::optional<QByteArray> ReadTokenFile(const QString& path, QString* error) {
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; the S_ISREG check then
    // refuses it.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int why = errno;
        Fail(error, why == ELOOP ? u"%1 is a link; give the token file itself"_qs.arg(path)
                                 : u"cannot open %1: %2"_qs.arg(path, SystemReason(why)));
        return std::nullopt;
    }
    FileDescriptor file(fd);
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        Fail(error, u"%1 is not a regular file"_qs.arg(path));
        return std::nullopt;
    }
    // Mode 0640 leaves 040 under this mask and is refused; 0600 and 0400 leave 0 and pass.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        Fail(error, u"%1 can be used by its group or by others (mode %2), so its token is no secret; "
                    u"make it the owner's alone: chmod 600 %1"_qs.arg(path)
                        .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0')));
        return std::nullopt;
    }
    if (info.st_size > MaxTokenFileBytes) {
        Fail(error, u"%1 holds %2 bytes, more than a token file's %3"_qs.arg(path)
                        .arg(info.st_size)
                        .arg(MaxTokenFileBytes));
        return std::nullopt;
    }
    // One byte more than the limit, so a file that grew after fstat shows itself by filling the
    // extra byte.
    QByteArray bytes(MaxTokenFileBytes + 1, '\0');
    qsizetype size = 0;
    while (size < bytes.size()) {
        const ssize_t step =
            ::read(file.Get(), bytes.data() + size, static_cast<size_t>(bytes.size() - size));
        if (step < 0 && errno == EINTR)
            continue;
        if (step < 0) {
            Fail(error, u"cannot read %1: %2"_qs.arg(path, SystemReason(errno)));
            return std::nullopt;
        }
        if (step == 0)
            break;
        size += step;
    }
    if (size > MaxTokenFileBytes) {
        Fail(error, u"%1 holds more than a token file's %2 bytes"_qs.arg(path).arg(MaxTokenFileBytes));
        return std::nullopt;
    }
    bytes.truncate(size);
    // At most one line end goes: "abc\r\n" becomes "abc", while "abc\n\n" keeps a line feed and is
    // refused by the loop below.
    if (bytes.endsWith('\n'))
        bytes.chop(1);
    if (bytes.endsWith('\r'))
        bytes.chop(1);
    if (bytes.isEmpty()) {
        Fail(error, u"%1 holds no token; write one with mirelo-server --new-token FILE"_qs.arg(path));
        return std::nullopt;
    }
    for (const char c : bytes) {
        // Where char is signed, bytes from 0x80 up would be negative and the refusal would rest on
        // the wrong comparison; as unsigned, just 0x21 to 0x7e pass.
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7f) {
            Fail(error, u"%1 holds more than one line or a token with spaces or control characters; a token "
                        u"is one line of visible ASCII"_qs.arg(path));
            return std::nullopt;
        }
    }
    return bytes;
}

} // namespace mirelo

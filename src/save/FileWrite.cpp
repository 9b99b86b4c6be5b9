/*
 * Repeats ::write and ::pread, which may move fewer bytes than asked, until the size is reached, a
 * call fails or no more bytes move.
 */
#include "save/FileWrite.h"

#include <cerrno>
#include <unistd.h>

namespace mirelo {

WriteOutcome WriteFully(int fd, const char* data, qint64 size, const WriteFunction& write) {
    WriteOutcome outcome;
    while (outcome.written < size) {
        const char* from = data + outcome.written;
        const qint64 left = size - outcome.written;
        const qint64 done = write ? write(fd, from, left) : ::write(fd, from, static_cast<size_t>(left));
        if (done < 0 && errno == EINTR)
            continue;
        // Zero ends the loop as well, since retrying a write that takes nothing could spin
        // forever.
        if (done <= 0) {
            outcome.error = done < 0 ? errno : 0;
            return outcome;
        }
        outcome.written += done;
    }
    return outcome;
}

qint64 ReadFullyAt(int fd, char* data, qint64 size, qint64 offset) {
    qint64 done = 0;
    while (done < size) {
        const ssize_t got = ::pread(fd, data + done, static_cast<size_t>(size - done), offset + done);
        if (got < 0 && errno == EINTR)
            continue;
        // At end of file the count so far is returned: 10 bytes asked at offset 95 of 100 give 5.
        if (got <= 0)
            return got < 0 ? -1 : done;
        done += got;
    }
    return done;
}

} // namespace mirelo

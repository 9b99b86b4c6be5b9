#pragma once

#include <QtGlobal>
#include <functional>

namespace mirelo {

// How bytes reach a file: ::write unless a test puts a full disk in its place.
using WriteFunction = std::function<qint64(int fd, const char* data, qint64 size)>;

// What WriteFully got done: every byte, or `written` of them and why it stopped.
struct WriteOutcome {
    qint64 written = 0;
    int error = 0; // errno of the write that failed; 0 when a write took nothing and gave no reason
};

// Writes all `size` bytes through `write` (::write when empty), going on after short writes and EINTR.
WriteOutcome WriteFully(int fd, const char* data, qint64 size, const WriteFunction& write = {});

// Reads up to `size` bytes at `offset`, going on after short reads and EINTR: the bytes read (fewer only at
// the end of the file), or -1 when a read failed.
qint64 ReadFullyAt(int fd, char* data, qint64 size, qint64 offset);

} // namespace mirelo

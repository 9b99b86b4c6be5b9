#pragma once

namespace mirelo {

// Makes libcurl (and with it OpenSSL) ready for this process. The first call does the work; every
// later call, from any thread, returns at once. False when libcurl could not be made ready; a later
// call does not try again, as libcurl's global state must not be set up twice.
bool EnsureCurlGlobal();

// Frees what the TLS library keeps for the calling thread (its random generators, its error queue).
// It would go when the thread ends, but a process may end first: a worker thread calls this as its
// last step, so nothing of it is left for the exit to find.
void ReleaseThreadState();

} // namespace mirelo

#pragma once

namespace mirelo {

// Makes libcurl (and with it OpenSSL) ready for this process. The first call does the work; every
// later call, from any thread, returns at once. False when libcurl could not be made ready; a later
// call does not try again, as libcurl's global state must not be set up twice.
bool EnsureCurlGlobal();

} // namespace mirelo

#pragma once

#include <QStringList>

// The versions of the network libraries this process runs with, for --version: what was loaded, which may
// be newer than what the program was built against.
namespace mirelo {

// "libcurl 7.88.1", "OpenSSL 3.0.11", one a line.
QStringList NetworkLibraryVersions();

} // namespace mirelo

/*
 * Asks the libcurl in use first and looks for library files on disk second. TlsAvailable stops at
 * the first check that fails, so the missing text names either the backend or the files. Where the
 * list of files is empty, libcurl's answer decides alone.
 */
#include "net/TlsSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <curl/curl.h>

namespace mirelo {

namespace {

// The OpenSSL 3 pair that Windows builds deploy next to the executable (windeployqt and vcpkg names).
QStringList TlsFilesBesideExecutable() {
#ifdef Q_OS_WIN
    return {u"libssl-3-x64.dll"_qs, u"libcrypto-3-x64.dll"_qs};
#else
    return {}; // elsewhere libcurl and OpenSSL come from the system
#endif
}

bool CurlHasTls(QString* missingWhat) {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    // The feature bit alone is not enough: libcurl must also name its TLS backend in a non-empty
    // version string.
    if (info != nullptr && (info->features & CURL_VERSION_SSL) != 0 && info->ssl_version != nullptr &&
        info->ssl_version[0] != '\0') {
        return true;
    }
    if (missingWhat != nullptr) {
        *missingWhat = u"libcurl without a TLS backend"_qs;
    }
    return false;
}

} // namespace

bool TlsFilesPresent(const QString& folder, const QStringList& files, QString* missingWhat) {
    QStringList missing;
    const QDir dir(folder);
    for (const QString& name : files) {
        if (!QFileInfo(dir.filePath(name)).isFile()) {
            missing.append(name);
        }
    }
    // Set on success too: joining an empty list clears whatever the caller's string held before.
    if (missingWhat != nullptr) {
        *missingWhat = missing.join(u", "_qs);
    }
    return missing.isEmpty();
}

bool TlsAvailable(QString* missingWhat) {
    if (!CurlHasTls(missingWhat)) {
        return false;
    }
    const QStringList files = TlsFilesBesideExecutable();
    if (files.isEmpty()) {
        if (missingWhat != nullptr) {
            missingWhat->clear();
        }
        return true;
    }
    return TlsFilesPresent(QCoreApplication::applicationDirPath(), files, missingWhat);
}

} // namespace mirelo

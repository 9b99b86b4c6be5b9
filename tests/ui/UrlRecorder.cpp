/*
 * Routes the given URL schemes to this object until its destructor hands them back.
 */
#include "UrlRecorder.h"

#include <QDesktopServices>

namespace mirelo::test {

UrlRecorder::UrlRecorder(QStringList schemes) : m_schemes(std::move(schemes)) {
    for (const QString& scheme : m_schemes) {
        // The slot is found by name at run time, so renaming open would still compile but catch
        // nothing.
        QDesktopServices::setUrlHandler(scheme, this, "open");
    }
}

UrlRecorder::~UrlRecorder() {
    for (const QString& scheme : m_schemes) {
        QDesktopServices::unsetUrlHandler(scheme);
    }
}

void UrlRecorder::open(const QUrl& url) {
    opened.append(url);
}

} // namespace mirelo::test

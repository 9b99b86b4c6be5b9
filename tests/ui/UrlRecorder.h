#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

namespace mirelo::test {

// Catches what the program hands to the desktop (web pages, saved files) for as long as it lives.
class UrlRecorder : public QObject {
    Q_OBJECT

public:
    explicit UrlRecorder(QStringList schemes = {u"http"_qs, u"https"_qs, u"file"_qs});
    ~UrlRecorder() override;
    UrlRecorder(const UrlRecorder&) = delete;
    UrlRecorder& operator=(const UrlRecorder&) = delete;

    QList<QUrl> opened;

public slots:
    void open(const QUrl& url);

private:
    QStringList m_schemes;
};

} // namespace mirelo::test

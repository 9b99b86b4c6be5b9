#include "net/TMyQQ.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

// Downloads one address into memory the way the download job does, and says how many bytes came.
// Usage: bench_fetch URL [--ca-file PEM]
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QString url;
    mirelo::FetcherOptions options;
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == u"--ca-file"_qs && i + 1 < args.size())
            options.caFile = args[++i];
        else
            url = args[i];
    }
    if (url.isEmpty()) {
        std::fprintf(stderr, "usage: bench_fetch URL [--ca-file PEM]\n");
        return 2;
    }
    mirelo::TMyQQ fetcher(nullptr, options);
    QByteArray data;
    if (!fetcher.SSLGetM(url, data)) {
        std::fprintf(stderr, "bench_fetch: %s\n", qPrintable(fetcher.LastError()));
        return 1;
    }
    std::printf("%lld\n", static_cast<long long>(data.size()));
    return 0;
}

#pragma once

#include "net/TMyQQ.h"
#include "support/CollectingTarget.h"

#include <QByteArray>
#include <QString>

// The fetcher's three ways of asking for an address, for the tables that run each row through all of them.
namespace mirelo::test {

enum class Operation { Text, Memory, Stream };

inline const char* NameOf(Operation operation) {
    switch (operation) {
    case Operation::Text:
        return "SSLGetS";
    case Operation::Memory:
        return "SSLGetM";
    case Operation::Stream:
        return "SSLGetF";
    }
    return "";
}

// What one call gave, whatever the operation.
struct CallResult {
    bool ok = false;
    QByteArray body;
};

inline CallResult Call(TMyQQ& fetcher, Operation operation, const QString& url) {
    CallResult result;
    switch (operation) {
    case Operation::Text: {
        const QString answer = fetcher.SSLGetS(url);
        result.ok = fetcher.LastError().isEmpty();
        result.body = answer.toLatin1();
        break;
    }
    case Operation::Memory:
        result.ok = fetcher.SSLGetM(url, result.body);
        break;
    case Operation::Stream: {
        CollectingTarget target;
        result.ok = fetcher.SSLGetF(url, target);
        result.body = target.bytes;
        break;
    }
    }
    return result;
}

} // namespace mirelo::test

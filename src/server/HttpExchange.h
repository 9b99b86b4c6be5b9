#pragma once

#include <QByteArray>
#include <chrono>

namespace mirelo {

// What the server keeps of one request while it comes in and is answered.
struct HttpExchange {
    QByteArray target; // the request line's, for the log (the library gives it without the query)
    QByteArray method; // empty until the headers were read
    QByteArray path;   // nothing decoded
    QByteArray query;  // its pairs as the library split them, nothing decoded but '+', joined by '&'
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    bool headersChecked = false;
    QByteArray body;
    int status = 0; // as answered; 0 before
};

} // namespace mirelo

#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <mutex>

namespace mirelo {

// The token the server was started with and the session cookies traded for it. The page cannot send a
// header from EventSource, <video> or a link, so it shows the token once and carries a cookie after.
// Safe to use from several threads at once.
class SessionStore {
public:
    // `maxSessions` (at least 1) cookies are valid at once; a new one beyond that ends the oldest.
    SessionStore(QByteArray token, int maxSessions);

    // Whether `candidate` is the token. Both are hashed before they are compared in constant time, so
    // neither the bytes nor the length of the token can be learnt from how long a refusal takes.
    bool TokenMatches(QByteArrayView candidate) const;
    // A new session: 32 random bytes as 64 lowercase hexadecimal digits, the cookie's value. Empty when the
    // system gives no randomness.
    QByteArray Open();
    // Whether `cookie` is the value of a session still open.
    bool Holds(QByteArrayView cookie) const;

private:
    QByteArray m_tokenDigest;
    int m_maxSessions;
    mutable std::mutex m_mutex;
    QList<QByteArray> m_sessions; // digests of the cookies, oldest first
};

// SHA-256 of `bytes`; a digest is what secrets are kept and compared as.
QByteArray SecretDigest(QByteArrayView bytes);
// Whether a and b hold the same bytes, taking as long whatever they hold (when of one length).
bool SameBytes(QByteArrayView a, QByteArrayView b);
// `count` bytes from the system's random source; empty when it gives none.
QByteArray RandomBytes(int count);

} // namespace mirelo

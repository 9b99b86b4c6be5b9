/*
 * Hashes a token and session cookies with SHA-256 and tells whether a value shown later matches
 * one of them. Open hands the caller a random cookie and keeps just its digest; Holds hashes what
 * it is shown and looks for that digest. The session list is guarded by m_mutex, while the token's
 * digest is set in the constructor and read without the lock.
 */
#include "server/SessionStore.h"

#include <algorithm>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace mirelo {

QByteArray SecretDigest(QByteArrayView bytes) {
    QByteArray digest(EVP_MAX_MD_SIZE, '\0');
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), static_cast<size_t>(bytes.size()),
                   reinterpret_cast<unsigned char*>(digest.data()), &size, EVP_sha256(), nullptr) != 1)
        return {};
    // The buffer starts at EVP_MAX_MD_SIZE; SHA-256 sets size to 32, and the rest is cut off.
    digest.truncate(static_cast<qsizetype>(size));
    return digest;
}

// The sizes are compared first because CRYPTO_memcmp reads a.size() bytes from both sides.
bool SameBytes(QByteArrayView a, QByteArrayView b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), static_cast<size_t>(a.size())) == 0;
}

QByteArray RandomBytes(int count) {
    QByteArray bytes(count, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), count) != 1)
        return {};
    return bytes;
}

SessionStore::SessionStore(QByteArray token, int maxSessions)
    : m_tokenDigest(SecretDigest(token)), m_maxSessions(std::max(1, maxSessions)) {}

bool SessionStore::TokenMatches(QByteArrayView candidate) const {
    const QByteArray digest = SecretDigest(candidate);
    return !m_tokenDigest.isEmpty() && SameBytes(digest, m_tokenDigest);
}

QByteArray SessionStore::Open() {
    const QByteArray random = RandomBytes(32);
    if (random.isEmpty())
        return {};
    const QByteArray cookie = random.toHex();
    std::lock_guard lock(m_mutex);
    m_sessions.append(SecretDigest(cookie));
    // With a limit of 2, a third cookie pushes out the first, since append keeps the oldest in
    // front.
    while (m_sessions.size() > m_maxSessions)
        m_sessions.removeFirst();
    return cookie;
}

bool SessionStore::Holds(QByteArrayView cookie) const {
    if (cookie.isEmpty())
        return false;
    // The cookies are kept as digests and the one shown is hashed first: comparing digests tells nothing
    // of the secret's bytes, however long each comparison takes.
    const QByteArray digest = SecretDigest(cookie);
    std::lock_guard lock(m_mutex);
    bool held = false;
    // SameBytes stands left of || so that it still runs after a match; swapped, the time taken
    // would depend on which session matched.
    for (const QByteArray& session : m_sessions)
        held = SameBytes(session, digest) || held;
    return held;
}

} // namespace mirelo

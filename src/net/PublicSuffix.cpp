#include "net/PublicSuffix.h"

#include <libpsl.h>
#include <memory>

namespace mirelo {

namespace {

struct PslFree {
    void operator()(psl_ctx_t* context) const { psl_free(context); }
};

// The list is loaded once per process and only read afterwards; libpsl allows concurrent lookups.
class SuffixList {
public:
    SuffixList() : m_loaded(psl_latest(nullptr)) {}

    const psl_ctx_t* Context() const {
        // psl_builtin() is libpsl's static copy, never freed; it stands in when no file could be read.
        return m_loaded ? m_loaded.get() : psl_builtin();
    }

private:
    std::unique_ptr<psl_ctx_t, PslFree> m_loaded;
};

} // namespace

bool IsPublicSuffix(const QString& domain) {
    static const SuffixList list;
    const psl_ctx_t* context = list.Context();
    // Without any list, at least a bare top-level domain ("org") must never become a cookie domain.
    if (!context)
        return !domain.contains(u'.');
    return psl_is_public_suffix2(context, domain.toUtf8().constData(), PSL_TYPE_ANY) != 0;
}

} // namespace mirelo

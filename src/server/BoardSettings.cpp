/*
 * Gives a fixed list of bare host names, without scheme or path.
 */
#include "server/BoardSettings.h"

namespace mirelo {

QStringList ServiceShareHosts() {
    return {u"v.douyin.com"_qs, u"www.douyin.com"_qs, u"www.iesdouyin.com"_qs, u"iesdouyin.com"_qs,
            u"m.douyin.com"_qs};
}

} // namespace mirelo

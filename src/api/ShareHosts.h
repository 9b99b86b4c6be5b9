#pragma once

#include <QStringList>

namespace mirelo {

// The hosts the service's share links are on: what a front end that others reach fetches first. Where
// those links lead is the service's to say.
inline const QStringList& ShareHosts() {
    static const QStringList hosts{u"v.douyin.com"_qs, u"www.douyin.com"_qs, u"www.iesdouyin.com"_qs,
                                   u"iesdouyin.com"_qs, u"m.douyin.com"_qs};
    return hosts;
}

} // namespace mirelo

#pragma once

#include <QString>

namespace mirelo::test {

// A share link, and a share text as the phone app copies it: the address between Chinese sentences and
// codes.
inline const QString ShareLink = u"https://v.douyin.com/iRNBho6u/"_qs;
inline const QString ShareText =
    u"7.43 复制打开抖音，看看【小明的作品】今天的晚霞 # 日落 "_qs + ShareLink + u" 09/08 xXa:/ Q@K.wF"_qs;

} // namespace mirelo::test

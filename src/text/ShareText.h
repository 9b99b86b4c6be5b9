#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace mirelo {

// The first http(s) address in a share text as the phone app copies it ("…看看【作品】
// https://v.douyin.com/x/ 复制此链接…"), or the empty text when there is none. The address ends at white
// space or at the first character that cannot stand in an address unescaped: a CJK character, full-width
// punctuation, a quote, an angle bracket. Sentence punctuation right after it ("…/x/." or "(…/x/)") is not
// part of it.
QString FirstAddress(QStringView text);

// Every http(s) address in the text by the same rule, in order, each once: the first is FirstAddress's.
// An address within another ("…?next=https://…") is part of that one.
QStringList AddressesIn(QStringView text);

} // namespace mirelo

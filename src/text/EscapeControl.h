#pragma once

#include <QString>
#include <QStringView>

// Texts that reach a terminal from the network (ids, addresses, reasons, paths) must not steer it: an
// escape sequence could rewrite the screen, a line break could forge a line of output.
namespace mirelo {

// Whether a code point is escaped before it reaches a terminal: the C0 and C1 controls and DEL, the line
// and paragraph separators (which some terminals and log viewers break lines at) and the hidden format
// characters of IsHiddenFormat (bidi controls, zero-width spaces, tags and the like, which make text read
// differently from what it is). Asked of code points: a tag character comes as a surrogate pair.
bool IsEscapedControl(char32_t c);

// `text` with every code point that IsEscapedControl names written as an escape: "\n", "\r", "\t" for the
// usual three, "\xHH" for the other controls up to U+00FF, "\uHHHH" above and "\UHHHHHHHH" past U+FFFF.
// Everything else, "\" and unpaired surrogates included, stays as it is, so escaping twice changes nothing
// more and a path keeps its separators.
QString EscapeControl(QStringView text);

} // namespace mirelo

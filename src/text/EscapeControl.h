#pragma once

#include <QString>
#include <QStringView>

// Texts that reach a terminal from the network (ids, addresses, reasons, paths) must not steer it: an
// escape sequence could rewrite the screen, a line break could forge a line of output.
namespace mirelo {

// Whether a code unit is escaped before it reaches a terminal: the C0 and C1 controls and DEL, the line and
// paragraph separators (which some terminals and log viewers break lines at) and the bidirectional format
// characters (which make text read differently from what it is).
bool IsEscapedControl(char16_t unit);

// `text` with every code unit that IsEscapedControl names written as an escape: "\n", "\r", "\t" for the
// usual three, "\xHH" for the other controls up to U+00FF and "\uHHHH" above. Everything else, "\" included,
// stays as it is, so escaping twice changes nothing more and a path keeps its separators.
QString EscapeControl(QStringView text);

} // namespace mirelo

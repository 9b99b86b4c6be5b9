#include "text/EscapeControl.h"

namespace mirelo {

bool IsEscapedControl(char16_t unit) {
    if (unit < 0x20 || (unit >= 0x7f && unit <= 0x9f)) // C0, DEL, C1 (U+009B is a one-unit CSI)
        return true;
    switch (unit) {
    case 0x061c: // Arabic letter mark
    case 0x200e: // left-to-right mark
    case 0x200f: // right-to-left mark
    case 0x2028: // line separator
    case 0x2029: // paragraph separator
        return true;
    default:
        // The bidirectional embeddings, overrides (U+202A..U+202E) and isolates (U+2066..U+2069).
        return (unit >= 0x202a && unit <= 0x202e) || (unit >= 0x2066 && unit <= 0x2069);
    }
}

QString EscapeControl(QStringView text) {
    qsizetype first = 0;
    while (first < text.size() && !IsEscapedControl(text[first].unicode()))
        ++first;
    if (first == text.size())
        return text.toString();

    QString escaped;
    escaped.reserve(text.size() + 8);
    escaped.append(text.first(first));
    for (qsizetype i = first; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (!IsEscapedControl(unit)) {
            escaped.append(QChar(unit));
            continue;
        }
        switch (unit) {
        case u'\n':
            escaped.append(u"\\n");
            break;
        case u'\r':
            escaped.append(u"\\r");
            break;
        case u'\t':
            escaped.append(u"\\t");
            break;
        default:
            if (unit <= 0xff)
                escaped.append(u"\\x%1"_qs.arg(unsigned{unit}, 2, 16, QChar(u'0')));
            else
                escaped.append(u"\\u%1"_qs.arg(unsigned{unit}, 4, 16, QChar(u'0')));
        }
    }
    return escaped;
}

} // namespace mirelo

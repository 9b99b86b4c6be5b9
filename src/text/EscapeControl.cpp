#include "text/EscapeControl.h"

#include "text/TextRules.h"

namespace mirelo {

namespace {

// The code point that starts at `at`, and how many units it takes: a surrogate pair is one code point,
// an unpaired surrogate stands for itself.
char32_t CodePointAt(QStringView text, qsizetype at, qsizetype* units) {
    const QChar first = text[at];
    if (first.isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate()) {
        *units = 2;
        return QChar::surrogateToUcs4(first, text[at + 1]);
    }
    *units = 1;
    return first.unicode();
}

} // namespace

bool IsEscapedControl(char32_t c) {
    if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) // C0, DEL, C1 (U+009B is a one-unit CSI)
        return true;
    if (c == 0x2028 || c == 0x2029) // line and paragraph separators
        return true;
    return IsHiddenFormat(c);
}

QString EscapeControl(QStringView text) {
    qsizetype first = 0;
    qsizetype units = 1;
    while (first < text.size() && !IsEscapedControl(CodePointAt(text, first, &units)))
        first += units;
    if (first == text.size())
        return text.toString();

    QString escaped;
    escaped.reserve(text.size() + 8);
    escaped.append(text.first(first));
    for (qsizetype i = first; i < text.size(); i += units) {
        const char32_t c = CodePointAt(text, i, &units);
        if (!IsEscapedControl(c)) {
            escaped.append(text.sliced(i, units));
            continue;
        }
        switch (c) {
        case U'\n':
            escaped.append(u"\\n");
            break;
        case U'\r':
            escaped.append(u"\\r");
            break;
        case U'\t':
            escaped.append(u"\\t");
            break;
        default:
            if (c <= 0xff)
                escaped.append(u"\\x%1"_qs.arg(unsigned{c}, 2, 16, QChar(u'0')));
            else if (c <= 0xffff)
                escaped.append(u"\\u%1"_qs.arg(unsigned{c}, 4, 16, QChar(u'0')));
            else
                escaped.append(u"\\U%1"_qs.arg(unsigned{c}, 8, 16, QChar(u'0')));
        }
    }
    return escaped;
}

} // namespace mirelo

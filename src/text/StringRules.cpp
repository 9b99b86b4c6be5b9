/*
 * Cuts, replaces and trims text by its position in UTF-16 code units; the functions share no
 * state. ReplaceStr seeks its matches in upper-cased copies but takes the text between them from
 * the original, which works because UpperCaseUnits keeps the length. MyCopyStr shortens its
 * argument, so repeated calls walk through a text from one pair of keys to the next.
 */
#include "text/StringRules.h"

namespace mirelo {

namespace {

// Position of the first occurrence, or -1; an empty key or an empty text never matches.
qsizetype FindExact(QStringView text, QStringView key) {
    if (key.isEmpty() || text.isEmpty())
        return -1;
    return text.indexOf(key, 0, Qt::CaseSensitive);
}

char16_t UpperUnit(char16_t unit) {
    if (unit < 0x80)
        return (unit >= u'a' && unit <= u'z') ? char16_t(unit - (u'a' - u'A')) : unit;
    const char32_t upper = QChar::toUpper(char32_t(unit));
    // A code unit must stay one code unit; a mapping that leaves the BMP is not length-keeping.
    return upper <= 0xFFFF ? char16_t(upper) : unit;
}

} // namespace

QString MyCopyStr(QString& Str, const QString& Key1, const QString& Key2) {
    const qsizetype p1 = FindExact(Str, Key1);
    if (p1 < 0)
        return {};
    // Cut before Key2 is sought, so Key2 can match only behind Key1. With Str "a=1;b=2;" and the
    // keys "a=" and ";", Str becomes "1;b=2;" here, the result is "1" and "b=2;" stays.
    Str.remove(0, p1 + Key1.size());
    const qsizetype p2 = FindExact(Str, Key2);
    if (p2 < 0)
        return {};
    QString result = Str.left(p2);
    Str.remove(0, p2 + Key2.size());
    return result;
}

QString UpperCaseUnits(const QString& Str) {
    QString upper(Str.size(), Qt::Uninitialized);
    const char16_t* in = reinterpret_cast<const char16_t*>(Str.constData());
    char16_t* out = reinterpret_cast<char16_t*>(upper.data());
    for (qsizetype i = 0; i < Str.size(); ++i)
        out[i] = UpperUnit(in[i]);
    return upper;
}

QString ReplaceStr(const QString& Str, const QString& A, const QString& B) {
    if (Str.isEmpty() || A.isEmpty())
        return Str;
    const QString search = UpperCaseUnits(Str);
    const QString key = UpperCaseUnits(A);
    qsizetype at = search.indexOf(key, 0, Qt::CaseSensitive);
    if (at < 0)
        return Str;
    QString result;
    // A guess at four matches: with 2 units in A and 5 in B, 12 more than Str has. Further matches
    // only make the string grow again.
    result.reserve(Str.size() + (B.size() > A.size() ? 4 * (B.size() - A.size()) : 0));
    qsizetype rest = 0;
    while (at >= 0) {
        result.append(QStringView(Str).sliced(rest, at - rest));
        result.append(B);
        // Going on behind the match keeps matches apart: "aa" is found once in "aaa", and the last
        // "a" is copied.
        rest = at + A.size();
        at = search.indexOf(key, rest, Qt::CaseSensitive);
    }
    result.append(QStringView(Str).sliced(rest));
    return result;
}

QString TrimControl(const QString& Str) {
    qsizetype begin = 0;
    qsizetype end = Str.size();
    while (begin < end && Str.at(begin).unicode() <= 0x20)
        ++begin;
    while (end > begin && Str.at(end - 1).unicode() <= 0x20)
        --end;
    if (begin == 0 && end == Str.size())
        return Str;
    return Str.sliced(begin, end - begin);
}

} // namespace mirelo

// Text rules on arbitrary UTF-16: no crash, and the properties the job relies on.
#include "text/StringRules.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace mirelo;

namespace {

// Splits the input into three UTF-16 texts at 0xFFFF separators.
void SplitThree(const uint8_t* data, size_t size, QString out[3]) {
    int field = 0;
    // Units are read in the machine's byte order, and an odd last byte is dropped. After two
    // separators a further 0xFFFF is ordinary text, so the index stays within the three outputs.
    for (size_t i = 0; i + 1 < size; i += 2) {
        char16_t unit;
        // Copied because the input may not be aligned for a char16_t.
        std::memcpy(&unit, data + i, 2);
        if (unit == 0xFFFF && field < 2) {
            ++field;
            continue;
        }
        out[field].append(QChar(unit));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QString parts[3];
    SplitThree(data, size, parts);
    const QString& str = parts[0];
    const QString& a = parts[1];
    const QString& b = parts[2];

    QString consumed = str;
    const QString between = MyCopyStr(consumed, a, b);
    if (consumed.size() > str.size() || between.size() > str.size())
        std::abort();
    // What remains must be a tail of the input: text may be cut from the front but not altered.
    if (!str.endsWith(consumed))
        std::abort();

    const QString replaced = ReplaceStr(str, a, b);
    if (UpperCaseUnits(str).indexOf(UpperCaseUnits(a)) < 0 && replaced != str)
        std::abort();
    // An empty text is found at index 0, so the check above doesn't cover it.
    if (a.isEmpty() && replaced != str)
        std::abort();

    const QString trimmed = TrimControl(str);
    // Trimming twice must equal trimming once.
    if (TrimControl(trimmed) != trimmed)
        std::abort();
    // The emptiness test comes first because front() and back() need a character.
    if (!trimmed.isEmpty() && (trimmed.front().unicode() <= 0x20 || trimmed.back().unicode() <= 0x20))
        std::abort();
    return 0;
}

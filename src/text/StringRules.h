#pragma once

#include <QString>

// Text rules the download job depends on. Lengths and positions count UTF-16 code units and every
// comparison is code unit by code unit: no normalisation, surrogate pairs are two units.
namespace mirelo {

// Returns the text between the first Key1 and the next Key2 and consumes Str up to the end of that Key2.
// Str is untouched when Key1 is absent; when Key2 is absent Str keeps what followed Key1.
QString MyCopyStr(QString& Str, const QString& Key1, const QString& Key2);

// Every occurrence of A replaced by B, letter case ignored, left to right, never overlapping; the inserted
// B is not searched again and the text between occurrences keeps its own letters.
QString ReplaceStr(const QString& Str, const QString& A, const QString& B);

// Str without the code units U+0000..U+0020 at either end; other white space (U+00A0, U+3000) stays.
QString TrimControl(const QString& Str);

// Upper-cases each code unit on its own, so positions in the copy are positions in the original
// (QString::toUpper would turn "ß" into "SS" and shift every position after it).
QString UpperCaseUnits(const QString& Str);

} // namespace mirelo

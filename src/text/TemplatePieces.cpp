/*
 * Splits a template in one pass: characters gather in a literal until a closed pair of braces
 * flushes it and adds a field.
 */
#include "text/TemplatePieces.h"

#include <utility>

namespace mirelo {

QList<TemplatePiece> TemplatePieces(QStringView text) {
    QList<TemplatePiece> pieces;
    QString literal;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype close = text[i] == u'{' ? text.indexOf(u'}', i) : -1;
        if (close < 0) {
            literal += text[i];
            continue;
        }
        if (!literal.isEmpty())
            pieces.append({std::exchange(literal, {}), false});
        pieces.append({text.sliced(i + 1, close - i - 1).toString(), true});
        // Leaves i on the "}", which the loop's own step then passes.
        i = close;
    }
    if (!literal.isEmpty())
        pieces.append({literal, false});
    return pieces;
}

} // namespace mirelo

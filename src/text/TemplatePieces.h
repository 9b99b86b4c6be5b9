#pragma once

#include <QList>
#include <QString>
#include <QStringView>

namespace mirelo {

// One piece of a template such as --name's or --print's: text as it stands, or the name of a {field}.
struct TemplatePiece {
    QString text; // the text, or the field's name without its braces
    bool field = false;
};

// "{id}_{desc}" gives the field id, the text "_" and the field desc. A "{" with no "}" after it is text;
// what stands between a "{" and the next "}" is a field's name, whatever it is (the caller knows which
// names there are). Text between fields comes as one piece.
QList<TemplatePiece> TemplatePieces(QStringView text);

} // namespace mirelo

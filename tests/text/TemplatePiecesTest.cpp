/*
 * Splits file name templates with TemplatePieces and compares the pieces in a readable written
 * form. Written turns the list back into one string that shows which pieces are fields and which
 * are plain text, so a row can state the whole expected split, with its order and kinds, in a
 * single comparison.
 */
#include "text/TemplatePieces.h"

#include "support/QtPrinting.h"
#include "support/RowName.h"

#include <gtest/gtest.h>

using namespace mirelo;

namespace {

// The pieces written as "text" and "{field}", so that a row reads as the template it came from.
QString Written(const QList<TemplatePiece>& pieces) {
    // The quotes make blanks at the edge of a text piece visible: "a {id} b" comes out as "a ",
    // {id} and " b".
    QStringList out;
    for (const TemplatePiece& piece : pieces)
        out.append(piece.field ? u'{' + piece.text + u'}' : u'"' + piece.text + u'"');
    return out.join(u' ');
}

struct PiecesRow {
    const char* name;
    QString text;
    QString pieces; // as Written gives them
};

// A field runs from an open brace to the first close brace behind it, whatever lies between:
// "{a{b}c}" is the field "a{b" followed by the text "c}". Braces without a partner are ordinary
// text. An empty template gives no pieces, not one empty piece.
const PiecesRow PiecesRows[] = {
    {.name = "fields and the text between", .text = u"{author}_{id}"_qs, .pieces = u"{author} \"_\" {id}"_qs},
    {.name = "text around a field", .text = u"a {id} b"_qs, .pieces = u"\"a \" {id} \" b\""_qs},
    {.name = "no field", .text = u"plain"_qs, .pieces = u"\"plain\""_qs},
    {.name = "an open brace without a close is text", .text = u"{id"_qs, .pieces = u"\"{id\""_qs},
    {.name = "a close brace alone is text", .text = u"id}"_qs, .pieces = u"\"id}\""_qs},
    {.name = "the first close ends the name", .text = u"{a{b}c}"_qs, .pieces = u"{a{b} \"c}\""_qs},
    {.name = "an empty name is a field", .text = u"x{}y"_qs, .pieces = u"\"x\" {} \"y\""_qs},
    {.name = "fields side by side", .text = u"{id}{n}"_qs, .pieces = u"{id} {n}"_qs},
    {.name = "nothing", .text = QString(), .pieces = QString()},
};

class TemplatePiecesTest : public testing::TestWithParam<PiecesRow> {};

TEST_P(TemplatePiecesTest, SplitsIntoTextAndFields) {
    EXPECT_EQ(Written(TemplatePieces(GetParam().text)), GetParam().pieces);
}

INSTANTIATE_TEST_SUITE_P(Rows, TemplatePiecesTest, testing::ValuesIn(PiecesRows), mirelo::test::RowName{});

} // namespace

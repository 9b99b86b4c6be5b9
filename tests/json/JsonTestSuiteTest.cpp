#include "support/JsonTestText.h"
#include "support/TestFiles.h"

#include "json/JsonDocument.h"
#include <QDir>
#include <QSet>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>

using namespace mirelo;

namespace {

const QString SuiteDir = QStringLiteral(MIRELO_TESTDATA "/json/test_parsing");

QStringList SuiteFiles(const QString& prefix) {
    const QStringList files = QDir(SuiteDir).entryList({prefix + u"*.json"_qs}, QDir::Files, QDir::Name);
    EXPECT_FALSE(files.isEmpty()) << "no " << prefix.toStdString() << " files in " << SuiteDir.toStdString();
    return files;
}

QString FromStd(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// Compares our value with nlohmann-json's reading of the same standard JSON, through the reads the job uses
// and the view that walks the tree. Where both agree on standard JSON, they agree on every y_ file.
void ExpectSameValue(const JsonValue& ours, const nlohmann::json& theirs, const std::string& where) {
    SCOPED_TRACE(where);
    switch (theirs.type()) {
    case nlohmann::json::value_t::null:
        EXPECT_EQ(ours.Kind(), JsonKind::Null);
        EXPECT_EQ(ours.ToText(), u"null");
        break;
    case nlohmann::json::value_t::boolean:
        EXPECT_EQ(ours.Kind(), JsonKind::Boolean);
        EXPECT_EQ(ours.ToInt(), theirs.get<bool>() ? 1 : 0);
        break;
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
        EXPECT_EQ(ours.Kind(), JsonKind::Integer);
        EXPECT_EQ(ours.ToInt(), theirs.get<std::int64_t>());
        EXPECT_EQ(ours.ToText(), FromStd(theirs.dump()));
        break;
    case nlohmann::json::value_t::number_float:
        EXPECT_EQ(ours.Kind(), JsonKind::Fraction);
        // Our text keeps the spelling; read back as a number it must be the same double.
        EXPECT_EQ(nlohmann::json::parse(ours.ToText().toStdString()).get<double>(), theirs.get<double>());
        break;
    case nlohmann::json::value_t::string:
        EXPECT_EQ(ours.Kind(), JsonKind::String);
        EXPECT_EQ(ours.ToText(), FromStd(theirs.get<std::string>()));
        break;
    case nlohmann::json::value_t::array:
        ASSERT_EQ(ours.Kind(), JsonKind::Array);
        ASSERT_EQ(ours.Count(), static_cast<qsizetype>(theirs.size()));
        for (size_t i = 0; i < theirs.size(); ++i) {
            const auto element = ours.Element(static_cast<qsizetype>(i));
            ASSERT_TRUE(element.has_value());
            ExpectSameValue(*element, theirs[i], where + "[" + std::to_string(i) + "]");
        }
        break;
    case nlohmann::json::value_t::object:
        ASSERT_EQ(ours.Kind(), JsonKind::Object);
        ASSERT_EQ(ours.Count(), static_cast<qsizetype>(theirs.size()));
        for (const auto& [key, value] : theirs.items()) {
            const auto member = ours.Member(FromStd(key));
            ASSERT_TRUE(member.has_value()) << key;
            ExpectSameValue(*member, value, where + "." + key);
        }
        break;
    default:
        ADD_FAILURE() << "unexpected kind";
    }
}

// Every accepted file of the suite reads back what it holds, as the standard defines it.
TEST(JsonTestSuite, AcceptedFilesReadBack) {
    for (const QString& name : SuiteFiles(u"y_"_qs)) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray bytes = test::ReadBytes(SuiteDir + u'/' + name);
        const JsonDocument document = JsonDocument::Parse(test::DecodeAnswer(bytes));
        ASSERT_TRUE(document.IsValid());
        const nlohmann::json reference =
            nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size());
        ExpectSameValue(document.Root(), reference, "top");
        // The writer's JSON text must say the same, and top-level members must be reachable by path.
        EXPECT_EQ(nlohmann::json::parse(document.Root().ToJson().toStdString()), reference);
        if (reference.is_object()) {
            for (const auto& [key, value] : reference.items()) {
                if (value.is_string()) {
                    EXPECT_EQ(document.ReadText(FromStd(key)), FromStd(value.get<std::string>())) << key;
                }
            }
        }
    }
}

// The rejected and the undecided files that still fail under the reader's relaxations, and why. Every other
// file of the suite must parse. A file moving between the two means a parse rule changed.
const QSet<QString> SuiteFilesThatFail = {
    // the text ends inside an array, an object or a string
    u"n_array_incomplete.json"_qs,
    u"n_array_incomplete_invalid_value.json"_qs,
    u"n_array_newlines_unclosed.json"_qs,
    u"n_array_unclosed.json"_qs,
    u"n_array_unclosed_trailing_comma.json"_qs,
    u"n_array_unclosed_with_new_lines.json"_qs,
    u"n_array_unclosed_with_object_inside.json"_qs,
    u"n_object_missing_value.json"_qs,
    u"n_object_unterminated-value.json"_qs,
    u"n_string_single_doublequote.json"_qs,
    u"n_string_start_escape_unclosed.json"_qs,
    u"n_string_incomplete_escape.json"_qs,
    u"n_string_escaped_backslash_bad.json"_qs,
    u"n_structure_array_with_unclosed_string.json"_qs,
    u"n_structure_lone-open-bracket.json"_qs,
    u"n_structure_object_unclosed_no_value.json"_qs,
    u"n_structure_open_array_apostrophe.json"_qs,
    u"n_structure_open_array_comma.json"_qs,
    u"n_structure_open_array_object.json"_qs,
    u"n_structure_open_array_open_object.json"_qs,
    u"n_structure_open_array_open_string.json"_qs,
    u"n_structure_open_array_string.json"_qs,
    u"n_structure_open_object.json"_qs,
    u"n_structure_open_object_comma.json"_qs,
    u"n_structure_open_object_open_array.json"_qs,
    u"n_structure_open_object_open_string.json"_qs,
    u"n_structure_open_object_string_with_apostrophes.json"_qs,
    u"n_structure_open_open.json"_qs,
    u"n_structure_unclosed_array.json"_qs,
    u"n_structure_unclosed_array_partial_null.json"_qs,
    u"n_structure_unclosed_array_unfinished_false.json"_qs,
    u"n_structure_unclosed_array_unfinished_true.json"_qs,
    u"n_structure_unclosed_object.json"_qs,
    // an unquoted key that no ":" ends
    u"n_object_emoji.json"_qs,
    u"n_object_garbage_at_end.json"_qs,
    u"n_object_several_trailing_commas.json"_qs,
    u"n_object_with_single_string.json"_qs,
    u"n_structure_comma_instead_of_closing_brace.json"_qs,
    // a key not followed by ":"
    u"n_object_comma_instead_of_colon.json"_qs,
    u"n_object_missing_colon.json"_qs,
    u"n_object_missing_semicolon.json"_qs,
    u"n_object_no-colon.json"_qs,
    // an element or member not followed by "," or its closing bracket
    u"n_array_1_true_without_comma.json"_qs,
    u"n_array_colon_instead_of_comma.json"_qs,
    u"n_array_inner_array_no_comma.json"_qs,
    u"n_array_items_separated_by_semicolon.json"_qs,
    u"n_array_spaces_vertical_tab_formfeed.json"_qs,
    u"n_number_-1.0..json"_qs,
    u"n_number_-NaN.json"_qs,
    u"n_number_0.1.2.json"_qs,
    u"n_number_1_000.json"_qs,
    u"n_number_1eE2.json"_qs,
    u"n_number_hex_1_digit.json"_qs,
    u"n_number_hex_2_digits.json"_qs,
    u"n_number_invalid+-.json"_qs,
    u"n_number_invalid-negative-real.json"_qs,
    u"n_number_invalid-utf-8-in-bigger-int.json"_qs,
    u"n_number_invalid-utf-8-in-exponent.json"_qs,
    u"n_number_invalid-utf-8-in-int.json"_qs,
    u"n_number_minus_infinity.json"_qs,
    u"n_number_minus_sign_with_trailing_garbage.json"_qs,
    u"n_number_minus_space_1.json"_qs,
    u"n_number_neg_with_garbage_at_end.json"_qs,
    u"n_number_real_garbage_after_e.json"_qs,
    u"n_number_real_with_invalid_utf8_after_e.json"_qs,
    u"n_number_with_alpha.json"_qs,
    u"n_number_with_alpha_char.json"_qs,
    u"n_structure_open_object_close_array.json"_qs,
    // a "/" that starts no comment
    u"n_number_expression.json"_qs,
    // "\u" without its four hexadecimal digits
    u"n_string_1_surrogate_then_escape.json"_qs,
    u"n_string_1_surrogate_then_escape_u.json"_qs,
    u"n_string_1_surrogate_then_escape_u1.json"_qs,
    u"n_string_1_surrogate_then_escape_u1x.json"_qs,
    u"n_string_incomplete_escaped_character.json"_qs,
    u"n_string_incomplete_surrogate.json"_qs,
    u"n_string_invalid-utf-8-in-escape.json"_qs,
    u"n_string_invalid_unicode_escape.json"_qs,
    // nested deeper than 31 levels
    u"i_structure_500_nested_arrays.json"_qs,
    u"n_structure_100000_opening_arrays.json"_qs,
};

// Whatever the file, the parse answers without crashing, and an accepted file's JSON text parses again to
// the same JSON text; a failed one raises on every read.
TEST(JsonTestSuite, EveryFileParsesOrFailsAsExpected) {
    QStringList failing;
    for (const QString& name : SuiteFiles(QString())) {
        SCOPED_TRACE(name.toStdString());
        const QString text = test::DecodeAnswer(test::ReadBytes(SuiteDir + u'/' + name));
        const JsonDocument document = JsonDocument::Parse(text);
        EXPECT_EQ(document.IsValid(), !SuiteFilesThatFail.contains(name));
        if (!document.IsValid()) {
            failing.append(name);
            EXPECT_THROW(document.ReadInt(u"status_code"_qs), JsonReadError);
            continue;
        }
        const QString json = document.Root().ToJson();
        const JsonDocument again = JsonDocument::Parse(json);
        ASSERT_TRUE(again.IsValid()) << json.toStdString();
        EXPECT_EQ(again.Root().ToJson(), json);
    }
    EXPECT_EQ(failing.size(), SuiteFilesThatFail.size()) << "a listed file is missing from the suite";
}

} // namespace

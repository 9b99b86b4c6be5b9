#pragma once

#include <QString>
#include <memory>

// The relaxed parse of an item-info answer.
//
// Accepted besides standard JSON:
// - comments wherever white space may stand: "/*" to the next "*/", "//" to the next line break;
// - strings in single quotes as well as double quotes (the other quote is then a plain character);
// - unquoted object keys: every code unit from the key's first up to the next ":", nothing trimmed;
// - a "," right before the closing bracket, which adds nothing;
// - bare text values: a value beginning with none of a quote, a digit, "-", "[" or "{" runs up to the next
//   ",", "]" or "}" (inside a container) or to the end of the text (at the top level); spaces, tabs and line
//   breaks at its end are cut off. Exactly "null", "true" or "false" is that literal; anything else is a
//   string, backslashes included as they stand. So an HTML page is one string, white space alone is the
//   empty string, and "[a b, ]" is ["a b"]; an element slot left empty before a "," is the empty string;
// - text after the first complete top-level value, which is ignored (a bare text value has none);
// - numbers as "-"? digits* ("." digits*)? (("e"|"E") ("+"|"-")? digits*)?: "01" is 1 and "-" alone is
//   0. A number with ".", "e" or "E" is a fraction number, as is an integer that does not fit in 64 bits;
// - a byte order mark before the top-level value, and raw control characters inside strings.
//
// String escapes: \uXXXX gives that one code unit (two escapes make a surrogate pair); \b \t \n \f \r give
// U+0008 U+0009 U+000A U+000C U+000D; \x followed by two hexadecimal digits gives that code unit, as in
// JavaScript, and "x" otherwise; a backslash before any other code unit gives that code unit ("\/" is "/").
// White space is space, tab, line feed and carriage return.
//
// The parse fails when the text ends before the top-level value is complete (inside a string, an array, an
// object, or a comment before the value); when a key is not followed by ":"; when an element or member is
// not followed by "," or its own closing bracket; when a "/" where white space may stand starts no comment;
// when "\u" lacks its four hexadecimal digits; and when a value lies inside more than 31 nested arrays and
// objects. The nesting is counted as the parse goes, so no input can make the parse recurse deeper.
// Texts of 2^32 - 2 code units or more are refused (the tree counts in 32 bits).
namespace mirelo::json {

struct Tree;

// The tree of text, or nullptr when the text breaks the rules above.
std::shared_ptr<Tree> ParseTree(const QString& text);

} // namespace mirelo::json

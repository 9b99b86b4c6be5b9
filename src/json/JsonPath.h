#pragma once

#include <QStringView>
#include <optional>

// Paths name a value from the top of a document: a member name, then any number of steps, each "." and a
// member name or "[" n "]" with n a non-negative decimal integer ("item_list[0].video.play_addr").
// A member name is every code unit up to the next ".", "[" or the path's end, so it may be empty, and it
// matches a key code unit by code unit (letter case matters). A name step needs an object, an index step an
// array; a missing member, an index past the end or a value of the wrong kind means no value. A path that
// breaks the grammar ("a[x]", "a[1", "a[1]b") names no value either.
namespace mirelo::json {

struct Tree;

std::optional<quint32> Locate(const Tree& tree, QStringView path);

} // namespace mirelo::json

#pragma once

#include <QString>

// Compact standard JSON text of a parsed value: the text read of fraction numbers, arrays and objects.
namespace mirelo::json {

struct Tree;

QString WriteJson(const Tree& tree, quint32 index);

} // namespace mirelo::json

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/models/python_text.h"
#include "core/models/value.h"

namespace tembro {

/// The one fixed order of mapping keys in the schema stage: negative, zero or
/// positive. Keys of different kinds are ranked
///   null < numbers (booleans, integers and floats together, by numeric value,
///   NaN last) < text (by code point) < bytes < dates < timestamps < anything else,
/// and within a kind by value; timestamps without an offset come before those
/// with one, which compare by instant. Keys that compare equal keep document order.
int compare_keys(const Value& a, const Value& b);

/// The entries of a mapping sorted by key in that order (pointers into `mapping`).
std::vector<const ValueEntry*> sorted_entries(const Value& mapping);

/// Sorts keys of one mapping in that order, stable. With `keep` below the number
/// of keys, only the first `keep` are sorted and kept.
void sort_keys(std::vector<const Value*>& keys, std::size_t keep = SIZE_MAX);

/// The value under a key of any kind, keys compared by Python equality (1 == 1.0 == True).
const Value* find_key(const Value& mapping, const Value& key);

}  // namespace tembro

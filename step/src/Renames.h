// Where the new text of a renamed PMI item is written in a STEP file, and how the file says which items
// were renamed. Each family has one free-text string for it: a tolerance its name (the first segment's for
// a composite), a dimensional location its description (its name is its kind, "linear distance"), a
// dimensional size the name of the representation of its value (its own name is its kind, "diameter"), or
// without one the name of the shape aspect it alone applies to, a datum, a datum target, a datum system
// and a note (a draughting callout) their name. The file's FILE_DESCRIPTION lists the renamed items by
// their entity numbers in entries "qelhost renamed #21 #57"; the importer names those items by that
// string, exactly as written.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Records.h"

namespace qelstep::detail {

// The string parameter (or the '$' of an unset one) that holds an item's name.
struct NameSlot {
  int record = 0;  // the entity whose parameter it is
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
};

// Where the item whose semantic root is `root` has its name; nullopt when its family has no such string.
std::optional<NameSlot> FindNameSlot(const Records& records, int root);

// The items the file says were renamed, by their roots.
std::set<int> RenamedRoots(const Records& records);

// The text of the name in `slot` ("" for '$').
std::string SlotText(const Records& records, const NameSlot& slot);

// The name the file gives the item whose semantic root is `root`, when the file says Export renamed it
// (`renamed`, from RenamedRoots); nullopt otherwise.
std::optional<std::string> RenamedName(const Records& records, const std::set<int>& renamed, int root);

// FILE_DESCRIPTION with its entries kept (but the old renamed entries) and entries naming `renamed`; the
// record's span in the text and its new text. nullopt when the file has no FILE_DESCRIPTION.
struct HeaderEdit {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
  std::string text;
};
std::optional<HeaderEdit> DescribeRenamed(const Records& records, const std::set<int>& renamed);

}  // namespace qelstep::detail

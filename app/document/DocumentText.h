// Where a document's text is wrong: places as PATH:LINE:COLUMN, the refusal of a text simdjson would not
// parse, said in words, and the two places of a duplicate member.
#pragma once

#include <simdjson.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace qelapp::documentinternal {

// The line and column (in characters, from 1) of a byte offset of the text.
std::pair<std::size_t, std::size_t> LineAndColumn(std::string_view text, std::size_t offset);

// PATH:LINE:COLUMN of a byte offset of the text.
std::string Place(const std::string& path, std::string_view text, std::size_t offset);

// Throws the DocumentError that says why simdjson refused `text` with `error`, read again to say it in
// words and where; std::bad_alloc for a refusal for want of memory.
[[noreturn]] void RefuseText(const std::string& text, const std::string& path, simdjson::error_code error);

// Where the first two members named `key` stand in the object at `pointer` of `json` (byte offsets of
// their opening quotes); false when they cannot be found.
bool LocateDuplicate(std::string_view json, const std::string& pointer, std::string_view key,
                     std::size_t (&offsets)[2]);

}  // namespace qelapp::documentinternal

// What the document's reader, writer and model builder share.
#pragma once

#include <string>
#include <string_view>

namespace qelapp::documentinternal {

// `text` as a JSON string, escaped as nlohmann-json escapes it when it keeps UTF-8 as it is: \" \\ \b \f
// \n \r \t, other control characters as \u00xx.
void AppendJsonString(std::string& out, std::string_view text);

// `text` in double quotes, escaped as in JSON, for messages.
std::string Quoted(std::string_view text);

}  // namespace qelapp::documentinternal

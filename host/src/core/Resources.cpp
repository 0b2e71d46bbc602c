// Message catalogs and resource files, read from the resource path and kept once read.
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

#include "CoreInternal.h"
#include "QELMsgCatalog.h"
#include "qelhost/Host.h"
#include "qelhost/Testing.h"

namespace qelhost {
namespace {

using Texts = std::unordered_map<std::string, std::string>;

struct ResourceCache {
  // Keyed by file name ("<Name>.catalog" or "<Name>.resource"); empty optional: no such file.
  std::map<std::string, std::optional<Texts>, std::less<>> files;
};

ResourceCache& Cache() {
  static auto* cache = new ResourceCache();
  return *cache;
}

// The result points into `text`, so it must not outlive it.
std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n\f\v");
  return text.substr(first, last - first + 1);
}

// The first folder on the path that has the file supplies all its texts; files of the same name in
// later folders are not merged in.
std::optional<Texts> ReadFile(const std::string& fileName) {
  for (const std::string& folder : ResourcePath()) {
    std::string path = folder;
    path.append("/").append(fileName);
    std::ifstream in(path, std::ios::binary);
    if (!in) continue;
    Texts texts;
    std::string line;
    while (std::getline(in, line)) {
      const std::string_view content = Trim(line);
      if (content.empty() || content.front() == '#') continue;
      // Split at the first equal sign, so "a = b=c" gives the key "a" and the text "b=c".
      const auto equal = content.find('=');
      if (equal == std::string_view::npos) continue;
      const std::string_view key = Trim(content.substr(0, equal));
      if (key.empty()) continue;
      // The first line for a key stands.
      texts.emplace(std::string(key), std::string(Trim(content.substr(equal + 1))));
    }
    return texts;
  }
  return std::nullopt;
}

// Reads a file at the first request for it and answers from the cache afterwards. A missing file
// is cached too, so one created later is seen only after ReloadResources. The pointer returned
// refers into the cache and is valid until then.
const std::string* Find(std::string_view name, const char* suffix, std::string_view key) {
  if (!core::IsPlainName(name)) return nullptr;
  std::string fileName = std::string(name) + suffix;
  auto& files = Cache().files;
  auto found = files.find(fileName);
  if (found == files.end()) {
    std::optional<Texts> texts = ReadFile(fileName);
    found = files.emplace(std::move(fileName), std::move(texts)).first;
  }
  if (!found->second) return nullptr;
  const auto text = found->second->find(std::string(key));
  return text == found->second->end() ? nullptr : &text->second;
}

// "/p1".."/pN" stand for the parameters; other text, and numbers without a parameter, stay as they are.
std::string Substitute(const std::string& text, const QELUnicodeString* parameters, int count) {
  // Without parameters the text is returned as it is, with any "/p1" still in it.
  if (!parameters || count <= 0) return text;
  std::string result;
  result.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    if (text.compare(at, 2, "/p") == 0 && at + 2 < text.size() && text[at + 2] >= '0' &&
        text[at + 2] <= '9') {
      std::size_t end = at + 2;
      long number = 0;
      while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
        // Stops growing once it exceeds `count`, so a long run of digits cannot build up a huge
        // number: with 5 parameters, "/p999" stays at 9, already out of range.
        if (number <= count) number = number * 10 + (text[end] - '0');
        ++end;
      }
      if (number >= 1 && number <= count) {
        // Numbers start at 1, the array at 0: "/p2" takes parameters[1]. The inserted text goes
        // straight to the result and is not searched again, so a parameter containing "/p1"
        // appears literally.
        result += parameters[number - 1].Utf8();
        at = end;
        continue;
      }
      // All digits were read as one number, so with 3 parameters "/p12" is copied whole, not taken
      // as "/p1" followed by "2".
      result.append(text, at, end - at);
      at = end;
      continue;
    }
    result += text[at++];
  }
  return result;
}

}  // namespace

// The environment variable replaces the default folder rather than adding to it; the default is
// relative to where the host library lies.
std::vector<std::string> ResourcePath() {
  if (const char* path = std::getenv("QEL_RESOURCE_PATH"); path && *path) {
    std::vector<std::string> folders = core::SplitFolders(path);
    if (!folders.empty()) return folders;
  }
  const std::string own = core::HostLibraryFolder();
  if (own.empty()) return {};
  return {own + "/../resources"};
}

const std::string* FindCatalogText(std::string_view catalog, std::string_view key) {
  return Find(catalog, ".catalog", key);
}

const std::string* FindResourceText(std::string_view resourceFile, std::string_view key) {
  return Find(resourceFile, ".resource", key);
}

// Knows only the files asked for since the cache was last cleared, and lists them in name order.
std::vector<std::string> MissingResourceFiles() {
  std::vector<std::string> missing;
  for (const auto& [fileName, texts] : Cache().files) {
    if (!texts) missing.push_back(fileName);
  }
  return missing;
}

// Texts are read again at the next request. Pointers from FindCatalogText and FindResourceText
// must not be used after this.
void ReloadResources() {
  Cache().files.clear();
}

}  // namespace qelhost

// Takes the catalog's text, else the default message, else a marker such as "[Cat.Key]" that shows
// which text was lacking. Parameters are put into the first two only.
QELUnicodeString QELMsgCatalog::BuildMessage(const char* catalogName, const char* key,
                                             const QELUnicodeString* parameters, int parameterCount,
                                             const QELUnicodeString& defaultMessage, void* /*reserved*/) {
  const std::string catalog = catalogName ? catalogName : "";
  const std::string name = key ? key : "";
  if (qelhost::HostCall("QELMsgCatalog::BuildMessage",
                        qelhost::JournalOn() ? catalog + ", " + name : std::string()))
    return QELUnicodeString();
  // An empty key skips the lookup and goes on to the default message.
  const std::string* text = name.empty() ? nullptr : qelhost::FindCatalogText(catalog, name);
  std::string message;
  // A key that is present with nothing after the equal sign counts as found, so the message is
  // then empty and the default is not used.
  if (text) {
    message = qelhost::Substitute(*text, parameters, parameterCount);
  } else if (!defaultMessage.Utf8().empty()) {
    message = qelhost::Substitute(defaultMessage.Utf8(), parameters, parameterCount);
  } else {
    message = "[" + catalog + "." + name + "]";
  }
  return QELUnicodeString(message.c_str());
}

// The paths highlighted in 3D, each distinct text kept once.
#include "session/Highlight.h"

namespace qelapp {

std::size_t Highlight::HashOf(const std::string* father, std::string_view leaf) {
  const std::size_t leafHash = std::hash<std::string_view>()(leaf);
  return father ? leafHash ^ (std::hash<std::string_view>()(*father) * 0x9e3779b97f4a7c15ull) : leafHash + 1;
}

std::vector<std::uint32_t> Highlight::TableOf(const Highlight& highlight, std::size_t count) {
  std::size_t slots = 16;
  while (slots < 2 * count) slots *= 2;
  std::vector<std::uint32_t> table(slots, kNoText);
  for (std::uint32_t text = 0; text < count; ++text) {
    std::size_t slot = highlight.HashOfText(text) & (slots - 1);
    while (table[slot] != kNoText) slot = (slot + 1) & (slots - 1);
    table[slot] = text;
  }
  return table;
}

void Highlight::Add(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  std::uint32_t father = kNoFather;
  if (slash != std::string_view::npos) {
    const std::string_view fatherText = path.substr(0, slash);
    auto it = fatherIndex_.find(fatherText);
    if (it == fatherIndex_.end()) {
      it = fatherIndex_.emplace(std::string(fatherText), static_cast<std::uint32_t>(fathers_.size())).first;
      fathers_.emplace_back(fatherText);
    }
    father = it->second;
  }
  const std::string_view leaf = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Kept at most half full: grown before it would be more.
  if (2 * (texts_.size() + 1) > textIndex_.size()) textIndex_ = TableOf(*this, texts_.size());
  const std::size_t mask = textIndex_.size() - 1;
  std::size_t slot = HashOf(father == kNoFather ? nullptr : &fathers_[father], leaf) & mask;
  for (; textIndex_[slot] != kNoText; slot = (slot + 1) & mask) {
    const std::uint32_t text = textIndex_[slot];
    if (texts_[text].father == father && TextLeaf(text) == leaf) {
      paths_.push_back(text);
      return;
    }
  }
  const auto text = static_cast<std::uint32_t>(texts_.size());
  textIndex_[slot] = text;
  texts_.push_back({father, static_cast<std::uint32_t>(leaf.size()), leaves_.size()});
  leaves_ += leaf;
  paths_.push_back(text);
}

void Highlight::Finish() {
  decltype(fatherIndex_)().swap(fatherIndex_);
  std::vector<std::uint32_t>().swap(textIndex_);
  // The first text with each leaf (found in an open-addressed table of them), then the first path of each.
  std::size_t slots = 16;
  while (slots < 2 * texts_.size()) slots *= 2;
  std::vector<std::uint32_t> byLeaf(slots, kNoText);
  std::vector<std::uint32_t> firstWithLeaf(texts_.size());
  for (std::uint32_t text = 0; text < texts_.size(); ++text) {
    const std::string_view leaf = TextLeaf(text);
    std::size_t slot = std::hash<std::string_view>()(leaf) & (slots - 1);
    while (byLeaf[slot] != kNoText && TextLeaf(byLeaf[slot]) != leaf) slot = (slot + 1) & (slots - 1);
    if (byLeaf[slot] == kNoText) byLeaf[slot] = text;
    firstWithLeaf[text] = byLeaf[slot];
  }
  std::vector<bool> seen(texts_.size());
  targets_.clear();
  for (std::size_t i = 0; i < paths_.size(); ++i) {
    const std::uint32_t first = firstWithLeaf[paths_[i]];
    if (!seen[first]) {
      seen[first] = true;
      targets_.push_back(static_cast<std::uint32_t>(i));
    }
  }
}

std::vector<std::uint32_t> Highlight::TextsIn(const Highlight& other) const {
  std::vector<std::uint32_t> same(texts_.size(), kNoText);
  if (other.texts_.empty()) return same;
  const std::vector<std::uint32_t> table = TableOf(other, other.texts_.size());
  const std::size_t mask = table.size() - 1;
  for (std::uint32_t text = 0; text < texts_.size(); ++text) {
    const std::string* father = TextFather(text);
    const std::string_view leaf = TextLeaf(text);
    for (std::size_t slot = HashOf(father, leaf) & mask; table[slot] != kNoText; slot = (slot + 1) & mask) {
      const std::uint32_t candidate = table[slot];
      const std::string* otherFather = other.TextFather(candidate);
      if (other.TextLeaf(candidate) == leaf && (father == nullptr) == (otherFather == nullptr) &&
          (!father || *father == *otherFather)) {
        same[text] = candidate;
        break;
      }
    }
  }
  return same;
}

void Highlight::AppendPath(std::size_t index, std::string& out) const {
  if (const std::string* father = Father(index)) {
    out += *father;
    out += '/';
  }
  out += Leaf(index);
}

std::string Highlight::Path(std::size_t index) const {
  std::string text;
  AppendPath(index, text);
  return text;
}

bool Highlight::SamePaths(const Highlight& other) const {
  if (size() != other.size()) return false;
  for (std::size_t i = 0; i < size(); ++i) {
    const std::string* father = Father(i);
    const std::string* otherFather = other.Father(i);
    if ((father == nullptr) != (otherFather == nullptr) || (father && *father != *otherFather) ||
        Leaf(i) != other.Leaf(i))
      return false;
  }
  return true;
}

}  // namespace qelapp

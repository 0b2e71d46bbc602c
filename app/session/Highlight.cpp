// The paths highlighted in 3D, each distinct text kept once and hashed once.
#include "session/Highlight.h"

namespace qelapp {
namespace {

constexpr std::size_t kGolden = 0x9e3779b97f4a7c15ull;

// 32 well-mixed bits of a hash, so that texts under two fathers collide no more often than any two.
std::uint32_t Fold(std::size_t hash) {
  hash ^= hash >> 33;
  hash *= 0xff51afd7ed558ccdull;
  hash ^= hash >> 33;
  return static_cast<std::uint32_t>(hash);
}

}  // namespace

std::size_t Highlight::LeafHash(std::string_view leaf) const {
  ++leavesHashed_;
  return std::hash<std::string_view>()(leaf);
}

void Highlight::Reserve(std::vector<Slot>& table, std::size_t used) {
  if (!table.empty() && 4 * (used + 1) <= 3 * table.size()) return;
  std::vector<Slot> grown(table.empty() ? 16 : 2 * table.size());
  const std::size_t mask = grown.size() - 1;
  for (const Slot& cell : table) {
    if (cell.text == kNoText) continue;
    std::size_t slot = cell.hash & mask;
    while (grown[slot].text != kNoText) slot = (slot + 1) & mask;
    grown[slot] = cell;
  }
  table.swap(grown);
}

void Highlight::Add(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  std::uint32_t father = kNoFather;
  if (slash != std::string_view::npos) {
    const std::string_view fatherText = path.substr(0, slash);
    // Paths come in runs under one father: the last one is tried before the index.
    if (lastFather_ != kNoFather && fathers_[lastFather_] == fatherText) {
      father = lastFather_;
    } else {
      auto it = fatherIndex_.find(fatherText);
      if (it == fatherIndex_.end()) {
        it = fatherIndex_.emplace(std::string(fatherText), static_cast<std::uint32_t>(fathers_.size())).first;
        fathers_.emplace_back(fatherText);
        fatherHashes_.push_back(std::hash<std::string_view>()(fatherText));
      }
      father = it->second;
    }
    lastFather_ = father;
  }
  const std::string_view leaf = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t leafHash = LeafHash(leaf);
  const std::uint32_t hash =
      Fold(father == kNoFather ? leafHash + 1 : leafHash ^ (fatherHashes_[father] * kGolden)) & hashMask_;
  Reserve(textIndex_, texts_.size());
  const std::size_t mask = textIndex_.size() - 1;
  std::size_t slot = Home(textIndex_, hash);
  for (; textIndex_[slot].text != kNoText; slot = (slot + 1) & mask) {
    const Slot& cell = textIndex_[slot];
    if (cell.hash == hash && texts_[cell.text].father == father && TextLeaf(cell.text) == leaf) {
      paths_.push_back(cell.text);
      return;
    }
  }
  const auto text = static_cast<std::uint32_t>(texts_.size());
  textIndex_[slot] = {text, hash};
  texts_.push_back({father, static_cast<std::uint32_t>(leaf.size()), leaves_.size()});
  leaves_ += leaf;

  // A new text may end in a leaf no earlier path ends in: this path is then a target.
  const std::uint32_t leafKey = Fold(leafHash) & hashMask_;
  Reserve(leafIndex_, leafCount_);
  const std::size_t leafMask = leafIndex_.size() - 1;
  std::size_t leafSlot = Home(leafIndex_, leafKey);
  for (; leafIndex_[leafSlot].text != kNoText; leafSlot = (leafSlot + 1) & leafMask) {
    const Slot& cell = leafIndex_[leafSlot];
    if (cell.hash == leafKey && TextLeaf(cell.text) == leaf) break;
  }
  if (leafIndex_[leafSlot].text == kNoText) {
    leafIndex_[leafSlot] = {text, leafKey};
    ++leafCount_;
    targets_.push_back(static_cast<std::uint32_t>(paths_.size()));
  }
  paths_.push_back(text);
}

void Highlight::Finish() {
  std::vector<Slot>().swap(leafIndex_);
  leafCount_ = 0;
  lastFather_ = kNoFather;
}

std::vector<std::uint32_t> Highlight::TextsIn(const Highlight& other) const {
  std::vector<std::uint32_t> same(texts_.size(), kNoText);
  if (other.texts_.empty() || texts_.empty()) return same;
  // Each father of this highlight as `other` numbers it: a text under a father `other` lacks is not there.
  constexpr std::uint32_t kAbsent = kNoFather - 1;
  std::vector<std::uint32_t> fatherInOther(fathers_.size(), kAbsent);
  for (std::size_t father = 0; father < fathers_.size(); ++father) {
    const auto found = other.fatherIndex_.find(fathers_[father]);
    if (found != other.fatherIndex_.end()) fatherInOther[father] = found->second;
  }
  const std::size_t mask = other.textIndex_.size() - 1;
  for (const Slot& mine : textIndex_) {
    if (mine.text == kNoText) continue;
    const std::uint32_t father = texts_[mine.text].father;
    const std::uint32_t otherFather = father == kNoFather ? kNoFather : fatherInOther[father];
    if (otherFather == kAbsent) continue;
    const std::string_view leaf = TextLeaf(mine.text);
    for (std::size_t slot = Home(other.textIndex_, mine.hash); other.textIndex_[slot].text != kNoText;
         slot = (slot + 1) & mask) {
      const Slot& cell = other.textIndex_[slot];
      if (cell.hash == mine.hash && other.texts_[cell.text].father == otherFather &&
          other.TextLeaf(cell.text) == leaf) {
        same[mine.text] = cell.text;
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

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

void Highlight::Reserve(qelhost::LargeTable<Slot>& table, std::size_t used) {
  if (!table.empty() && 4 * (used + 1) <= 3 * table.size()) return;
  qelhost::LargeTable<Slot> grown(table.empty() ? 16 : 2 * table.size());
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
  // A text shown again is mostly one of the last few added (an element's path once for its own line and
  // once for its annotation's, an annotation's once for each line of its group): those are found among
  // the recent texts, in the caches, before the table, which is read at random.
  Slot& recent = recent_[hash % kRecent];
  if (recent.text != kNoText && recent.hash == hash && texts_[recent.text].father == father &&
      TextLeaf(recent.text) == leaf) {
    qelhost::MakeRoomToAppend(paths_);
    paths_.push_back(recent.text);
    return;
  }
  Reserve(textIndex_, texts_.size());
  const std::size_t mask = textIndex_.size() - 1;
  std::size_t slot = Home(textIndex_, hash);
  for (; textIndex_[slot].text != kNoText; slot = (slot + 1) & mask) {
    const Slot& cell = textIndex_[slot];
    if (cell.hash == hash && texts_[cell.text].father == father && TextLeaf(cell.text) == leaf) {
      recent = cell;
      qelhost::MakeRoomToAppend(paths_);
      paths_.push_back(cell.text);
      return;
    }
  }
  const auto text = static_cast<std::uint32_t>(texts_.size());
  textIndex_[slot] = {text, hash};
  recent = textIndex_[slot];
  qelhost::MakeRoomToAppend(texts_);
  texts_.push_back({father, static_cast<std::uint32_t>(leaf.size()), leaves_.size()});
  qelhost::MakeRoomToAppend(leaves_, leaf.size());
  leaves_ += leaf;
  qelhost::MakeRoomToAppend(paths_);
  paths_.push_back(text);
}

void Highlight::Finish() {
  lastFather_ = kNoFather;
}

const std::vector<std::uint32_t>& Highlight::Targets() const {
  std::call_once(targetsFound_, [this] {
    // A path is a target when its text is new (texts are numbered as first added) and ends in a leaf no
    // earlier text ends in. The table of leaves has room for every distinct text from the start.
    std::size_t size = 16;
    while (3 * size < 4 * (texts_.size() + 1)) size *= 2;
    qelhost::LargeTable<Slot> leaves(size);
    const std::size_t mask = size - 1;
    std::uint32_t next = 0;  // the number the next new text has
    for (std::size_t path = 0; path < paths_.size(); ++path) {
      if (paths_[path] != next) continue;
      const std::uint32_t text = next++;
      const std::string_view leaf = TextLeaf(text);
      const std::uint32_t key = Fold(LeafHash(leaf)) & hashMask_;
      std::size_t slot = Home(leaves, key);
      for (; leaves[slot].text != kNoText; slot = (slot + 1) & mask) {
        const Slot& cell = leaves[slot];
        if (cell.hash == key && TextLeaf(cell.text) == leaf) break;
      }
      if (leaves[slot].text != kNoText) continue;
      leaves[slot] = {text, key};
      targets_.push_back(static_cast<std::uint32_t>(path));
    }
  });
  return targets_;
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

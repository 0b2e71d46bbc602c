// The paths highlighted in 3D, as a page snapshot keeps them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "qelhost/LargeTable.h"

namespace qelapp {

// The paths highlighted in 3D ("Root/Assembly/Housing/HousingBody/g1"), in the order shown, and the distinct
// ids they end in (the text after the last "/"), in order. A highlight of every element holds millions of
// paths, each shown two or three times, under a handful of fathers: a path is the number of its text
// (4 bytes), and each distinct text is kept once, as the index of its father's text (the text before its
// last "/"), shared, and its own last part. The texts are found by a table that keeps each text's hash,
// made as the paths are added and kept for the next highlight to be compared with this one, so that a
// text's characters are hashed once. The targets are worked out when first asked for: a transcript of
// changes never asks.
class Highlight {
 public:
  // `hashBits`: how many bits of each text's hash the tables keep. Fewer make texts collide, as they do in
  // a table of millions; highlights compared with each other keep as many.
  explicit Highlight(unsigned hashBits = 32)
      : hashMask_(hashBits >= 32 ? UINT32_MAX : (1u << hashBits) - 1) {}

  // Room for `count` paths in all, so that the list of paths is not moved as it grows.
  void ReservePaths(std::size_t count) { paths_.reserve(count); }
  void Add(std::string_view path);
  // Call once every path is added.
  void Finish();

  std::size_t size() const { return paths_.size(); }
  bool empty() const { return paths_.empty(); }
  std::string Path(std::size_t index) const;
  void AppendPath(std::size_t index, std::string& out) const;
  std::size_t TargetCount() const { return Targets().size(); }
  std::string_view Target(std::size_t index) const { return Leaf(Targets()[index]); }
  // The same paths in the same order.
  bool SamePaths(const Highlight& other) const;

  // A path's text before its last "/" (null when it has none) and after it.
  const std::string* Father(std::size_t index) const { return TextFather(paths_[index]); }
  std::string_view Leaf(std::size_t index) const { return TextLeaf(paths_[index]); }

  // The distinct texts of the paths, numbered from 0 in the order first added; Text(index) is the number
  // of the path's.
  static constexpr std::uint32_t kNoText = UINT32_MAX;
  std::size_t TextCount() const { return texts_.size(); }
  std::uint32_t Text(std::size_t index) const { return paths_[index]; }
  // For each distinct text of this highlight, the number of the same text in `other`, or kNoText. Both
  // keep their tables of texts: nothing is hashed again.
  std::vector<std::uint32_t> TextsIn(const Highlight& other) const;
  // How many times a leaf's characters were hashed: once for each path added, never again to grow a table
  // or to compare two highlights (and once for each distinct text when the targets are first asked for).
  std::size_t LeavesHashed() const { return leavesHashed_; }

 private:
  static constexpr std::uint32_t kNoFather = UINT32_MAX;
  struct TextEntry {
    std::uint32_t father;
    std::uint32_t leafSize;
    std::size_t leaf;  // where it starts in leaves_
  };
  // A slot of an open-addressed table: a text and 32 bits of its hash, so that growing the table and
  // probing it read neither the text nor the hash of its characters again.
  struct Slot {
    std::uint32_t text = kNoText;
    std::uint32_t hash = 0;
  };
  const std::string* TextFather(std::uint32_t text) const {
    const std::uint32_t father = texts_[text].father;
    return father == kNoFather ? nullptr : &fathers_[father];
  }
  std::string_view TextLeaf(std::uint32_t text) const {
    return std::string_view(leaves_).substr(texts_[text].leaf, texts_[text].leafSize);
  }
  // The hash of a leaf's characters, counted in leavesHashed_.
  std::size_t LeafHash(std::string_view leaf) const;
  // The slot of `hash` in `table` where the probe for it starts.
  static std::size_t Home(const qelhost::LargeTable<Slot>& table, std::uint32_t hash) {
    return hash & (table.size() - 1);
  }
  // Makes room for one more slot in `table` (kept at most three quarters full), moving each slot by its
  // kept hash.
  static void Reserve(qelhost::LargeTable<Slot>& table, std::size_t used);
  // The first path ending in each distinct leaf, in order; worked out on the first call.
  const std::vector<std::uint32_t>& Targets() const;

  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
  };
  std::vector<std::uint32_t> paths_;  // the number of each path's text
  std::vector<TextEntry> texts_;
  std::vector<std::string> fathers_;
  std::vector<std::size_t> fatherHashes_;  // of each father's text, worked out once
  std::string leaves_;
  mutable std::once_flag targetsFound_;
  mutable std::vector<std::uint32_t> targets_;  // the first path ending in each distinct target
  // The fathers by text, and the texts by father and leaf (kept for the next highlight to be compared
  // with this one).
  std::unordered_map<std::string, std::uint32_t, TextHash, std::equal_to<>> fatherIndex_;
  qelhost::LargeTable<Slot> textIndex_;
  // While adding: the father of the path added last, and the texts added or found last by their hash.
  std::uint32_t lastFather_ = kNoFather;
  static constexpr std::size_t kRecent = 1024;
  std::array<Slot, kRecent> recent_{};
  std::uint32_t hashMask_;
  mutable std::size_t leavesHashed_ = 0;
};

}  // namespace qelapp

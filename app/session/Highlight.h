// The paths highlighted in 3D, as a page snapshot keeps them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qelapp {

// The paths highlighted in 3D ("Root/Assembly/Housing/HousingBody/g1"), in the order shown, and the distinct
// ids they end in (the text after the last "/"), in order. A highlight of every element holds millions of
// paths, each shown two or three times, under a handful of fathers: a path is the number of its text
// (4 bytes), and each distinct text is kept once, as the index of its father's text (the text before its
// last "/"), shared, and its own last part.
class Highlight {
 public:
  void Add(std::string_view path);
  // Works out the targets; call once every path is added.
  void Finish();

  std::size_t size() const { return paths_.size(); }
  bool empty() const { return paths_.empty(); }
  std::string Path(std::size_t index) const;
  void AppendPath(std::size_t index, std::string& out) const;
  std::size_t TargetCount() const { return targets_.size(); }
  std::string_view Target(std::size_t index) const { return Leaf(targets_[index]); }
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
  // For each distinct text of this highlight, the number of the same text in `other`, or kNoText.
  std::vector<std::uint32_t> TextsIn(const Highlight& other) const;

 private:
  static constexpr std::uint32_t kNoFather = UINT32_MAX;
  struct TextEntry {
    std::uint32_t father;
    std::uint32_t leafSize;
    std::size_t leaf;  // where it starts in leaves_
  };
  const std::string* TextFather(std::uint32_t text) const {
    const std::uint32_t father = texts_[text].father;
    return father == kNoFather ? nullptr : &fathers_[father];
  }
  std::string_view TextLeaf(std::uint32_t text) const {
    return std::string_view(leaves_).substr(texts_[text].leaf, texts_[text].leafSize);
  }
  // Hash of a text by its father's text (null: none) and its leaf; the same in every highlight.
  static std::size_t HashOf(const std::string* father, std::string_view leaf);
  std::size_t HashOfText(std::uint32_t text) const { return HashOf(TextFather(text), TextLeaf(text)); }
  // An open-addressed table of `count` texts of `highlight` by HashOfText, of a power of two slots.
  static std::vector<std::uint32_t> TableOf(const Highlight& highlight, std::size_t count);

  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
  };
  std::vector<std::uint32_t> paths_;  // the number of each path's text
  std::vector<TextEntry> texts_;
  std::vector<std::string> fathers_;
  std::string leaves_;
  std::vector<std::uint32_t> targets_;  // the first path ending in each distinct target
  // While adding: the fathers by text, and the texts in an open-addressed table (kNoText: a free slot).
  std::unordered_map<std::string, std::uint32_t, TextHash, std::equal_to<>> fatherIndex_;
  std::vector<std::uint32_t> textIndex_;
};

}  // namespace qelapp

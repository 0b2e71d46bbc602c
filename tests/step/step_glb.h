// A glTF 2.0 binary read back apart from the writer, for the mesh tests: its JSON, its binary chunk, the
// points of an accessor and the one primitive of each named node, each checked against the file's own
// bookkeeping as it is read.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "qelstep/Step.h"

namespace steptest {

// A glTF 2.0 binary, read apart from the writer: its JSON and its binary chunk.
struct Glb {
  qelstep::Json json;
  std::string binary;

  static std::uint32_t U32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes.at(at + i));
    return value;
  }

  explicit Glb(const std::string& bytes) {
    EXPECT_EQ(bytes.substr(0, 4), "glTF");
    EXPECT_EQ(U32(bytes, 4), 2u);
    EXPECT_EQ(U32(bytes, 8), bytes.size()) << "the header's length";
    const std::uint32_t jsonLength = U32(bytes, 12);
    EXPECT_EQ(bytes.substr(16, 4), "JSON");
    EXPECT_EQ(jsonLength % 4, 0u);
    json = qelstep::Json::parse(bytes.substr(20, jsonLength));
    const std::size_t bin = 20 + jsonLength;
    EXPECT_EQ(bytes.substr(bin + 4, 4), std::string("BIN\0", 4));
    const std::uint32_t binLength = U32(bytes, bin);
    EXPECT_EQ(binLength % 4, 0u);
    EXPECT_EQ(bin + 8 + binLength, bytes.size());
    binary = bytes.substr(bin + 8, binLength);
    EXPECT_LE(json["buffers"][0]["byteLength"].get<std::size_t>(), binary.size());
  }

  using Point = std::array<double, 3>;

  // The points of an accessor of float triples, checked against its own min and max.
  std::vector<Point> Points(std::size_t accessor) const {
    const qelstep::Json& a = json["accessors"][accessor];
    const qelstep::Json& view = json["bufferViews"][a["bufferView"].get<std::size_t>()];
    EXPECT_EQ(a["componentType"], 5126);
    EXPECT_EQ(a["type"], "VEC3");
    const std::size_t stride = view.value("byteStride", std::size_t{12});
    const std::size_t start =
        view.value("byteOffset", std::size_t{0}) + a.value("byteOffset", std::size_t{0});
    std::vector<Point> points;
    Point low{1e300, 1e300, 1e300}, high{-1e300, -1e300, -1e300};
    for (std::size_t i = 0; i < a["count"].get<std::size_t>(); ++i) {
      Point point{};
      for (int axis = 0; axis < 3; ++axis) {
        float value = 0;
        const std::size_t at = start + i * stride + 4 * axis;
        EXPECT_LE(at + 4, view.value("byteOffset", std::size_t{0}) + view["byteLength"].get<std::size_t>());
        std::memcpy(&value, binary.data() + at, 4);
        point[axis] = value;
        low[axis] = std::min(low[axis], point[axis]);
        high[axis] = std::max(high[axis], point[axis]);
      }
      points.push_back(point);
    }
    for (int axis = 0; axis < 3; ++axis) {
      EXPECT_FLOAT_EQ(a["min"][axis].get<double>(), low[axis]) << "accessor " << accessor;
      EXPECT_FLOAT_EQ(a["max"][axis].get<double>(), high[axis]) << "accessor " << accessor;
    }
    return points;
  }

  // Node name -> its one primitive; the nodes carry no transforms (the writer places the points), and no
  // two of them the same name.
  std::map<std::string, const qelstep::Json*> Primitives() const {
    std::map<std::string, const qelstep::Json*> primitives;
    std::set<std::string> names;
    for (const qelstep::Json& node : json["nodes"]) {
      EXPECT_FALSE(node.contains("matrix") || node.contains("translation") || node.contains("rotation"))
          << node["name"];
      if (node.contains("name")) {
        EXPECT_TRUE(names.insert(node["name"]).second) << node["name"] << " twice";
      }
      if (!node.contains("mesh")) continue;
      const qelstep::Json& mesh = json["meshes"][node["mesh"].get<std::size_t>()];
      EXPECT_EQ(mesh["primitives"].size(), 1u) << node["name"];
      primitives[node["name"]] = &mesh["primitives"][0];
    }
    return primitives;
  }
};

inline double Distance(const Glb::Point& a, const Glb::Point& b) {
  return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

}  // namespace steptest

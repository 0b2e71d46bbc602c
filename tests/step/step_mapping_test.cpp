// The mapping, cell by cell: small fixtures made from CTC-01 by changing one entity's type, each imported
// and the annotation made from that entity compared with the table's row.
#include "step_support.h"

namespace {

struct Cell {
  const char* entity;  // the instance changed
  const char* from;    // text replaced in it
  const char* to;
  const char* kind;
  int code;
  const char* name;  // the annotation's name
};

// CTC-01: #57 is a flatness tolerance without datums, #56 a perpendicularity with datum system |A|, #21 a
// position with |A|B|C| written as a complex instance, #121 a diameter, #24 a linear distance.
const Cell kCells[] = {
    {"#57", "FLATNESS_TOLERANCE", "STRAIGHTNESS_TOLERANCE", "MCXTPSToleranceWithoutDRF", 0, "⏤ 0.2"},
    {"#57", "FLATNESS_TOLERANCE", "FLATNESS_TOLERANCE", "MCXTPSToleranceWithoutDRF", 6, "⏥ 0.2"},
    {"#57", "FLATNESS_TOLERANCE", "ROUNDNESS_TOLERANCE", "MCXTPSToleranceWithoutDRF", 9, "○ 0.2"},
    {"#57", "FLATNESS_TOLERANCE", "CYLINDRICITY_TOLERANCE", "MCXTPSToleranceWithoutDRF", 11, "⌭ 0.2"},
    {"#57", "FLATNESS_TOLERANCE", "LINE_PROFILE_TOLERANCE", "MCXTPSToleranceWithoutDRF", 13, "⌒ 0.2"},
    {"#57", "FLATNESS_TOLERANCE", "SURFACE_PROFILE_TOLERANCE", "MCXTPSToleranceWithoutDRF", 15, "⌓ 0.2"},
    {"#57", "FLATNESS_TOLERANCE", "POSITION_TOLERANCE", "MCXTPSToleranceWithoutDRF", 17, "⌖ 0.2"},
    {"#56", "PERPENDICULARITY_TOLERANCE", "ANGULARITY_TOLERANCE", "MCXTPSToleranceWithDRF", 0, "∠ 1.5 |A|"},
    {"#56", "PERPENDICULARITY_TOLERANCE", "PERPENDICULARITY_TOLERANCE", "MCXTPSToleranceWithDRF", 3,
     "⟂ 1.5 |A|"},
    {"#56", "PERPENDICULARITY_TOLERANCE", "PARALLELISM_TOLERANCE", "MCXTPSToleranceWithDRF", 6, "∥ 1.5 |A|"},
    {"#56", "PERPENDICULARITY_TOLERANCE", "CONCENTRICITY_TOLERANCE", "MCXTPSToleranceWithDRF", 14,
     "◎ 1.5 |A|"},
    {"#56", "PERPENDICULARITY_TOLERANCE", "SYMMETRY_TOLERANCE", "MCXTPSToleranceWithDRF", 16, "⌯ 1.5 |A|"},
    {"#56", "PERPENDICULARITY_TOLERANCE", "CIRCULAR_RUNOUT_TOLERANCE", "MCXTPSToleranceWithDRF", 23,
     "↗ 1.5 |A|"},
    {"#56", "PERPENDICULARITY_TOLERANCE", "TOTAL_RUNOUT_TOLERANCE", "MCXTPSToleranceWithDRF", 25,
     "⌰ 1.5 |A|"},
    {"#21", "POSITION_TOLERANCE()", "POSITION_TOLERANCE()", "MCXTPSToleranceWithDRF", 9, "⌖ 0.75 |A|B|C|"},
    {"#21", "POSITION_TOLERANCE()", "LINE_PROFILE_TOLERANCE()", "MCXTPSToleranceWithDRF", 19,
     "⌒ 0.75 |A|B|C|"},
    {"#21", "POSITION_TOLERANCE()", "SURFACE_PROFILE_TOLERANCE()", "MCXTPSToleranceWithDRF", 21,
     "⌓ 0.75 |A|B|C|"},
    {"#121", "'diameter'", "'radius'", "MCXTPSDimension", 3, "R35 +0.2/-0"},
    {"#121", "'diameter'", "'spherical diameter'", "MCXTPSDimension", 3, "SØ35 +0.2/-0"},
    {"#121", "'diameter'", "'thickness'", "MCXTPSDimension", 3, "35 +0.2/-0"},
    {"#33", "ANGULAR_LOCATION", "ANGULAR_LOCATION", "MCXTPSDimension", 2, "60° ±0.5°"},
    {"#24", "'linear distance'", "'linear distance'", "MCXTPSDimension", 1, "linear distance"},
};

class MappingTest : public apptest::ScratchTest, public ::testing::WithParamInterface<Cell> {};

TEST_P(MappingTest, AnEntityBecomesItsRow) {
  const Cell& cell = GetParam();
  std::string text = apptest::ReadText(steptest::Nist("nist_ctc_01_asme1_ap242.stp"));
  const std::string head = std::string("\n") + cell.entity + "=";
  std::size_t at = text.find(head);
  ASSERT_NE(at, std::string::npos);
  const std::size_t end = text.find(';', at);
  const std::size_t from = text.find(cell.from, at);
  ASSERT_LT(from, end) << cell.entity << " has no " << cell.from;
  text.replace(from, std::strlen(cell.from), cell.to);
  const std::string fixture = dir + "/fixture.stp";
  apptest::WriteText(fixture, text);

  const qelstep::ImportResult result = qelstep::Import(fixture, {});
  const std::string origin = std::string(" ") + cell.entity;
  const qelstep::Json* found = nullptr;
  for (const auto& annotation : result.document["connections"][0]["annotations"]) {
    const std::string said = annotation["origin"];
    if (said.size() >= origin.size() && said.compare(said.size() - origin.size(), origin.size(), origin) == 0)
      found = &annotation;
  }
  ASSERT_NE(found, nullptr) << cell.to << " was not imported";
  EXPECT_EQ((*found)["kind"], cell.kind);
  EXPECT_EQ((*found)["name"], cell.name);
  const char* code = std::string(cell.kind) == "MCXTPSDimension" ? "DimensionType" : "ToleranceType";
  EXPECT_EQ((*found).value(code, -99), cell.code);
}

INSTANTIATE_TEST_SUITE_P(Cells, MappingTest, ::testing::ValuesIn(kCells));

}  // namespace

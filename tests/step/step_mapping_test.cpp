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
  const char* name;        // the annotation's name
  const char* extra = "";  // instances added to the file
  const char* item = "";   // the entity whose annotation is compared, when not `entity`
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
    {"#121", "'diameter'", "'radius'", "MCXTPSDimension", 3, "R35 +0.2/0"},
    {"#121", "'diameter'", "'spherical diameter'", "MCXTPSDimension", 3, "SØ35 +0.2/0"},
    {"#121", "'diameter'", "'thickness'", "MCXTPSDimension", 3, "35 +0.2/0"},
    // Millimetre tolerances as ASME Y14.5 writes them: a nil deviation a bare zero, unequal deviations and
    // limits with the same digits (#120: +0/-0.2, #122: +0.05/-0.1, #124: 35.2/34.8).
    {"#120", "'diameter'", "'diameter'", "MCXTPSDimension", 3, "Ø35 0/-0.2"},
    {"#122", "'diameter'", "'diameter'", "MCXTPSDimension", 3, "Ø20 +0.05/-0.10"},
    {"#85", "LENGTH_MEASURE(35.2)", "LENGTH_MEASURE(35.25)", "MCXTPSDimension", 3, "Ø35.25/34.80", "",
     "#124"},
    // Counts: a pattern of features is as many features as it has components; a composite group of the
    // elements of one feature (#231, the two halves of one cylinder) is one feature.
    {"#231", "COMPOSITE_SHAPE_ASPECT('','DIMENSION'", "COMPOSITE_SHAPE_ASPECT('','pattern of features'",
     "MCXTPSDimension", 3, "2X Ø25 ±0.15", "", "#128"},
    {"#231", "COMPOSITE_SHAPE_ASPECT('','DIMENSION'", "COMPOSITE_GROUP_SHAPE_ASPECT('','multiple elements'",
     "MCXTPSDimension", 3, "Ø25 ±0.15", "", "#128"},
    // Notes: the text of the property a callout presents (#622 presents #4341, whose text is #4350's 'A'),
    // its symbols written by name made symbols.
    {"#4350", "'A'", "'#{diameter}85 #{depth}2'", "MCXTPSText", -99, "Ø85 ↧2", "", "#622"},
    {"#4350", "'A'", "'#{nothing}85'", "MCXTPSText", -99, "#{nothing}85", "", "#622"},
    // The digits a value format asks for: rounded to them (0.754 drawn 0.75), or padded (0.750).
    {"#95", "MEASURE_WITH_UNIT(LENGTH_MEASURE(0.75),#4361)",
     "MEASURE_WITH_UNIT(LENGTH_MEASURE(0.754),#4361) QUALIFIED_REPRESENTATION_ITEM((#99020))",
     "MCXTPSToleranceWithDRF", 9, "⌖ 0.75 |A|B|C|", "#99020=VALUE_FORMAT_TYPE_QUALIFIER('NR2 1.2');", "#21"},
    {"#95", "MEASURE_WITH_UNIT(LENGTH_MEASURE(0.75),#4361)",
     "MEASURE_WITH_UNIT(LENGTH_MEASURE(0.75),#4361) QUALIFIED_REPRESENTATION_ITEM((#99020))",
     "MCXTPSToleranceWithDRF", 9, "⌖ 0.750 |A|B|C|", "#99020=VALUE_FORMAT_TYPE_QUALIFIER('NR2 1.3');", "#21"},
    {"#33", "ANGULAR_LOCATION", "ANGULAR_LOCATION", "MCXTPSDimension", 2, "60° ±0.5°"},
    {"#24", "'linear distance'", "'linear distance'", "MCXTPSDimension", 1, "linear distance"},
    // A doubled quote in a string before the values read after it (the magnitude comes from the record).
    {"#21", "'Position.1'", "'Hole''s, (position)'", "MCXTPSToleranceWithDRF", 9, "⌖ 0.75 |A|B|C|"},
    // Tolerances per unit length or area: the unit basis after the value.
    {"#57", "FLATNESS_TOLERANCE('Flatness.1','',#82,#297)",
     "(FLATNESS_TOLERANCE() GEOMETRIC_TOLERANCE('Flatness.1','',#82,#297) "
     "GEOMETRIC_TOLERANCE_WITH_DEFINED_UNIT(#99002))",
     "MCXTPSToleranceWithoutDRF", 6, "⏥ 0.2/25",
     "#99002=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(25.),#4361);"},
    {"#57", "FLATNESS_TOLERANCE('Flatness.1','',#82,#297)",
     "(FLATNESS_TOLERANCE() GEOMETRIC_TOLERANCE('Flatness.1','',#82,#297) "
     "GEOMETRIC_TOLERANCE_WITH_DEFINED_AREA_UNIT(.SQUARE.,$) GEOMETRIC_TOLERANCE_WITH_DEFINED_UNIT(#99002))",
     "MCXTPSToleranceWithoutDRF", 6, "⏥ 0.2/25×25",
     "#99002=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(25.),#4361);"},
    {"#57", "FLATNESS_TOLERANCE('Flatness.1','',#82,#297)",
     "(FLATNESS_TOLERANCE() GEOMETRIC_TOLERANCE('Flatness.1','',#82,#297) "
     "GEOMETRIC_TOLERANCE_WITH_DEFINED_AREA_UNIT(.RECTANGULAR.,#99003) "
     "GEOMETRIC_TOLERANCE_WITH_DEFINED_UNIT(#99002))",
     "MCXTPSToleranceWithoutDRF", 6, "⏥ 0.2/25×12.5",
     "#99002=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(25.),#4361);"
     "#99003=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(12.5),#4361);"},
    {"#57", "FLATNESS_TOLERANCE('Flatness.1','',#82,#297)",
     "(FLATNESS_TOLERANCE() GEOMETRIC_TOLERANCE('Flatness.1','',#82,#297) "
     "GEOMETRIC_TOLERANCE_WITH_DEFINED_AREA_UNIT(.CIRCULAR.,$) "
     "GEOMETRIC_TOLERANCE_WITH_DEFINED_UNIT(#99002))",
     "MCXTPSToleranceWithoutDRF", 6, "⏥ 0.2/Ø25",
     "#99002=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(25.),#4361);"},
    // Modifiers in the tolerance compartment, in the standard's order whatever the file's.
    {"#57", "FLATNESS_TOLERANCE('Flatness.1','',#82,#297)",
     "(FLATNESS_TOLERANCE() GEOMETRIC_TOLERANCE('Flatness.1','',#82,#297) "
     "GEOMETRIC_TOLERANCE_WITH_MODIFIERS((.STATISTICAL_TOLERANCE.,.FREE_STATE.)))",
     "MCXTPSToleranceWithoutDRF", 6, "⏥ 0.2 Ⓕ ⟨ST⟩"},
    {"#56", "PERPENDICULARITY_TOLERANCE('Perpendicularity.1','',#83,#298,(#51))",
     "(GEOMETRIC_TOLERANCE('Perpendicularity.1','',#83,#298) GEOMETRIC_TOLERANCE_WITH_DATUM_REFERENCE((#51)) "
     "GEOMETRIC_TOLERANCE_WITH_MODIFIERS((.TANGENT_PLANE.,.MAXIMUM_MATERIAL_REQUIREMENT.)) "
     "PERPENDICULARITY_TOLERANCE())",
     "MCXTPSToleranceWithDRF", 3, "⟂ 1.5 Ⓜ Ⓣ |A|"},
    // A tolerance's value in the unit of the PMI, whatever unit the file gives it in (1.5 mm in inch,
    // when most values are in inch; here the magnitude alone is in metres).
    {"#56", "PERPENDICULARITY_TOLERANCE('Perpendicularity.1','',#83,#298,(#51))",
     "PERPENDICULARITY_TOLERANCE('Perpendicularity.1','',#99004,#298,(#51))", "MCXTPSToleranceWithDRF", 3,
     "⟂ 1.5 |A|",
     "#99004=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(0.0015),#99005);"
     "#99005=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT($,.METRE.));"},
    // Dimension notes: basic (theoretically exact), reference (auxiliary), depth, countersink.
    {"#105", "(#73)", "(#73,#99006)", "MCXTPSDimension", 3, "[Ø35 +0.2/0]",
     "#99006=DESCRIPTIVE_REPRESENTATION_ITEM('dimensional note','theoretical');"},
    {"#105", "(#73)", "(#73,#99006)", "MCXTPSDimension", 3, "(Ø35 +0.2/0)",
     "#99006=DESCRIPTIVE_REPRESENTATION_ITEM('dimensional note','auxiliary');"},
    {"#105", "(#73)", "(#73,#99007)", "MCXTPSDimension", 3, "↧ Ø35 +0.2/0",
     "#99006=DESCRIPTIVE_REPRESENTATION_ITEM('dimensional note','depth');"
     "#99007=COMPOUND_REPRESENTATION_ITEM('dimensional note',SET_REPRESENTATION_ITEM((#99006)));"},
    {"#105", "(#73)", "(#73,#99006)", "MCXTPSDimension", 3, "⌵ Ø35 +0.2/0",
     "#99006=DESCRIPTIVE_REPRESENTATION_ITEM('dimensional note','countersink');"},
};

void PrintTo(const Cell& cell, std::ostream* out) {
  *out << cell.entity << " " << cell.from << " -> " << cell.to;
}

// CTC-01 with the first `from` in the instance `entity` replaced by `to`, and the instances `extra` added,
// written into `path`.
void WriteFixture(const std::string& path, const std::string& entity, const std::string& from,
                  const std::string& to, const std::string& extra = "") {
  std::string text = apptest::ReadText(steptest::Nist("nist_ctc_01_asme1_ap242.stp"));
  const std::size_t at = text.find("\n" + entity + "=");
  ASSERT_NE(at, std::string::npos) << entity;
  const std::size_t end = text.find(';', at);
  const std::size_t found = text.find(from, at);
  ASSERT_LT(found, end) << entity << " has no " << from;
  text.replace(found, from.size(), to);
  text.insert(text.rfind("ENDSEC;"), extra + "\n");
  apptest::WriteText(path, text);
}

class MappingTest : public apptest::ScratchTest, public ::testing::WithParamInterface<Cell> {};

TEST_P(MappingTest, AnEntityBecomesItsRow) {
  const Cell& cell = GetParam();
  const std::string fixture = dir + "/fixture.stp";
  ASSERT_NO_FATAL_FAILURE(WriteFixture(fixture, cell.entity, cell.from, cell.to, cell.extra));

  const qelstep::ImportResult result = qelstep::Import(fixture, {});
  // The item whose origin names the entity; a dimension's value representation stands for #121.
  const std::string origin = std::string(" ") + (*cell.item                           ? cell.item
                                                 : std::string(cell.entity) == "#105" ? "#121"
                                                                                      : cell.entity);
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

// "57_FLATNESS_TOLERANCE_to_STRAIGHTNESS_TOLERANCE": names that say the cell and stay the same from run to
// run.
std::string CellName(const ::testing::TestParamInfo<Cell>& info) {
  std::string name = std::to_string(info.index) + "_" + std::string(info.param.entity + 1) + "_" +
                     info.param.from + "_to_" + info.param.to;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name.substr(0, 64);  // the index keeps names apart
}

INSTANTIATE_TEST_SUITE_P(Cells, MappingTest, ::testing::ValuesIn(kCells), CellName);

// CTC-01 with its PMI values in inches (#4361, the unit they are given in, made the inch): lengths are
// written as ASME Y14.5 writes inches, without the zero before the point, and a value and its tolerance
// with the same digits; angles keep theirs.
class InchValuesTest : public apptest::ScratchTest {};

TEST_F(InchValuesTest, AreWrittenAsInchDrawingsWriteThem) {
  std::string text = apptest::ReadText(steptest::Nist("nist_ctc_01_asme1_ap242.stp"));
  const std::size_t at = text.find("\n#4361=");
  ASSERT_NE(at, std::string::npos);
  text.replace(at + 1, text.find(';', at) - at - 1,
               "#4361=(CONVERSION_BASED_UNIT('INCH',#99010)LENGTH_UNIT()NAMED_UNIT(#4363))");
  text.insert(text.rfind("ENDSEC;"), "#99010=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(25.4),#4360);\n");
  const std::string fixture = dir + "/inch.stp";
  apptest::WriteText(fixture, text);

  const qelstep::ImportResult result = qelstep::Import(fixture, {});
  EXPECT_EQ(result.document["origin"].value("unit", ""), "inch");
  std::map<std::string, std::string> names;
  for (const auto& annotation : result.document["connections"][0]["annotations"]) {
    const std::string origin = annotation["origin"];
    names[origin.substr(origin.rfind(' ') + 1)] = annotation["name"];
  }
  const std::pair<const char*, const char*> cases[] = {
      {"#21", "⌖ .75 |A|B|C|"},     {"#57", "⏥ .2"},
      {"#120", "Ø35.0 +.0/-.2"},    {"#121", "Ø35.0 +.2/-.0"},
      {"#122", "Ø20.00 +.05/-.10"}, {"#128", "Ø25.00 ±.15"},
      {"#124", "Ø35.2/34.8"},       {"#33", "60° ±0.5°"},
  };
  for (const auto& [entity, name] : cases) EXPECT_EQ(names[entity], name) << entity;
}

// A face's alias is the name the file gives it, unless that name is an id the CAD system made up. #861 is
// the face of CTC-01's flatness tolerance #57.
class AliasTest : public apptest::ScratchTest {};

TEST_F(AliasTest, AFaceIsAliasedOnlyByAGivenName) {
  const struct {
    const char* name;   // as the file writes it
    const char* alias;  // nullptr for none
  } cases[] = {
      {"'1103|3898850384'", nullptr},  // the file's own: a generated id
      {"''", nullptr},
      {"'NONE'", nullptr},
      {"'42'", nullptr},
      {"'#12-7'", nullptr},
      {"'Top face'", "Top face"},
      {"'A'", "A"},
      {"'Face 3'", "Face 3"},
      {"'Hole''s face'", "Hole's face"},
      // Names in other scripts, as UTF-8 and as ISO 10303-21 escapes of UCS-2.
      {"'Отверстие'", "Отверстие"},
      {"'穴の面'", "穴の面"},
      {"'\\X2\\041E0442\\X0\\'", "От"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string fixture = dir + "/fixture.stp";
    ASSERT_NO_FATAL_FAILURE(WriteFixture(fixture, "#861", "'1103|3898850384'", c.name));
    const qelstep::ImportResult result = qelstep::Import(fixture, {});
    const qelstep::Json* face = nullptr;
    for (const auto& geometry : result.document["geometry"])
      if (geometry["id"] == "face-861") face = &geometry;
    ASSERT_NE(face, nullptr);
    if (c.alias)
      EXPECT_EQ(face->value("alias", "(none)"), c.alias);
    else
      EXPECT_FALSE(face->contains("alias")) << (*face)["alias"];
  }
}

// A datum's geometry is its feature's; a datum feature the file ties to no geometry of its own has that of
// the shape aspect its symbol's callout is associated with. CTC-01: datum A's feature #34 names face #861
// (#252), and its callout #615 is associated with #34 and with #303, which names #861 too (#251).
class DatumGeometryTest : public apptest::ScratchTest {};

TEST_F(DatumGeometryTest, IsItsFeaturesElseWhereItsSymbolPoints) {
  const struct {
    const char* entity;
    const char* from;
    const char* to;
    std::set<std::string> faces;  // of datum A
  } cases[] = {
      {"#252", "#34,", "#303,", {"face-861"}},  // the feature names no face: its symbol's
      {"#251", "#861", "#855", {"face-861"}},   // its own face, whatever its symbol points at
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.entity) + " " + c.from + " -> " + c.to);
    const std::string fixture = dir + "/fixture.stp";
    ASSERT_NO_FATAL_FAILURE(WriteFixture(fixture, c.entity, c.from, c.to));
    const qelstep::ImportResult result = qelstep::Import(fixture, {});
    const auto& connection = result.document["connections"][0];
    std::map<std::string, const qelstep::Json*> elements, aggregates;
    for (const auto& e : connection["elements"]) elements[e["id"]] = &e;
    for (const auto& a : connection["aggregates"]) aggregates[a["id"]] = &a;
    std::set<std::string> faces;
    for (const auto& annotation : connection["annotations"])
      if (annotation["origin"].get<std::string>().rfind("datum A ", 0) == 0)
        for (const auto& aggregate : annotation["TTRS"])
          for (const auto& child : (*aggregates.at(aggregate))["children"])
            for (const auto& reference : (*elements.at(child))["references"]) faces.insert(reference);
    EXPECT_EQ(faces, c.faces);
  }
}

// The joint type of a toleranced feature follows its faces: one kind gives that kind's joint, faces of mixed
// kinds a complex one (6), while each element keeps its own face's.
TEST(JointTypeTest, AFeatureOfMixedKindsIsComplex) {
  const qelstep::ImportResult result = qelstep::Import(steptest::Nist("nist_ctc_01_asme1_ap242.stp"), {});
  const auto& connection = result.document["connections"][0];
  std::map<std::string, const qelstep::Json*> elements, aggregates;
  for (const auto& e : connection["elements"]) elements[e["id"]] = &e;
  for (const auto& a : connection["aggregates"]) aggregates[a["id"]] = &a;
  const struct {
    const char* origin;  // the annotation's origin ends with it
    int feature;         // the joint type of its first feature
    std::multiset<int> elements;
  } cases[] = {
      {" #26", 6, {2, 3}},  // a cylinder and a plane
      {" #57", 3, {3}},     // a plane
      {" #38", 2, {2, 2}},  // datum B: two cylinders
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.origin);
    const qelstep::Json* found = nullptr;
    for (const auto& annotation : connection["annotations"])
      if (annotation["origin"].get<std::string>().ends_with(c.origin)) found = &annotation;
    ASSERT_NE(found, nullptr);
    ASSERT_FALSE((*found)["TTRS"].empty());
    const qelstep::Json& feature = *aggregates.at((*found)["TTRS"][0]);
    EXPECT_EQ(feature["jointType"], c.feature);
    std::multiset<int> joints;
    for (const auto& child : feature["children"])
      joints.insert((*elements.at(child))["jointType"].get<int>());
    EXPECT_EQ(joints, c.elements);
  }
}

}  // namespace

// Helpers of the STEP tests: the NIST models, the importer's document as rows, and the rows a file's text
// itself gives.
#pragma once

#include <gtest/gtest.h>

#include <iomanip>
#include <set>

#include "QELHostTest.h"
#include "app_test_support.h"
#include "document/Document.h"
#include "qelstep/Step.h"
#include "step_text.h"

namespace steptest {

inline std::string Nist(const std::string& name) {
  return apptest::SourceDir() + "/tests/data/nist/" + name;
}

// The document at `path` as JSON, once the program's own checker has accepted it (it throws otherwise).
inline qelstep::Json CheckedJson(const std::string& path) {
  // Called only for the check: its result is dropped, and the JSON returned below is parsed from
  // the file's own text.
  qelapp::LoadDocument(path);
  return qelstep::Json::parse(apptest::ReadText(path));
}

// One annotation as a table row: "tolerance #21 | MCXTPSToleranceWithDRF | 9 | ⌖ 0.75 |A|B|C| | Plane,Plane".
using Rows = std::map<std::string, std::string>;

// Takes the list by value because it sorts it. Sorting makes the text independent of the order in
// which faces were met, and repeats stay: a plane, a cylinder and a plane give
// "Cylinder,Plane,Plane". An empty list gives an empty text.
inline std::string Join(std::vector<std::string> parts) {
  std::sort(parts.begin(), parts.end());
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : ",") + part;
  return text;
}

// DocumentRows and Expectation both build their rows here, so that they can be compared as plain
// strings. The round trip test also finds a name by the " | " on either side of it, so a change of
// separator must be made there too.
inline std::string Row(const std::string& kind, const std::string& code, const std::string& name,
                       const std::vector<std::string>& kinds) {
  return kind + " | " + code + " | " + name + " | " + Join(kinds);
}

// The rows of an imported document, keyed by what each annotation's origin says it came from.
inline Rows DocumentRows(const qelstep::Json& document) {
  // Geometry id to kind; the first entry of its kinds list stands for the geometry.
  std::map<std::string, std::string> kindOf;
  for (const auto& geometry : document["geometry"]) kindOf[geometry["id"]] = geometry["kinds"][0];
  const auto& connection = document["connections"][0];
  // Both maps point into `document` instead of copying its objects, so they hold only while it
  // lives unchanged.
  std::map<std::string, const qelstep::Json*> elements, aggregates;
  for (const auto& e : connection["elements"]) elements[e["id"]] = &e;
  for (const auto& a : connection["aggregates"]) aggregates[a["id"]] = &a;
  Rows rows;
  for (const auto& annotation : connection["annotations"]) {
    // From the annotation to its aggregates, to their children among the elements, to the geometry
    // ids those refer to. Being a set of ids, it counts a face reached twice once, while two
    // different planes still give "Plane" twice. An id missing from the maps makes at() throw,
    // which fails the test.
    std::set<std::string> geometry;
    for (const auto& aggregate : annotation["TTRS"])
      for (const auto& child : (*aggregates.at(aggregate))["children"])
        for (const auto& reference : (*elements.at(child))["references"]) geometry.insert(reference);
    std::vector<std::string> kinds;
    for (const std::string& id : geometry) kinds.push_back(kindOf.at(id));
    // Stays "-" for an annotation with neither type, as Expectation writes it for datums.
    std::string code = "-";
    if (annotation.contains("DimensionType")) code = std::to_string(annotation["DimensionType"].get<int>());
    if (annotation.contains("ToleranceType")) code = std::to_string(annotation["ToleranceType"].get<int>());
    // "tolerance 0:1:4:1 #21" -> "tolerance #21"; "datum A #37" -> "datum A"
    std::istringstream origin(annotation["origin"].get<std::string>());
    // Words the origin lacks leave their strings empty. The origins rewritten by StableRows have
    // two words, "annotation" and a joined key, and so take the last branch below.
    std::string what, key, entity;
    origin >> what >> key >> entity;
    // Dimensions and tolerances are keyed by their STEP entity because the label in the second
    // word changes from file to file. The other kinds are known by their second word.
    const std::string id = what == "dimension" || what == "tolerance" ? what + " " + entity
                           : what == "note"                           ? what + " " + key
                                                                      : what + " " + key;
    // Annotations that come to the same id share one row, and the last one stays.
    rows[id] = Row(annotation["kind"], code, annotation["name"], kinds);
  }
  return rows;
}

// The rows that differ, one a line: "- expected" and "+ actual"; empty when the tables agree.
inline std::string Difference(const Rows& actual, const Rows& expected) {
  // A row present in both tables with different contents gives two lines, one "-" and one "+". A
  // row found in one table only gives a single line: missing ones in the first loop, surplus ones
  // in the second.
  std::string text;
  for (const auto& [key, row] : expected) {
    auto it = actual.find(key);
    if (it == actual.end() || it->second != row) text += "- " + key + ": " + row + "\n";
    if (it != actual.end() && it->second != row) text += "+ " + key + ": " + it->second + "\n";
  }
  for (const auto& [key, row] : actual)
    if (!expected.count(key)) text += "+ " + key + ": " + row + "\n";
  return text;
}

inline std::string Number(double value) {
  std::ostringstream text;
  text << std::setprecision(10) << value;
  return text.str();
}

// What the text of a STEP file says its PMI items are, read without the importer.
class Expectation {
 public:
  explicit Expectation(const StepText& text) : t_(text) {}

  // The four passes may share one table because their keys begin with different words. Targets and
  // notes are not in it; they have methods of their own.
  steptest::Rows Items() {
    steptest::Rows rows;
    Tolerances(rows);
    Dimensions(rows);
    Datums(rows);
    Frames(rows);
    return rows;
  }

  // A target is tied to its datum by a relationship whose third parameter is the target and whose
  // fourth is the datum. The name joins the datum's letter and the target's own identifier: datum
  // A and target "1" give "A1".
  std::set<std::string> Targets() {
    std::set<std::string> names;
    for (int target : t_.OfType("PLACED_DATUM_TARGET_FEATURE"))
      for (int relation : t_.OfType("SHAPE_ASPECT_RELATIONSHIP")) {
        const auto& p = t_.Find(relation, "SHAPE_ASPECT_RELATIONSHIP")->params;
        if (StepText::Refs(p[2]) == std::vector<int>{target} && t_.Has(StepText::Refs(p[3])[0], "DATUM"))
          names.insert(Letter(StepText::Refs(p[3])[0]) +
                       StepText::Unquote(t_.Find(target, "PLACED_DATUM_TARGET_FEATURE")->params[4]));
      }
    return names;
  }

  // Callouts that present no semantic item.
  std::set<std::string> Notes() {
    // An entity may be written as several records, so one matching record is enough to make its
    // number semantic.
    std::set<int> semantic;
    for (int n : t_.order) {
      for (const Record& r : t_.instances.at(n))
        if (IsToleranceType(r.type) || r.type == "DIMENSIONAL_SIZE" || r.type == "DIMENSIONAL_LOCATION" ||
            r.type == "ANGULAR_LOCATION" || r.type == "ANGULAR_SIZE" || r.type == "DATUM_FEATURE" ||
            r.type == "DATUM" || r.type == "PLACED_DATUM_TARGET_FEATURE")
          semantic.insert(n);
    }
    std::set<int> owned;
    // An association holds the item it speaks of in its third parameter and the callouts that
    // present it in its fifth. A callout is owned as soon as one association ties it to a semantic
    // item.
    for (int a : t_.OfType("DRAUGHTING_MODEL_ITEM_ASSOCIATION")) {
      const auto& p = t_.Find(a, "DRAUGHTING_MODEL_ITEM_ASSOCIATION")->params;
      if (semantic.count(StepText::Refs(p[2])[0]))
        for (int callout : StepText::Refs(p[4])) owned.insert(callout);
    }
    std::set<std::string> notes;
    for (int callout : t_.OfType("DRAUGHTING_CALLOUT"))
      if (!owned.count(callout)) notes.insert("note #" + std::to_string(callout));
    return notes;
  }

 private:
  // Holds the specific kinds only. GEOMETRIC_TOLERANCE is left out because in an entity of several
  // records it carries the common attributes and does not say which kind of tolerance it is.
  static bool IsToleranceType(const std::string& type) {
    static const std::set<std::string> types = {
        "ANGULARITY_TOLERANCE",      "CIRCULAR_RUNOUT_TOLERANCE", "CONCENTRICITY_TOLERANCE",
        "COAXIALITY_TOLERANCE",      "CYLINDRICITY_TOLERANCE",    "FLATNESS_TOLERANCE",
        "LINE_PROFILE_TOLERANCE",    "PARALLELISM_TOLERANCE",     "PERPENDICULARITY_TOLERANCE",
        "POSITION_TOLERANCE",        "ROUNDNESS_TOLERANCE",       "STRAIGHTNESS_TOLERANCE",
        "SURFACE_PROFILE_TOLERANCE", "SYMMETRY_TOLERANCE",        "TOTAL_RUNOUT_TOLERANCE"};
    return types.count(type) > 0;
  }

  // A face is named by the type of the surface it lies on, its third parameter; a surface not in
  // the table is a plain "Surface". An edge is a "Curve", and whatever is neither face nor edge
  // counts as a "Point".
  std::string FaceKind(int face) const {
    static const std::map<std::string, std::string> kinds = {
        {"PLANE", "Plane"},
        {"CYLINDRICAL_SURFACE", "Cylinder"},
        {"CONICAL_SURFACE", "Cone"},
        {"SPHERICAL_SURFACE", "Sphere"},
        {"TOROIDAL_SURFACE", "Torus"},
        {"SURFACE_OF_REVOLUTION", "RevolutionSurface"},
        {"SURFACE_OF_LINEAR_EXTRUSION", "TabulatedCylinder"}};
    const Record* record = t_.First(face);
    if (record->type == "ADVANCED_FACE" || record->type == "FACE_SURFACE") {
      const std::string surface = t_.First(StepText::Refs(record->params[2])[0])->type;
      return kinds.count(surface) ? kinds.at(surface) : "Surface";
    }
    if (record->type == "EDGE_CURVE") return "Curve";
    return "Point";
  }

  // The faces a shape aspect names, through geometric item specific usages, item identified
  // representation usages and the aspects it is made of.
  void Faces(int aspect, std::set<int>& faces, std::set<int>& seen) const {
    // Aspects can be reached by more than one path or refer back to each other; the `seen` set
    // visits each once and so ends the recursion.
    if (!seen.insert(aspect).second) return;
    for (const char* usage : {"GEOMETRIC_ITEM_SPECIFIC_USAGE", "ITEM_IDENTIFIED_REPRESENTATION_USAGE"})
      for (int u : t_.OfType(usage)) {
        // In both usages the third parameter is the aspect and the fifth the geometry it stands
        // for.
        const auto& p = t_.Find(u, usage)->params;
        if (StepText::Refs(p[2]) == std::vector<int>{aspect})
          for (int face : StepText::Refs(p[4])) faces.insert(face);
      }
    for (int relation : t_.OfType("SHAPE_ASPECT_RELATIONSHIP")) {
      const auto& p = t_.Find(relation, "SHAPE_ASPECT_RELATIONSHIP")->params;
      // Followed from the whole to its parts only. A relationship that leads to a DATUM says which
      // datum the feature establishes, not what it is made of, so it is passed over.
      if (StepText::Refs(p[2]) == std::vector<int>{aspect} && !t_.Has(StepText::Refs(p[3])[0], "DATUM"))
        Faces(StepText::Refs(p[3])[0], faces, seen);
    }
  }
  // The aspects share one set of faces, so a face that two of them name counts once, as a geometry
  // id does in DocumentRows.
  std::vector<std::string> Kinds(const std::vector<int>& aspects) const {
    std::set<int> faces, seen;
    for (int aspect : aspects) Faces(aspect, faces, seen);
    std::vector<std::string> kinds;
    for (int face : faces) kinds.push_back(FaceKind(face));
    return kinds;
  }

  // Unequal deviations in millimetres as ASME Y14.5 writes them: both with the same digits, a nil one a
  // bare zero ("+0.05/-0.10", "+0.2/0").
  static std::string Deviations(double upper, double lower, const std::string& unit) {
    // Decimals in the shortest form of the value: 0.05 has 2, 0.1 has 1 and 3 has none. The larger
    // count serves both deviations, which is how 0.1 beside 0.05 becomes "0.10".
    auto digits = [](double value) {
      const std::string text = Number(std::abs(value));
      const std::size_t point = text.find('.');
      return point == std::string::npos ? 0 : static_cast<int>(text.size() - point - 1);
    };
    const int shown = std::max(digits(upper), digits(lower));
    auto deviation = [&](double value, const char* sign) {
      // A nil deviation takes neither sign nor decimals, only the unit.
      if (value == 0) return "0" + unit;
      std::ostringstream text;
      text << sign << std::fixed << std::setprecision(shown) << std::abs(value);
      return text.str() + unit;
    };
    return deviation(upper, "+") + "/" + deviation(lower, "-");
  }

  // The first four parameters of a DATUM are those of every shape aspect; its identification is
  // the fifth.
  std::string Letter(int datum) const { return StepText::Unquote(t_.Find(datum, "DATUM")->params[4]); }

  // Compartments are written in the order the system lists them, each followed by its material
  // modifier and a bar: A, then B at maximum material, gives "|A|BⓂ|". The text serves both as the
  // end of a tolerance's name and as the key of a frame's row.
  std::string Frame(int system) const {
    std::string text = "|";
    for (int compartment : StepText::Refs(t_.Find(system, "DATUM_SYSTEM")->params[4])) {
      const auto& p = t_.Find(compartment, "DATUM_REFERENCE_COMPARTMENT")->params;
      text += Letter(StepText::Refs(p[4])[0]);
      if (p[5].find("MAXIMUM_MATERIAL_REQUIREMENT") != std::string::npos) text += "Ⓜ";
      if (p[5].find("LEAST_MATERIAL_REQUIREMENT") != std::string::npos) text += "Ⓛ";
      text += "|";
    }
    return text;
  }

  void Tolerances(steptest::Rows& rows) {
    // symbol, with datums, without
    static const std::map<std::string, std::tuple<std::string, int, int>> table = {
        {"ANGULARITY_TOLERANCE", {"∠", 0, -1}},       {"PERPENDICULARITY_TOLERANCE", {"⟂", 3, -1}},
        {"PARALLELISM_TOLERANCE", {"∥", 6, -1}},      {"POSITION_TOLERANCE", {"⌖", 9, 17}},
        {"CONCENTRICITY_TOLERANCE", {"◎", 14, -1}},   {"SYMMETRY_TOLERANCE", {"⌯", 16, -1}},
        {"LINE_PROFILE_TOLERANCE", {"⌒", 19, 13}},    {"SURFACE_PROFILE_TOLERANCE", {"⌓", 21, 15}},
        {"CIRCULAR_RUNOUT_TOLERANCE", {"↗", 23, -1}}, {"TOTAL_RUNOUT_TOLERANCE", {"⌰", 25, -1}},
        {"STRAIGHTNESS_TOLERANCE", {"⏤", -1, 0}},     {"FLATNESS_TOLERANCE", {"⏥", -1, 6}},
        {"ROUNDNESS_TOLERANCE", {"○", -1, 9}},        {"CYLINDRICITY_TOLERANCE", {"⌭", -1, 11}}};
    for (int n : t_.order) {
      const std::vector<Record>& records = t_.instances.at(n);
      // Finds the record that names the kind; entities without one are not geometric tolerances
      // and are skipped.
      auto type = std::find_if(records.begin(), records.end(),
                               [](const Record& r) { return IsToleranceType(r.type); });
      if (type == records.end()) continue;
      // An entity of several records keeps name, description, magnitude and toleranced aspect in
      // its GEOMETRIC_TOLERANCE record. A tolerance written as a single record has the same four
      // first in its own, so the indices below fit both.
      const Record* own = t_.Find(n, "GEOMETRIC_TOLERANCE") ? t_.Find(n, "GEOMETRIC_TOLERANCE") : &*type;
      std::vector<int> systems;
      // The datum systems stand in a record of their own in the first form and as the fifth
      // parameter in the second. A single record of four parameters, such as a flatness, leaves
      // the list empty and takes the code without datums.
      if (const Record* wdr = t_.Find(n, "GEOMETRIC_TOLERANCE_WITH_DATUM_REFERENCE"))
        systems = StepText::Refs(wdr->params[0]);
      else if (own->params.size() > 4)
        systems = StepText::Refs(own->params[4]);
      const auto& [symbol, with, without] = table.at(type->type);
      std::string name = symbol + " ";
      // The zone points to the tolerance, not the other way round, so the zones are searched. The
      // sign must be added before the value, as in "⌖ Ø0.75 Ⓜ |A|B|C|"; the steps below append in
      // the order the name is read.
      for (int zone : t_.OfType("TOLERANCE_ZONE")) {
        const auto& p = t_.Find(zone, "TOLERANCE_ZONE")->params;
        if (StepText::Refs(p[4]) == std::vector<int>{n} &&
            StepText::Unquote(t_.First(StepText::Refs(p[5])[0])->params[0]) == "cylindrical or circular")
          name += "Ø";
      }
      name += Number(t_.Measure(StepText::Refs(own->params[2])[0]));
      if (const Record* modifiers = t_.Find(n, "GEOMETRIC_TOLERANCE_WITH_MODIFIERS")) {
        if (modifiers->params[0].find("MAXIMUM_MATERIAL_REQUIREMENT") != std::string::npos) name += " Ⓜ";
        if (modifiers->params[0].find("LEAST_MATERIAL_REQUIREMENT") != std::string::npos) name += " Ⓛ";
      }
      if (const Record* unequal = t_.Find(n, "UNEQUALLY_DISPOSED_GEOMETRIC_TOLERANCE"))
        name += " Ⓤ " + Number(t_.Measure(StepText::Refs(unequal->params[0])[0]));
      if (!systems.empty()) name += " " + Frame(systems[0]);
      // The all-around symbol of ASME Y14.5, written after the frame.
      if (t_.Has(StepText::Refs(own->params[3])[0], "ALL_AROUND_SHAPE_ASPECT")) name += " all around";
      rows["tolerance #" + std::to_string(n)] =
          Row(systems.empty() ? "MCXTPSToleranceWithoutDRF" : "MCXTPSToleranceWithDRF",
              std::to_string(systems.empty() ? without : with), name, Kinds(StepText::Refs(own->params[3])));
    }
  }

  void Dimensions(steptest::Rows& rows) {
    static const std::map<std::string, std::string> prefixes = {
        {"diameter", "Ø"}, {"radius", "R"}, {"spherical diameter", "SØ"}, {"spherical radius", "SR"}};
    // Both are keyed by the dimension's number, since it is the representation and the tolerance
    // that refer to the dimension.
    std::map<int, int> representation, tolerance;
    for (int d : t_.OfType("DIMENSIONAL_CHARACTERISTIC_REPRESENTATION")) {
      const auto& p = t_.Find(d, "DIMENSIONAL_CHARACTERISTIC_REPRESENTATION")->params;
      representation[StepText::Refs(p[0])[0]] = StepText::Refs(p[1])[0];
    }
    for (int d : t_.OfType("PLUS_MINUS_TOLERANCE")) {
      const auto& p = t_.Find(d, "PLUS_MINUS_TOLERANCE")->params;
      tolerance[StepText::Refs(p[1])[0]] = StepText::Refs(p[0])[0];
    }
    for (int n : t_.order) {
      const Record* r = t_.First(n);
      const bool size = r->type == "DIMENSIONAL_SIZE" || r->type == "ANGULAR_SIZE";
      const bool location = r->type == "DIMENSIONAL_LOCATION" || r->type == "ANGULAR_LOCATION";
      if (!size && !location) continue;
      const bool angular = r->type.rfind("ANGULAR", 0) == 0;
      // A size holds its aspect first and its name second; a location holds its name first and its
      // two aspects third and fourth.
      const std::string stepName = StepText::Unquote(size ? r->params[1] : r->params[0]);
      const std::string unit = angular ? "°" : "";
      std::string name = stepName;
      // Without a representation the dimension keeps the name the file gives it.
      if (representation.count(n)) {
        // The measures are told apart by their qualifier, not by their place in the list.
        std::map<std::string, double> values;
        for (int item : StepText::Refs(t_.First(representation[n])->params[1]))
          values[t_.Qualifier(item)] = t_.Measure(item);
        // Cleared for a name not in the table, so such a dimension shows its value alone.
        name = prefixes.count(stepName) ? prefixes.at(stepName) : "";
        if (!values.count("upper limit") && !values.count("nominal value")) {
          name = stepName;  // a representation without a value
        } else if (values.count("upper limit")) {
          // Limits come before a nominal value when both are present: a diameter with limits 10.2
          // and 9.8 reads "Ø10.2/9.8".
          name += Number(values["upper limit"]) + unit + "/" + Number(values["lower limit"]) + unit;
        } else {
          name += Number(values["nominal value"]) + unit;
          if (tolerance.count(n)) {
            const auto& bounds = t_.First(tolerance[n])->params;  // TOLERANCE_VALUE(lower, upper)
            const double lower = t_.Measure(StepText::Refs(bounds[0])[0]);
            const double upper = t_.Measure(StepText::Refs(bounds[1])[0]);
            // Bounds of -0.1 and 0.1 give " ±0.1"; 0 and 0.2 give " +0.2/0".
            name += upper == -lower ? " ±" + Number(upper) + unit : " " + Deviations(upper, lower, unit);
          }
        }
      }
      // A written file may leave an end out ("$"): the dimension then has the faces of the other.
      std::vector<int> aspects = StepText::Refs(r->params[0]);
      if (!size) {
        aspects = StepText::Refs(r->params[2]);
        for (int end : StepText::Refs(r->params[3])) aspects.push_back(end);
      }
      // The angle is tested first, so an ANGULAR_SIZE has code 2 like an angular location, not the
      // 3 of other sizes.
      rows["dimension #" + std::to_string(n)] = Row("MCXTPSDimension",
                                                    angular ? "2"
                                                    : size  ? "3"
                                                            : "1",
                                                    name, Kinds(aspects));
    }
  }

  void Datums(steptest::Rows& rows) {
    for (int datum : t_.OfType("DATUM")) {
      std::vector<int> features;
      for (int relation : t_.OfType("SHAPE_ASPECT_RELATIONSHIP")) {
        const auto& p = t_.Find(relation, "SHAPE_ASPECT_RELATIONSHIP")->params;
        // Read from the datum's side, opposite to Faces: the datum is the fourth parameter and the
        // feature the third. The kinds then come from the features' faces, and a datum without a
        // feature gets a row with no kinds.
        if (StepText::Refs(p[3]) == std::vector<int>{datum} &&
            t_.Has(StepText::Refs(p[2])[0], "DATUM_FEATURE"))
          features.push_back(StepText::Refs(p[2])[0]);
      }
      rows["datum " + Letter(datum)] = Row("MCXTPSDatum", "-", Letter(datum), Kinds(features));
    }
  }

  void Frames(steptest::Rows& rows) {
    // Only the key matters here; systems that read alike fall into one row.
    for (int system : t_.OfType("DATUM_SYSTEM")) rows["frame " + Frame(system)] = "";
  }

  // Not owned: the text must outlive this object.
  const StepText& t_;
};

}  // namespace steptest

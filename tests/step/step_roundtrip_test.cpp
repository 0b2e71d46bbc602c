// Import a NIST model, remove a dimension and a tolerance, rename another tolerance, export: the written
// file is read with the tests' own STEP reader and compared with the original, record by record and
// family by family — the original less the removed items and what only they used, with the one new name —
// and OpenCASCADE's checker finds no failure in it that the original lacks. Imported again (CTC-01 and
// FTC-08: the import is what the sanitizers make slowest), it gives the first document less the removed
// annotations, the renamed one under its new name.
#include "step_support.h"

namespace {

using steptest::Record;
using steptest::StepText;

// A STEP string's text, decoded apart from the library: '' and \\, \X2\ and \X4\ runs.
std::string Decode(const std::string& quoted) {
  const std::string s = quoted.substr(1, quoted.size() - 2);
  std::string out;
  auto utf8 = [&](unsigned long c) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  };
  for (std::size_t i = 0; i < s.size();) {
    if (s.compare(i, 2, "''") == 0 || s.compare(i, 2, "\\\\") == 0) {
      out += s[i];
      i += 2;
    } else if (s.compare(i, 4, "\\X2\\") == 0 || s.compare(i, 4, "\\X4\\") == 0) {
      const std::size_t width = s[i + 2] == '2' ? 4 : 8;
      const std::size_t end = s.find("\\X0\\", i);
      for (std::size_t k = i + 4; k + width <= end; k += width)
        utf8(std::stoul(s.substr(k, width), nullptr, 16));
      i = end + 4;
    } else {
      out += s[i++];
    }
  }
  return out;
}

// A record's text with the references to `gone` numbers taken out of its lists, and without blanks.
std::string WithoutReferencesTo(const std::string& body, const std::set<int>& gone) {
  std::string out;
  for (std::size_t i = 0; i < body.size();) {
    if (body[i] == '\'') {  // a string as it is
      std::size_t end = i + 1;
      while (end < body.size() && !(body[end] == '\'' && (end + 1 >= body.size() || body[end + 1] != '\'')))
        end += body[end] == '\'' ? 2 : 1;
      out += body.substr(i, end + 1 - i);
      i = end + 1;
      continue;
    }
    if (body[i] == '#') {
      std::size_t end = i + 1;
      while (end < body.size() && std::isdigit(static_cast<unsigned char>(body[end]))) ++end;
      if (gone.count(std::stoi(body.substr(i + 1, end - i - 1)))) {
        i = end;
        continue;
      }
      out += body.substr(i, end - i);
      i = end;
      continue;
    }
    if (!std::isspace(static_cast<unsigned char>(body[i]))) out += body[i];
    ++i;
  }
  // The commas of the members taken out.
  for (std::size_t at; (at = out.find(",,")) != std::string::npos;) out.erase(at, 1);
  for (std::size_t at; (at = out.find("(,")) != std::string::npos;) out.erase(at + 1, 1);
  for (std::size_t at; (at = out.find(",)")) != std::string::npos;) out.erase(at, 1);
  return out;
}

std::string Body(const StepText& text, int n) {
  std::string body;
  for (const Record& record : text.instances.at(n)) {
    body += record.type + "(";
    for (std::size_t i = 0; i < record.params.size(); ++i) body += (i ? "," : "") + record.params[i];
    body += ")";
  }
  return body;
}

// The references of a parameter, strings left out ('SA #7949 on entity #7946' names nothing).
std::vector<int> RefsOutsideStrings(const std::string& parameter) {
  std::vector<int> refs;
  bool quoted = false;
  for (std::size_t i = 0; i < parameter.size(); ++i) {
    if (parameter[i] == '\'') quoted = !quoted;
    if (quoted || parameter[i] != '#') continue;
    int number = 0;
    std::size_t end = i + 1;
    for (; end < parameter.size() && std::isdigit(static_cast<unsigned char>(parameter[end])); ++end)
      number = number * 10 + (parameter[end] - '0');
    if (end > i + 1) refs.push_back(number);
    i = end - 1;
  }
  return refs;
}

std::set<int> Numbers(const StepText& text) {
  return {text.order.begin(), text.order.end()};
}

// Who a text's records refer to, and who refers to them, read once (into flat arrays: the tests run under
// the sanitizers, where each allocation costs).
class Links {
 public:
  explicit Links(const StepText& text) : numbers_(text.order) {
    std::sort(numbers_.begin(), numbers_.end());
    std::vector<std::pair<int, int>> edges;  // (from, to) by position
    for (int n : text.order)
      for (const Record& record : text.instances.at(n))
        for (const std::string& p : record.params)
          for (int ref : RefsOutsideStrings(p))
            if (const long to = Position(ref); to >= 0) edges.emplace_back(static_cast<int>(Position(n)), to);
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    Fill(edges, outFirst_, out_);
    for (auto& [from, to] : edges) std::swap(from, to);
    std::sort(edges.begin(), edges.end());
    Fill(edges, inFirst_, in_);
  }
  std::vector<int> Out(int n) const { return Numbers(outFirst_, out_, n); }
  std::vector<int> In(int n) const { return Numbers(inFirst_, in_, n); }

 private:
  long Position(int n) const {
    const auto it = std::lower_bound(numbers_.begin(), numbers_.end(), n);
    return it == numbers_.end() || *it != n ? -1 : it - numbers_.begin();
  }
  void Fill(const std::vector<std::pair<int, int>>& edges, std::vector<std::size_t>& first,
            std::vector<int>& to) const {
    first.assign(numbers_.size() + 1, 0);
    for (const auto& edge : edges) ++first[static_cast<std::size_t>(edge.first) + 1];
    for (std::size_t k = 1; k < first.size(); ++k) first[k] += first[k - 1];
    to.clear();
    for (const auto& edge : edges) to.push_back(numbers_[static_cast<std::size_t>(edge.second)]);
  }
  std::vector<int> Numbers(const std::vector<std::size_t>& first, const std::vector<int>& to, int n) const {
    const long k = Position(n);
    if (k < 0) return {};
    return {to.begin() + static_cast<long>(first[static_cast<std::size_t>(k)]),
            to.begin() + static_cast<long>(first[static_cast<std::size_t>(k) + 1])};
  }
  std::vector<int> numbers_;
  std::vector<std::size_t> outFirst_, inFirst_;
  std::vector<int> out_, in_;
};

bool Any(const StepText& text, int n, std::initializer_list<const char*> types) {
  for (const char* type : types)
    if (text.Has(n, type)) return true;
  return false;
}

bool IsShapeAspect(const StepText& text, int n) {
  for (const Record& record : text.instances.at(n))
    if (record.type.find("SHAPE_ASPECT") != std::string::npos &&
        record.type.find("RELATIONSHIP") == std::string::npos)
      return true;
  return false;
}

// Semantic PMI, by the schema's names: tolerances, dimensions, datums, datum features, targets, systems.
bool IsSemanticPmi(const StepText& text, int n) {
  for (const Record& record : text.instances.at(n)) {
    const std::string& t = record.type;
    if ((t.size() > 10 && t.compare(t.size() - 10, 10, "_TOLERANCE") == 0 && t != "PLUS_MINUS_TOLERANCE") ||
        t == "GEOMETRIC_TOLERANCE" || t.rfind("DIMENSIONAL_SIZE", 0) == 0 ||
        t.rfind("DIMENSIONAL_LOCATION", 0) == 0 || t == "ANGULAR_SIZE" || t == "ANGULAR_LOCATION" ||
        t == "DIRECTED_DIMENSIONAL_LOCATION" || t == "DATUM" || t == "DATUM_FEATURE" || t == "DATUM_SYSTEM" ||
        t == "DATUM_TARGET" || t == "PLACED_DATUM_TARGET_FEATURE")
      return true;
  }
  return false;
}

// What a semantic record is made of in `text`: what it refers to, down to the product, its shape and its
// topology (not entered), with the relationships that say what a shape aspect it reaches is made of (and
// their other side) and the usages that tie such an aspect to geometry.
std::set<int> MadeOf(const StepText& text, const Links& links, int n) {
  const auto structural = [&](int k) {
    for (const Record& record : text.instances.at(k)) {
      const std::string& t = record.type;
      if (t.rfind("PRODUCT", 0) == 0 || t.find("_CONTEXT") != std::string::npos || t == "SI_UNIT" ||
          (t.size() > 5 && t.compare(t.size() - 5, 5, "_UNIT") == 0) ||
          t.find("SHAPE_REPRESENTATION") != std::string::npos || t == "ADVANCED_FACE" || t == "EDGE_CURVE" ||
          t == "VERTEX_POINT" || t == "ORIENTED_EDGE" || t == "DRAUGHTING_MODEL" || t == "CLOSED_SHELL")
        return true;
    }
    return false;
  };
  std::set<int> parts = {n};
  for (std::vector<int> todo = {n}; !todo.empty();) {
    const int k = todo.back();
    todo.pop_back();
    for (int ref : links.Out(k))
      if (!structural(ref) && parts.insert(ref).second) todo.push_back(ref);
    for (int user : links.In(k)) {
      const Record* record = text.First(user);
      const std::vector<int> refs = RefsOutsideStrings(Body(text, user));
      if (refs.empty() || refs.front() != k || parts.count(user)) continue;
      if (record->type == "GEOMETRIC_ITEM_SPECIFIC_USAGE" ||
          record->type == "ITEM_IDENTIFIED_REPRESENTATION_USAGE")
        parts.insert(user);
      if (record->type == "SHAPE_ASPECT_RELATIONSHIP" && refs.size() >= 2 && !IsSemanticPmi(text, refs[1])) {
        parts.insert(user);
        if (parts.insert(refs[1]).second) todo.push_back(refs[1]);
      }
    }
  }
  return parts;
}

// The rows of a document keyed by what its origins say but XDE's label entries, which change from file to
// file: "annotation tolerance_#21", "annotation frame_|A|B|C|_#51_#52".
steptest::Rows StableRows(qelstep::Json document) {
  for (auto& annotation : document["connections"][0]["annotations"]) {
    std::istringstream words(annotation["origin"].get<std::string>());
    std::string key, word;
    while (words >> word)
      if (word.find(':') == std::string::npos) key += (key.empty() ? "" : "_") + word;
    annotation["origin"] = "annotation " + key;
  }
  return steptest::DocumentRows(document);
}

// The key of the row whose item has the semantic root `root` ("#21").
std::string KeyOf(const steptest::Rows& rows, const std::string& root) {
  for (const auto& [key, row] : rows) {
    const std::size_t at = key.find("_" + root);
    if (at != std::string::npos && key.find('#') == at + 1 &&
        (at + 1 + root.size() == key.size() || key[at + 1 + root.size()] == '_'))
      return key;
  }
  ADD_FAILURE() << "no row of " << root;
  return "";
}

struct Model {
  const char* model;
  bool reimport;
};
std::ostream& operator<<(std::ostream& out, const Model& model) {
  return out << model.model;
}

class RoundTripTest : public apptest::ScratchTest, public ::testing::WithParamInterface<Model> {
 protected:
  // The first annotation of the kind whose origin begins with `what` and that `skip` does not name.
  static std::size_t Find(const qelstep::Json& annotations, const std::string& what,
                          const std::set<std::string>& skip = {}) {
    for (std::size_t i = 0; i < annotations.size(); ++i) {
      const std::string origin = annotations[i]["origin"];
      if (origin.rfind(what, 0) == 0 && origin.find('#') != std::string::npos &&
          !skip.count(origin.substr(origin.find('#'))))
        return i;
    }
    ADD_FAILURE() << "no annotation " << what;
    return 0;
  }
  static std::string Root(const qelstep::Json& annotation) {
    const std::string origin = annotation["origin"];
    const std::size_t hash = origin.find('#');
    return origin.substr(hash, origin.find(' ', hash) - hash);
  }
};

TEST_P(RoundTripTest, TheWrittenFileIsTheModelLessTheRemovedItemsWithTheNewName) {
  const std::string model = steptest::Nist(GetParam().model);
  const qelstep::ImportResult first = qelstep::Import(model, {});
  qelstep::Json edited = first.document;
  auto& annotations = edited["connections"][0]["annotations"];

  // A dimension with a value (not an angle, which stays to be compared) and a tolerance go; the last
  // tolerance takes a name the file must escape.
  std::size_t dimension = Find(annotations, "dimension");
  for (std::size_t i = dimension; i < annotations.size(); ++i)
    if (annotations[i]["origin"].get<std::string>().rfind("dimension", 0) == 0 &&
        annotations[i]["name"].get<std::string>().find_first_of("0123456789") != std::string::npos &&
        annotations[i]["name"].get<std::string>().find("°") == std::string::npos) {
      dimension = i;
      break;
    }
  const std::size_t tolerance = Find(annotations, "tolerance");
  std::size_t last = tolerance;
  for (std::size_t i = 0; i < annotations.size(); ++i)
    if (annotations[i]["origin"].get<std::string>().rfind("tolerance", 0) == 0) last = i;
  ASSERT_NE(last, tolerance);
  const std::string newName = "Renamed ⌖ x'); \\ é 漢 𝄞";
  const std::string renamed = Root(annotations[last]);
  const std::string renamedBefore = annotations[last]["name"];
  annotations[last]["name"] = newName;
  const std::vector<std::string> removed = {Root(annotations[dimension]), Root(annotations[tolerance])};
  annotations.erase(std::max(dimension, tolerance));
  annotations.erase(std::min(dimension, tolerance));

  const qelstep::ExportResult result = qelstep::Export(edited, model);
  ASSERT_EQ(result.notWritten, 0u);
  const std::string path = dir + "/written.stp";
  apptest::WriteText(path, result.step);

  // The report: each item once, what became of it, counts that add up.
  std::map<std::string, std::string> outcomes;
  for (const qelstep::ItemReport& item : result.items)
    outcomes[item.item.substr(0, item.item.find(' '))] = item.outcome;
  EXPECT_EQ(outcomes.at(removed[0]), "removed");
  EXPECT_EQ(outcomes.at(removed[1]), "removed");
  EXPECT_EQ(outcomes.at(renamed), "renamed to \"" + newName + "\"");
  std::size_t unchanged = 0;
  for (const qelstep::ItemReport& item : result.items)
    unchanged += item.outcome.starts_with("written unchanged");
  EXPECT_EQ(unchanged, result.items.size() - 3);
  EXPECT_EQ(result.summary, std::to_string(result.items.size()) + " PMI items: " + std::to_string(unchanged) +
                                " written unchanged, 1 renamed, 2 removed, 0 kept for what needs them");

  const StepText original(model), written(path);
  const Links linksBefore(original), linksAfter(written);
  const std::set<int> before = Numbers(original), after = Numbers(written);
  std::set<int> gone;
  std::set_difference(before.begin(), before.end(), after.begin(), after.end(),
                      std::inserter(gone, gone.end()));
  const int renamedRoot = std::stoi(renamed.substr(1));
  std::set<int> roots;
  for (const std::string& root : removed) roots.insert(std::stoi(root.substr(1)));

  // Record by record: no new number, no reference to what is not there, every kept record as it was but
  // for the members its lists lost and the renamed tolerance's name.
  for (int n : written.order) {
    ASSERT_TRUE(before.count(n)) << "#" << n << " is new";
    for (int ref : linksAfter.Out(n)) EXPECT_TRUE(after.count(ref)) << "#" << n << " refers to #" << ref;
    if (n == renamedRoot) continue;
    EXPECT_EQ(WithoutReferencesTo(Body(written, n), gone), WithoutReferencesTo(Body(original, n), gone))
        << "#" << n;
  }
  const Record* own = written.Find(renamedRoot, "GEOMETRIC_TOLERANCE")
                          ? written.Find(renamedRoot, "GEOMETRIC_TOLERANCE")
                          : written.First(renamedRoot);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(Decode(own->params[0]), newName);
  std::vector<std::string> rest(own->params.begin() + 1, own->params.end());
  const Record* was = original.Find(renamedRoot, "GEOMETRIC_TOLERANCE")
                          ? original.Find(renamedRoot, "GEOMETRIC_TOLERANCE")
                          : original.First(renamedRoot);
  EXPECT_EQ(rest, std::vector<std::string>(was->params.begin() + 1, was->params.end()));

  // What went is the removed items' own: every record gone is tied to a removed root through records
  // gone too; and what only a removed root used, its values and their representations, is gone.
  std::set<int> reached(roots.begin(), roots.end());
  for (std::vector<int> front(roots.begin(), roots.end()); !front.empty();) {
    std::vector<int> next;
    for (int n : front) {
      std::vector<int> around = linksBefore.Out(n);
      const std::vector<int> users = linksBefore.In(n);
      around.insert(around.end(), users.begin(), users.end());
      for (int other : around)
        if (gone.count(other) && reached.insert(other).second) next.push_back(other);
    }
    front = std::move(next);
  }
  for (int n : gone) EXPECT_TRUE(reached.count(n)) << "#" << n << " " << Body(original, n).substr(0, 80);
  std::set<int> own_(roots.begin(), roots.end());
  for (bool grew = true; grew;) {
    grew = false;
    for (int n : std::set<int>(own_)) {
      for (int ref : linksBefore.Out(n)) {
        if (own_.count(ref)) continue;
        bool only = true;
        for (int user : linksBefore.In(ref)) only = only && own_.count(user);
        if (only) grew = own_.insert(ref).second || grew;
      }
    }
  }
  for (int n : own_)
    EXPECT_TRUE(gone.count(n)) << "#" << n << " only a removed item used stays: " << Body(original, n);
  // Nor is a shape aspect left that only the removed items used and that nothing but usages of it use.
  for (int n : written.order) {
    if (!IsShapeAspect(written, n)) continue;
    bool usedByRemoved = false;
    for (int user : linksBefore.In(n)) usedByRemoved = usedByRemoved || roots.count(user);
    if (!usedByRemoved) continue;
    bool used = false;
    for (int user : linksAfter.In(n))
      used = used || !Any(written, user,
                          {"GEOMETRIC_ITEM_SPECIFIC_USAGE", "ITEM_IDENTIFIED_REPRESENTATION_USAGE",
                           "ID_ATTRIBUTE", "PROPERTY_DEFINITION"});
    EXPECT_TRUE(used) << "#" << n << " is left with nothing that uses it";
  }

  // Every semantic record kept keeps what it is made of.
  for (int n : written.order) {
    if (!IsSemanticPmi(original, n)) continue;
    for (int part : MadeOf(original, linksBefore, n))
      EXPECT_TRUE(after.count(part)) << "#" << n << " lost #" << part << " "
                                     << Body(original, part).substr(0, 60);
  }

  // Family by family.
  // The semantic PMI: all of it but the removed items.
  const std::vector<std::vector<std::string>> semanticFamilies = {
      {"DIMENSIONAL_SIZE", "ANGULAR_SIZE", "DIMENSIONAL_SIZE_WITH_PATH"},
      {"DIMENSIONAL_LOCATION", "ANGULAR_LOCATION", "DIMENSIONAL_LOCATION_WITH_PATH",
       "DIRECTED_DIMENSIONAL_LOCATION"},
      {"GEOMETRIC_TOLERANCE", "FLATNESS_TOLERANCE", "PERPENDICULARITY_TOLERANCE", "PARALLELISM_TOLERANCE",
       "ANGULARITY_TOLERANCE", "POSITION_TOLERANCE", "SURFACE_PROFILE_TOLERANCE", "LINE_PROFILE_TOLERANCE",
       "CYLINDRICITY_TOLERANCE", "ROUNDNESS_TOLERANCE", "STRAIGHTNESS_TOLERANCE", "SYMMETRY_TOLERANCE",
       "CIRCULAR_RUNOUT_TOLERANCE", "TOTAL_RUNOUT_TOLERANCE", "CONCENTRICITY_TOLERANCE",
       "COAXIALITY_TOLERANCE"},
      {"DATUM"},
      {"DATUM_FEATURE"},
      {"DATUM_TARGET", "PLACED_DATUM_TARGET_FEATURE"},
      {"DATUM_SYSTEM"},
      {"DATUM_REFERENCE_COMPARTMENT", "DATUM_REFERENCE_ELEMENT"},
  };
  // Each family's members, the records read once.
  const auto families = [&](const StepText& text) {
    std::map<std::string, std::size_t> familyOf;
    for (std::size_t f = 0; f < semanticFamilies.size(); ++f)
      for (const std::string& type : semanticFamilies[f]) familyOf[type] = f;
    std::vector<std::set<int>> members(semanticFamilies.size());
    for (int n : text.order)
      for (const Record& record : text.instances.at(n))
        if (auto it = familyOf.find(record.type); it != familyOf.end()) members[it->second].insert(n);
    return members;
  };
  std::vector<std::set<int>> expectedFamilies = families(original);
  const std::vector<std::set<int>> writtenFamilies = families(written);
  for (std::size_t f = 0; f < semanticFamilies.size(); ++f) {
    for (int root : roots) expectedFamilies[f].erase(root);
    EXPECT_EQ(writtenFamilies[f], expectedFamilies[f]) << semanticFamilies[f].front();
  }
  // Values of dimensions: those of the removed dimension go.
  for (int n : original.OfType("DIMENSIONAL_CHARACTERISTIC_REPRESENTATION")) {
    const bool ofRemoved = roots.count(RefsOutsideStrings(original.First(n)->params[0])[0]) > 0;
    EXPECT_EQ(after.count(n), ofRemoved ? 0u : 1u) << "#" << n;
  }
  // Associations of presentations: those that tie what stays.
  for (int n : original.order) {
    const Record* association = original.First(n);
    if (association->type.rfind("DRAUGHTING_MODEL_ITEM_ASSOCIATION", 0) != 0) continue;
    const bool ties = after.count(RefsOutsideStrings(association->params[2])[0]) &&
                      after.count(RefsOutsideStrings(association->params[4])[0]);
    EXPECT_EQ(after.count(n), ties ? 1u : 0u) << "#" << n;
  }
  // The notes, all of them.
  EXPECT_EQ(steptest::Expectation(written).Notes(), steptest::Expectation(original).Notes());
  // The presentations: a callout goes when all it presents of semantic PMI is a removed item.
  for (int callout : original.OfType("DRAUGHTING_CALLOUT")) {
    std::set<int> presents;
    for (int user : linksBefore.In(callout))
      for (const Record& record : original.instances.at(user))
        if (record.type.rfind("DRAUGHTING_MODEL_ITEM_ASSOCIATION", 0) == 0 && record.params.size() >= 5 &&
            StepText::Refs(record.params[4]) == std::vector<int>{callout}) {
          const int definition = StepText::Refs(record.params[2])[0];
          if (IsSemanticPmi(original, definition)) presents.insert(definition);
        }
    bool onlyRemoved = !presents.empty();
    for (int definition : presents) onlyRemoved = onlyRemoved && roots.count(definition);
    EXPECT_EQ(after.count(callout), onlyRemoved ? 0u : 1u) << "callout #" << callout;
  }
  // The part's shape and topology, whole.
  for (const char* type :
       {"ADVANCED_FACE", "EDGE_CURVE", "VERTEX_POINT", "CLOSED_SHELL", "MANIFOLD_SOLID_BREP",
        "ADVANCED_BREP_SHAPE_REPRESENTATION", "PRODUCT_DEFINITION_SHAPE", "PRODUCT"})
    EXPECT_EQ(written.OfType(type), original.OfType(type)) << type;

  // OpenCASCADE's checker finds nothing the original does not fail.
  std::vector<std::string> failuresBefore = qelstep::CheckFailures(model);
  std::vector<std::string> failuresAfter = qelstep::CheckFailures(path);
  std::vector<std::string> added;
  std::set_difference(failuresAfter.begin(), failuresAfter.end(), failuresBefore.begin(),
                      failuresBefore.end(), std::back_inserter(added));
  EXPECT_EQ(added, std::vector<std::string>{});

  // Imported again: the first document less the removed, the renamed under its new name.
  if (!GetParam().reimport) return;
  steptest::Rows expected = StableRows(first.document);
  for (const std::string& root : removed) expected.erase(KeyOf(expected, root));
  std::string& row = expected[KeyOf(expected, renamed)];
  row.replace(row.find(" | " + renamedBefore + " | "), renamedBefore.size() + 6, " | " + newName + " | ");
  EXPECT_EQ(steptest::Difference(StableRows(qelstep::Import(path, {}).document), expected), "");
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Models, RoundTripTest,
                         ::testing::Values(Model{"nist_ctc_01_asme1_ap242.stp", true},
                                           Model{"nist_ctc_02_asme1_ap242.stp", false},
                                           Model{"nist_ftc_06_asme1_ap242-e1.stp", false},
                                           Model{"nist_ftc_08_asme1_ap242-e1.stp", true},
                                           Model{"nist_ftc_10_asme1_ap242-e2.stp", false}));

// Reading a connection document: simdjson parses the text, the reader checks what it holds and keeps it in
// the document's compact form. Nothing recurses over the input: nested products are walked with a stack of
// the lists being read, the aggregates' cycles with a stack of the aggregates being walked, and the JSON
// pointer of a message is made only when there is a message.
#include <simdjson.h>

#include <algorithm>
#include <array>
#include <climits>
#include <optional>
#include <vector>

#include "document/Document.h"
#include "document/DocumentInternal.h"
#include "document/DocumentText.h"
#include "io/InputFile.h"
#include "io/Progress.h"
#include "qelhost/LargeTable.h"
#include "qelhost/Model.h"

namespace qelapp {

using documentinternal::LineAndColumn;
using documentinternal::LocateDuplicate;
using documentinternal::Place;
using documentinternal::Quoted;
using documentinternal::RefuseText;

namespace {

namespace dom = simdjson::dom;

// ---- Places ----------------------------------------------------------------------------------------------

// A member's name as a view whose length is known: every key of every object is matched against them.
std::string_view MemberKey(Member member) {
  static const auto keys = [] {
    std::array<std::string_view, static_cast<std::size_t>(Member::unit) + 1> views{};
    for (std::size_t m = 1; m < views.size(); ++m) views[m] = MemberName(static_cast<Member>(m));
    return views;
  }();
  return keys[static_cast<std::size_t>(member)];
}

// The JSON pointer of the value being read, kept as a stack of its steps.
class Where {
 public:
  void Push(std::string_view key) { steps_.push_back({key, 0, true}); }
  void Push(Member member) { Push(MemberKey(member)); }
  void Push(std::size_t index) { steps_.push_back({{}, index, false}); }
  void Pop() { steps_.pop_back(); }
  std::string Pointer() const {
    std::string pointer;
    for (const Step& step : steps_) {
      pointer += '/';
      if (!step.isKey) {
        pointer += std::to_string(step.index);
        continue;
      }
      for (char c : step.key) {
        if (c == '~')
          pointer += "~0";
        else if (c == '/')
          pointer += "~1";
        else
          pointer += c;
      }
    }
    return pointer;
  }

 private:
  struct Step {
    std::string_view key;
    std::size_t index;
    bool isKey;
  };
  std::vector<Step> steps_;
};

// One step down for as long as it lives.
class In {
 public:
  template <class Step>
  In(Where& where, Step step) : where_(where) {
    where_.Push(step);
  }
  ~In() { where_.Pop(); }
  In(const In&) = delete;
  In& operator=(const In&) = delete;

 private:
  Where& where_;
};

// ---- The format's values ---------------------------------------------------------------------------

// The value as an object or an array; its type was looked at.
dom::object AsObject(dom::element value) {
  dom::object object;
  if (value.get_object().get(object)) return {};
  return object;
}
dom::array AsArray(dom::element value) {
  dom::array array;
  if (value.get_array().get(array)) return {};
  return array;
}

const char* TypeName(dom::element value) {
  switch (value.type()) {
    case dom::element_type::NULL_VALUE:
      return "null";
    case dom::element_type::OBJECT:
      return "an object";
    case dom::element_type::ARRAY:
      return "an array";
    case dom::element_type::STRING:
      return "a string";
    case dom::element_type::BOOL:
      return "a boolean";
    case dom::element_type::DOUBLE:
      return "a fractional number";
    default:
      return "a number";
  }
}

const char* RoleName(Role role) {
  switch (role) {
    case Role::Product:
      return "a product";
    case Role::Part:
      return "a part";
    case Role::Geometry:
      return "a geometry object";
    case Role::Connection:
      return "a connection";
    case Role::Aggregate:
      return "an aggregate";
    case Role::Element:
      return "a geometry element";
    case Role::Annotation:
      return "an annotation";
    case Role::Other:
      return "another object";
  }
  return "an object";
}

std::uint8_t KindIndex(const std::vector<std::string>& kinds, std::string_view kind) {
  auto it = std::find(kinds.begin(), kinds.end(), kind);
  return it == kinds.end() ? UINT8_MAX : static_cast<std::uint8_t>(it - kinds.begin());
}

// The members of an object, in the order written.
class Fields {
 public:
  void Add(Member member, dom::element value) {
    names_[count_] = member;
    values_[count_++] = value;
    order_.Append(member);
  }
  const dom::element* Get(Member member) const {
    for (int i = 0; i < count_; ++i) {
      if (names_[i] == member) return &values_[i];
    }
    return nullptr;
  }
  MemberOrder Order() const { return order_; }

 private:
  std::array<Member, MemberOrder::kCapacity> names_{};
  std::array<dom::element, MemberOrder::kCapacity> values_{};
  int count_ = 0;
  MemberOrder order_;
};

// Where a reference stands, to store what it names and to place a message.
enum class SiteKind : std::uint8_t {
  GeometryPart,
  ElementReference,
  AggregateChild,
  ConnectionProduct,
  ConnectionAggregate,
  TtrsValue,  // an item of a "TTRS" array
  TtrsId,     // a "TTRS" that is one id
  ShownStep,
};

struct Site {
  SiteKind kind;
  std::uint32_t owner;  // the object it belongs to
  std::uint32_t item = 0;
  std::uint32_t step = 0;  // "shown": the step in the path `item`
};

// What a reference at a site may name.
struct Expected {
  const char* what;  // nullptr: any object
  Role role;
  Role otherRole;

  bool Accepts(Role candidate) const { return !what || candidate == role || candidate == otherRole; }
};

Expected ExpectedAt(SiteKind kind) {
  switch (kind) {
    case SiteKind::GeometryPart:
      return {"a part", Role::Part, Role::Part};
    case SiteKind::ElementReference:
      return {"a geometry object", Role::Geometry, Role::Geometry};
    case SiteKind::AggregateChild:
      return {"an aggregate or a geometry element", Role::Aggregate, Role::Element};
    case SiteKind::ConnectionProduct:
      return {"a product or a part", Role::Product, Role::Part};
    case SiteKind::ConnectionAggregate:
    case SiteKind::TtrsValue:
    case SiteKind::TtrsId:
      return {"an aggregate", Role::Aggregate, Role::Aggregate};
    case SiteKind::ShownStep:
      break;
  }
  return {nullptr, Role::Other, Role::Other};
}

// ---- The reader ------------------------------------------------------------------------------------

// A duplicate member is told by the line and column of both: the text it stands in is needed again.
[[noreturn]] void RefuseDuplicate(std::string_view json, std::size_t jsonOffset, std::string_view text,
                                  const std::string& path, const std::string& pointer, std::string_view key) {
  std::size_t offsets[2];
  if (!LocateDuplicate(json, pointer, key, offsets))
    throw DocumentError(pointer, "duplicate member " + Quoted(key));
  const auto [line, column] = LineAndColumn(text, jsonOffset + offsets[0]);
  throw DocumentError(Place(path, text, jsonOffset + offsets[1]),
                      "duplicate member " + Quoted(key) + " (first at line " + std::to_string(line) +
                          ", column " + std::to_string(column) + ")");
}

// Thrown by a reader whose text was given back, when a duplicate member needs it to say where it stands.
struct TextNeeded {
  std::string pointer;
  std::string key;
};

// The ids declared so far and what each names, by the id's text in simdjson's document: the declarations in
// their order, and over them open addressing with one entry of 8 bytes an id in a table at most two thirds
// full. A table of nodes would make an allocation an id and miss the caches twice a lookup in a document of
// millions of ids; small entries keep the table that is probed at random small too, and it is sized once
// for the ids the document's arrays announce.
class IdTable {
 public:
  std::size_t Size() const { return declared_.size(); }
  void Reserve(std::size_t ids) {
    declared_.reserve(ids);
    if (Full(ids)) Grow(ids);
  }
  // The ref of `id`, added when it is new (true) or the one declared first (false).
  std::pair<const Ref*, bool> Emplace(std::string_view id, Ref ref) {
    if (Full(declared_.size() + 1)) Grow(2 * (declared_.size() + 1));
    const std::uint32_t tag = Tag(id);
    for (std::size_t at = Home(tag);; at = Next(at)) {
      Entry& entry = entries_[at];
      if (entry.declared == 0) {
        declared_.push_back({id, ref});
        entry = {tag, static_cast<std::uint32_t>(declared_.size())};
        return {&declared_.back().ref, true};
      }
      if (entry.tag == tag && declared_[entry.declared - 1].id == id)
        return {&declared_[entry.declared - 1].ref, false};
    }
  }
  void Prefetch(std::string_view id) const {
    if (!entries_.empty()) __builtin_prefetch(&entries_[Home(Tag(id))]);
  }
  // References mostly name the objects in the order they were declared (an element's geometry, an
  // aggregate's elements): the declaration after the last one found is tried first, which reads the ids
  // in order instead of a probe into the whole table for each.
  const Ref* Find(std::string_view id) {
    if (next_ < declared_.size() && declared_[next_].id == id) return &declared_[next_++].ref;
    if (entries_.empty()) return nullptr;
    const std::uint32_t tag = Tag(id);
    for (std::size_t at = Home(tag);; at = Next(at)) {
      const Entry entry = entries_[at];
      if (entry.declared == 0) return nullptr;
      if (entry.tag == tag && declared_[entry.declared - 1].id == id) {
        next_ = entry.declared;
        return &declared_[entry.declared - 1].ref;
      }
    }
  }

 private:
  struct Declared {
    std::string_view id;  // in simdjson's document, alive while the reader is
    Ref ref;
  };
  struct Entry {
    std::uint32_t tag = 0;       // bits of the id's hash
    std::uint32_t declared = 0;  // the place in `declared_` + 1; 0: free
  };
  static std::uint32_t Tag(std::string_view id) {
    const std::uint64_t hash = std::hash<std::string_view>()(id);
    return static_cast<std::uint32_t>(hash ^ (hash >> 32));
  }
  // At most two thirds full, of any size: an entry's home is its tag scaled to the size.
  bool Full(std::size_t ids) const { return 3 * ids > 2 * entries_.size(); }
  std::size_t Home(std::uint32_t tag) const {
    return static_cast<std::size_t>((static_cast<std::uint64_t>(tag) * entries_.size()) >> 32);
  }
  std::size_t Next(std::size_t at) const { return at + 1 == entries_.size() ? 0 : at + 1; }
  void Grow(std::size_t ids) {
    if (ids >= UINT32_MAX / 2) throw std::length_error("too many ids in one document");
    qelhost::LargeTable<Entry>(std::max<std::size_t>(64, ids + ids / 2 + 1)).swap(entries_);
    for (std::size_t i = 0; i < declared_.size(); ++i) {
      const std::uint32_t tag = Tag(declared_[i].id);
      std::size_t at = Home(tag);
      while (entries_[at].declared != 0) at = Next(at);
      entries_[at] = {tag, static_cast<std::uint32_t>(i + 1)};
    }
  }
  std::vector<Declared> declared_;      // in the order declared
  qelhost::LargeTable<Entry> entries_;  // empty, or at least 64 entries
  std::size_t next_ = 0;                // where Find looks first
};

// Walks an array of objects that declare ids some items ahead of the reader, and has the table fetch the
// entry of each id meanwhile: in a document of millions of ids, a new id's entry is otherwise a wait for
// memory. Items that are no object, or have no string "id", are passed over; the reader judges them.
class IdsAhead {
 public:
  static constexpr int kAhead = 16;
  IdsAhead(dom::array array, const IdTable& ids) : at_(array.begin()), end_(array.end()), ids_(ids) {
    for (int i = 0; i < kAhead; ++i) Step();
  }
  // Called before each item is read.
  void Step() {
    if (!(at_ != end_)) return;
    const dom::element item = *at_;
    ++at_;
    dom::object object;
    dom::element id;
    if (item.get(object) || object.at_key("id").get(id) || id.type() != dom::element_type::STRING) return;
    ids_.Prefetch(id.get_string().value_unsafe());
  }

 private:
  dom::array::iterator at_, end_;
  const IdTable& ids_;
};

class Reader {
 public:
  Reader(Document& document, std::string_view json, std::size_t jsonOffset, std::string_view text,
         Progress& progress)
      : doc_(document), json_(json), jsonOffset_(jsonOffset), text_(text), progress_(progress) {}

  void Read(dom::element root) {
    const Fields fields =
        Object(root, {Member::format, Member::version, Member::description, Member::origin, Member::display,
                      Member::products, Member::geometry, Member::connections});
    doc_.members = fields.Order();
    {
      const dom::element format = Required(fields, Member::format);
      In in(where_, Member::format);
      if (ExpectString(format) != kDocumentFormat) Fail(std::string("expected \"") + kDocumentFormat + "\"");
    }
    {
      const dom::element version = Required(fields, Member::version);
      In in(where_, Member::version);
      if (ExpectInt(version) != kDocumentVersion)
        Fail("unsupported version (this program reads version " + std::to_string(kDocumentVersion) + ")");
    }
    if (const dom::element* description = fields.Get(Member::description)) {
      In in(where_, Member::description);
      doc_.description = Keep(ExpectString(*description));
    }
    if (const dom::element* origin = fields.Get(Member::origin)) Origin(*origin);
    if (const dom::element* display = fields.Get(Member::display)) Display(*display);
    const std::size_t ids = Reserve(fields);
    if (const dom::element* products = fields.Get(Member::products)) {
      In in(where_, Member::products);
      Products(*products);
    }
    // The products and parts are declared: the table gets room for every other id once.
    ids_.Reserve(ids_.Size() + ids);
    if (const dom::element* geometry = fields.Get(Member::geometry)) {
      In in(where_, Member::geometry);
      std::size_t i = 0;
      const dom::array array = ExpectArray(*geometry);
      IdsAhead ahead(array, ids_);
      for (dom::element value : array) {
        ahead.Step();
        Geometry(value, i++);
      }
    }
    {
      const dom::element connections = Required(fields, Member::connections);
      In in(where_, Member::connections);
      std::size_t i = 0;
      for (dom::element value : ExpectArray(connections)) Connection(value, i++);
    }
    Resolve();
    Cycles();
  }

 private:
  struct Pending {
    std::string_view id;  // in simdjson's document, alive while the reader is
    Site site;
    std::uint64_t sequence;
  };
  struct Failure {
    std::uint64_t sequence;
    std::string where;
    std::string message;
  };

  [[noreturn]] void Fail(const std::string& message) const { throw DocumentError(where_.Pointer(), message); }

  Text Keep(std::string_view text) { return doc_.Keep(text); }

  void Advance() { progress_.Advance(++done_); }

  // Room for what the arrays announce, so that the lists are not moved as they grow, and the progress
  // line's total. Gives the number of ids declared after the products and their parts.
  std::size_t Reserve(const Fields& root) {
    std::size_t elements = 0, aggregates = 0, annotations = 0, geometry = 0, connectionIds = 0;
    auto size = [](const dom::element* value) -> std::size_t {
      return value && value->type() == dom::element_type::ARRAY ? AsArray(*value).size() : 0;
    };
    geometry = size(root.Get(Member::geometry));
    if (const dom::element* connections = root.Get(Member::connections);
        connections && connections->type() == dom::element_type::ARRAY) {
      for (dom::element connection : AsArray(*connections)) {
        if (connection.type() != dom::element_type::OBJECT) continue;
        const dom::object object = AsObject(connection);
        auto member = [&](const char* name) -> std::size_t {
          dom::element value;
          return object.at_key(name).get(value) ? 0 : size(&value);
        };
        elements += member("elements");
        aggregates += member("aggregates");
        annotations += member("annotations");
        // Its name and its other objects are ids too.
        connectionIds += 1 + member("otherObjects");
      }
    }
    doc_.geometry.reserve(geometry);
    doc_.elements.reserve(elements);
    doc_.aggregates.reserve(aggregates);
    doc_.annotations.reserve(annotations);
    progress_.Phase("checking", geometry + elements + aggregates + annotations);
    return geometry + connectionIds + elements + aggregates + annotations;
  }

  // ---- Values ----

  Fields Object(dom::element value, std::initializer_list<Member> allowed) {
    if (value.type() != dom::element_type::OBJECT)
      Fail(std::string("expected an object, found ") + TypeName(value));
    Fields fields;
    const dom::object object = AsObject(value);
    for (dom::key_value_pair member : object) {
      Member name{};
      for (Member candidate : allowed) {
        if (member.key == MemberKey(candidate)) {
          name = candidate;
          break;
        }
      }
      if (name == Member{}) {
        In in(where_, member.key);
        Fail("unknown member " + Quoted(member.key));
      }
      if (fields.Get(name)) Duplicate(member.key);
      fields.Add(name, member.value);
    }
    return fields;
  }

  // Duplicate members are valid JSON, but one of them would be lost: refused where the second stands.
  [[noreturn]] void Duplicate(std::string_view key) const {
    if (!text_.data()) throw TextNeeded{where_.Pointer(), std::string(key)};
    RefuseDuplicate(json_, jsonOffset_, text_, doc_.path, where_.Pointer(), key);
  }

  dom::element Required(const Fields& fields, Member member) const {
    const dom::element* value = fields.Get(member);
    if (!value) Fail(std::string("missing required member \"") + MemberName(member) + "\"");
    return *value;
  }

  std::string_view ExpectString(dom::element value) const {
    if (value.type() != dom::element_type::STRING)
      Fail(std::string("expected a string, found ") + TypeName(value));
    const std::string_view text = value.get_string().value_unsafe();
    // A NUL would cut the text short in the host's strings.
    if (text.find('\0') != std::string_view::npos) Fail("a text must not contain NUL (\\u0000)");
    return text;
  }

  std::string_view ExpectId(dom::element value) const {
    const std::string_view id = ExpectString(value);
    if (id.empty()) Fail("an id must not be empty");
    return id;
  }

  int ExpectInt(dom::element value) const {
    if (value.type() == dom::element_type::UINT64) Fail("the number is out of range");
    if (value.type() != dom::element_type::INT64)
      Fail(std::string("expected an integer, found ") + TypeName(value));
    const std::int64_t number = value.get_int64().value_unsafe();
    if (number < INT_MIN || number > INT_MAX) Fail("the number is out of range");
    return static_cast<int>(number);
  }

  dom::array ExpectArray(dom::element value) const {
    if (value.type() != dom::element_type::ARRAY)
      Fail(std::string("expected an array, found ") + TypeName(value));
    return AsArray(value);
  }

  Text ItemOrigin(const Fields& fields) {
    const dom::element* origin = fields.Get(Member::origin);
    if (!origin) return {};
    In in(where_, Member::origin);
    return Keep(ExpectString(*origin));
  }

  // ---- Ids and references ----

  // Declares the id read at the current place.
  Text Declare(std::string_view id, Ref ref) {
    if (id == "Root") Fail("the id \"Root\" is reserved for the document");
    const auto [first, added] = ids_.Emplace(id, ref);
    if (!added)
      Fail("duplicate id " + Quoted(id) + " (first declared at " + DeclarationPointer(*first) + ")");
    return Keep(id);
  }

  // A reference read at the current place, resolved now when its object is declared already, else once
  // every object is. References are judged in the order read, as if all were judged at the end.
  void Refer(std::string_view id, Site site) {
    const std::uint64_t sequence = sequence_++;
    const Ref* ref = ids_.Find(id);
    if (!ref) {
      pending_.push_back({id, site, sequence});
      return;
    }
    if (std::string message = Mismatch(id, *ref, site.kind); !message.empty()) {
      if (!failure_) failure_ = Failure{sequence, where_.Pointer(), std::move(message)};
      return;
    }
    Store(site, *ref);
  }

  std::string Mismatch(std::string_view id, Ref ref, SiteKind kind) const {
    const Expected expected = ExpectedAt(kind);
    if (expected.Accepts(ref.role)) return {};
    return Quoted(id) + " is " + RoleName(ref.role) + ", not " + expected.what;
  }

  void Store(Site site, Ref ref) {
    switch (site.kind) {
      case SiteKind::GeometryPart:
        doc_.geometry[site.owner].part = ref.index;
        return;
      case SiteKind::ElementReference:
        doc_.indexes[doc_.elements[site.owner].references.begin + site.item] = ref.index;
        return;
      case SiteKind::AggregateChild:
        doc_.refs[doc_.aggregates[site.owner].children.begin + site.item] = ref;
        return;
      case SiteKind::ConnectionProduct:
        doc_.refs[doc_.connections[site.owner].products.begin + site.item] = ref;
        return;
      case SiteKind::ConnectionAggregate:
        doc_.connections[site.owner].connectionAggregate = ref.index;
        return;
      case SiteKind::TtrsValue:
      case SiteKind::TtrsId:
        doc_.indexes[doc_.annotations[site.owner].ttrs.begin + site.item] = ref.index;
        return;
      case SiteKind::ShownStep:
        doc_.refs[doc_.paths[doc_.annotations[site.owner].shown.begin + site.item].begin + site.step] = ref;
        return;
    }
  }

  void Resolve() {
    for (const Pending& pending : pending_) {
      const Ref* ref = ids_.Find(pending.id);
      std::string message = !ref ? "no object " + Quoted(pending.id) + " in the document"
                                 : Mismatch(pending.id, *ref, pending.site.kind);
      if (message.empty()) {
        Store(pending.site, *ref);
        continue;
      }
      if (failure_ && failure_->sequence < pending.sequence) break;
      throw DocumentError(SitePointer(pending.site), message);
    }
    if (failure_) throw DocumentError(failure_->where, failure_->message);
  }

  // An aggregate reached again while its own children are walked closes a cycle.
  void Cycles() const {
    enum : std::uint8_t { kNew, kWalking, kDone };
    std::vector<std::uint8_t> state(doc_.aggregates.size(), kNew);
    struct Frame {
      std::uint32_t aggregate;
      std::uint32_t next;  // the next child to look at
    };
    std::vector<Frame> trail;
    std::vector<std::uint32_t> height(doc_.aggregates.size(), 0);
    for (std::uint32_t start = 0; start < doc_.aggregates.size(); ++start) {
      if (state[start] != kNew) continue;
      state[start] = kWalking;
      trail.push_back({start, 0});
      while (!trail.empty()) {
        Frame& frame = trail.back();
        const Span children = doc_.aggregates[frame.aggregate].children;
        if (frame.next == children.size) {
          state[frame.aggregate] = kDone;
          Height(frame.aggregate, height);
          trail.pop_back();
          continue;
        }
        const std::uint32_t position = frame.next++;
        const Ref child = doc_.refs[children.begin + position];
        if (child.role != Role::Aggregate) continue;  // a geometry element
        if (state[child.index] == kWalking) {
          std::string cycle;
          auto from = std::find_if(trail.begin(), trail.end(),
                                   [&](const Frame& f) { return f.aggregate == child.index; });
          for (auto it = from; it != trail.end(); ++it)
            cycle.append(doc_.View(doc_.aggregates[it->aggregate].id)).append(" -> ");
          cycle.append(doc_.View(doc_.aggregates[child.index].id));
          throw DocumentError(SitePointer({SiteKind::AggregateChild, frame.aggregate, position}),
                              "cycle among aggregates: " + cycle);
        }
        if (state[child.index] == kNew) {
          state[child.index] = kWalking;
          trail.push_back({child.index, 0});
        }
      }
    }
  }

  // How many aggregates deep `aggregate` goes, once its children's heights are known. What walks an
  // annotation's aggregates may go as deep, so deeper chains are refused.
  void Height(std::uint32_t aggregate, std::vector<std::uint32_t>& height) const {
    const Span children = doc_.aggregates[aggregate].children;
    std::uint32_t deepest = 0;
    std::uint32_t through = 0;
    for (std::uint32_t i = 0; i < children.size; ++i) {
      const Ref child = doc_.refs[children.begin + i];
      if (child.role == Role::Aggregate && height[child.index] > deepest) {
        deepest = height[child.index];
        through = i;
      }
    }
    height[aggregate] = deepest + 1;
    if (height[aggregate] > kMaxNesting)
      throw DocumentError(SitePointer({SiteKind::AggregateChild, aggregate, through}),
                          "aggregates nested deeper than " + std::to_string(kMaxNesting));
  }

  // ---- Pointers made for messages, from the document read so far ----

  std::string ProductPointer(std::uint32_t index) const {
    std::vector<std::uint32_t> positions;
    for (std::uint32_t at = index; at != kNoIndex; at = doc_.products[at].parent)
      positions.push_back(doc_.products[at].position);
    std::string pointer;
    for (auto it = positions.rbegin(); it != positions.rend(); ++it)
      pointer += "/products/" + std::to_string(*it);
    return pointer;
  }

  // The connection a run of a list belongs to, and the place in it.
  std::string InConnection(Span qelapp::Connection::*list, const char* name, std::uint32_t index) const {
    for (std::size_t c = 0; c < doc_.connections.size(); ++c) {
      const Span span = doc_.connections[c].*list;
      if (index >= span.begin && index < span.end())
        return "/connections/" + std::to_string(c) + "/" + name + "/" + std::to_string(index - span.begin);
    }
    return "";
  }

  std::string DeclarationPointer(Ref ref) const {
    switch (ref.role) {
      case Role::Product:
        return ProductPointer(ref.index) + "/id";
      case Role::Part: {
        const qelapp::Part& part = doc_.parts[ref.index];
        return ProductPointer(part.product) + "/parts/" +
               std::to_string(ref.index - doc_.products[part.product].parts.begin) + "/id";
      }
      case Role::Geometry:
        return "/geometry/" + std::to_string(ref.index) + "/id";
      case Role::Connection:
        return "/connections/" + std::to_string(ref.index) + "/name";
      case Role::Aggregate:
        return InConnection(&qelapp::Connection::aggregates, "aggregates", ref.index) + "/id";
      case Role::Element:
        return InConnection(&qelapp::Connection::elements, "elements", ref.index) + "/id";
      case Role::Annotation:
        return InConnection(&qelapp::Connection::annotations, "annotations", ref.index) + "/id";
      case Role::Other:
        return InConnection(&qelapp::Connection::otherObjects, "otherObjects", ref.index);
    }
    return "";
  }

  std::string SitePointer(Site site) const {
    const std::string item = std::to_string(site.item);
    switch (site.kind) {
      case SiteKind::GeometryPart:
        return "/geometry/" + std::to_string(site.owner) + "/part";
      case SiteKind::ElementReference:
        return InConnection(&qelapp::Connection::elements, "elements", site.owner) + "/references/" + item;
      case SiteKind::AggregateChild:
        return InConnection(&qelapp::Connection::aggregates, "aggregates", site.owner) + "/children/" + item;
      case SiteKind::ConnectionProduct:
        return "/connections/" + std::to_string(site.owner) + "/products/" + item;
      case SiteKind::ConnectionAggregate:
        return "/connections/" + std::to_string(site.owner) + "/connectionAggregate";
      case SiteKind::TtrsValue:
        return InConnection(&qelapp::Connection::annotations, "annotations", site.owner) + "/TTRS/" + item;
      case SiteKind::TtrsId:
        return InConnection(&qelapp::Connection::annotations, "annotations", site.owner) + "/TTRS";
      case SiteKind::ShownStep:
        return InConnection(&qelapp::Connection::annotations, "annotations", site.owner) + "/shown/" + item +
               "/" + std::to_string(site.step);
    }
    return "";
  }

  // ---- The document's objects ----

  // The file the document was made from; the program keeps it as it is.
  void Origin(dom::element value) {
    In in(where_, Member::origin);
    const Fields fields = Object(value, {Member::format, Member::file, Member::sha256, Member::unit});
    doc_.origin.members = fields.Order();
    const dom::element file = Required(fields, Member::file);
    {
      In at(where_, Member::file);
      doc_.origin.file = Keep(ExpectString(file));
    }
    for (auto [member, text] :
         {std::pair{Member::format, &doc_.origin.format}, std::pair{Member::sha256, &doc_.origin.sha256},
          std::pair{Member::unit, &doc_.origin.unit}}) {
      if (const dom::element* found = fields.Get(member)) {
        In at(where_, member);
        *text = Keep(ExpectString(*found));
      }
    }
  }

  // What a viewer shows of the model: the meshes, in a file beside the document.
  void Display(dom::element value) {
    In in(where_, Member::display);
    const Fields fields = Object(value, {Member::mesh});
    doc_.display.members = fields.Order();
    const dom::element mesh = Required(fields, Member::mesh);
    In at(where_, Member::mesh);
    doc_.display.mesh = Keep(ExpectString(mesh));
  }

  // Products nest as deep as the document goes: each level is a list being read, kept on a stack.
  void Products(dom::element value) {
    struct Level {
      dom::array::iterator at, end;
      std::uint32_t owner;  // kNoIndex: the document
      dom::element parts;   // the owner's, read once its products are
      bool hasParts;
      std::uint32_t position;
      std::vector<std::uint32_t> products;
    };
    std::vector<Level> levels;
    auto open = [&](dom::element list, std::uint32_t owner, const dom::element* parts) {
      const dom::array array = ExpectArray(list);
      levels.push_back(
          {array.begin(), array.end(), owner, parts ? *parts : dom::element(), parts != nullptr, 0, {}});
    };
    open(value, kNoIndex, nullptr);
    while (!levels.empty()) {
      Level& level = levels.back();
      if (!(level.at != level.end)) {
        const Span span{static_cast<std::uint32_t>(doc_.indexes.size()),
                        static_cast<std::uint32_t>(level.products.size())};
        doc_.indexes.insert(doc_.indexes.end(), level.products.begin(), level.products.end());
        const std::uint32_t owner = level.owner;
        const bool hasParts = level.hasParts;
        const dom::element parts = level.parts;
        levels.pop_back();
        if (owner == kNoIndex) {
          doc_.topProducts = span;
          return;
        }
        doc_.products[owner].products = span;
        where_.Pop();  // its "products"
        if (hasParts) Parts(parts, owner);
        where_.Pop();  // the owner itself
        continue;
      }
      const dom::element item = *level.at;
      ++level.at;
      const std::uint32_t position = level.position++;
      const std::uint32_t owner = level.owner;
      where_.Push(position);
      const Fields fields = Object(item, {Member::id, Member::origin, Member::products, Member::parts});
      const auto index = static_cast<std::uint32_t>(doc_.products.size());
      Product product;
      product.parent = owner;
      product.position = position;
      product.members = fields.Order();
      {
        const dom::element id = Required(fields, Member::id);
        In at(where_, Member::id);
        product.id = Declare(ExpectId(id), {Role::Product, index});
      }
      product.origin = ItemOrigin(fields);
      doc_.products.push_back(product);
      level.products.push_back(index);
      if (const dom::element* children = fields.Get(Member::products)) {
        where_.Push(Member::products);
        open(*children, index, fields.Get(Member::parts));  // `level` is no more
        continue;
      }
      if (const dom::element* parts = fields.Get(Member::parts)) Parts(*parts, index);
      where_.Pop();
    }
  }

  void Parts(dom::element value, std::uint32_t product) {
    In in(where_, Member::parts);
    const dom::array list = ExpectArray(value);
    doc_.products[product].parts.begin = static_cast<std::uint32_t>(doc_.parts.size());
    std::size_t i = 0;
    for (dom::element item : list) {
      In at(where_, i++);
      Part(item, product);
      ++doc_.products[product].parts.size;
    }
  }

  void Part(dom::element value, std::uint32_t product) {
    const Fields fields = Object(value, {Member::id, Member::origin, Member::generated});
    const auto index = static_cast<std::uint32_t>(doc_.parts.size());
    qelapp::Part part;
    part.product = product;
    part.members = fields.Order();
    {
      const dom::element id = Required(fields, Member::id);
      In at(where_, Member::id);
      part.id = Declare(ExpectId(id), {Role::Part, index});
    }
    part.origin = ItemOrigin(fields);
    if (const dom::element* generated = fields.Get(Member::generated)) {
      In at(where_, Member::generated);
      part.generated.begin = static_cast<std::uint32_t>(doc_.generated.size());
      std::size_t i = 0;
      for (dom::element item : ExpectArray(*generated)) {
        In entry(where_, i++);
        doc_.generated.push_back(Generated(item));
        ++part.generated.size;
      }
    }
    doc_.parts.push_back(part);
  }

  GeneratedDimension Generated(dom::element value) {
    const Fields fields = Object(value, {Member::annotation, Member::kind, Member::name});
    GeneratedDimension generated;
    generated.members = fields.Order();
    {
      const dom::element annotation = Required(fields, Member::annotation);
      In at(where_, Member::annotation);
      generated.annotation = Keep(ExpectId(annotation));
    }
    {
      const dom::element kind = Required(fields, Member::kind);
      In at(where_, Member::kind);
      generated.kind = AnnotationKind(ExpectString(kind));
    }
    const dom::element name = Required(fields, Member::name);
    In at(where_, Member::name);
    generated.name = Keep(ExpectString(name));
    return generated;
  }

  std::uint8_t AnnotationKind(std::string_view kind) const {
    const std::uint8_t index = KindIndex(qelhost::model::AnnotationKinds(), kind);
    if (index == UINT8_MAX) Fail("unknown annotation kind " + Quoted(kind));
    return index;
  }

  void Geometry(dom::element value, std::size_t position) {
    In in(where_, position);
    const Fields fields =
        Object(value, {Member::id, Member::kinds, Member::alias, Member::part, Member::origin});
    const auto index = static_cast<std::uint32_t>(doc_.geometry.size());
    doc_.geometry.emplace_back();
    doc_.geometry.back().members = fields.Order();
    {
      const dom::element id = Required(fields, Member::id);
      In at(where_, Member::id);
      doc_.geometry.back().id = Declare(ExpectId(id), {Role::Geometry, index});
    }
    doc_.geometry.back().origin = ItemOrigin(fields);
    {
      const dom::element kinds = Required(fields, Member::kinds);
      In at(where_, Member::kinds);
      const dom::array list = ExpectArray(kinds);
      if (list.begin() == list.end()) Fail("a geometry object has at least one kind");
      Span span{static_cast<std::uint32_t>(doc_.geometryKinds.size()), 0};
      std::size_t i = 0;
      for (dom::element item : list) {
        In kind(where_, i++);
        const std::string_view name = ExpectString(item);
        const std::uint8_t code = KindIndex(qelhost::model::GeometryKindNames(), name);
        if (code == UINT8_MAX) Fail("unknown geometry kind " + Quoted(name));
        doc_.geometryKinds.push_back(code);
        ++span.size;
      }
      doc_.geometry.back().kinds = span;
    }
    if (const dom::element* alias = fields.Get(Member::alias)) {
      In at(where_, Member::alias);
      doc_.geometry.back().alias = Keep(ExpectString(*alias));
    }
    if (const dom::element* part = fields.Get(Member::part)) {
      In at(where_, Member::part);
      Refer(ExpectId(*part), {SiteKind::GeometryPart, index});
    }
    Advance();
  }

  void Connection(dom::element value, std::size_t position) {
    In in(where_, position);
    const Fields fields =
        Object(value, {Member::name, Member::products, Member::connectionAggregate, Member::otherObjects,
                       Member::aggregates, Member::elements, Member::annotations});
    const auto index = static_cast<std::uint32_t>(doc_.connections.size());
    doc_.connections.emplace_back();
    // Each list starts where the document's list stands now, and grows as it is read.
    auto connection = [&]() -> qelapp::Connection& { return doc_.connections[index]; };
    connection().members = fields.Order();
    connection().elements.begin = static_cast<std::uint32_t>(doc_.elements.size());
    connection().aggregates.begin = static_cast<std::uint32_t>(doc_.aggregates.size());
    connection().annotations.begin = static_cast<std::uint32_t>(doc_.annotations.size());
    connection().otherObjects.begin = static_cast<std::uint32_t>(doc_.texts.size());
    {
      const dom::element name = Required(fields, Member::name);
      In at(where_, Member::name);
      connection().name = Declare(ExpectId(name), {Role::Connection, index});
    }
    {
      const dom::element products = Required(fields, Member::products);
      In at(where_, Member::products);
      const dom::array list = ExpectArray(products);
      connection().products = {static_cast<std::uint32_t>(doc_.refs.size()), 0};
      std::uint32_t i = 0;
      for (dom::element item : list) {
        In product(where_, i);
        doc_.refs.push_back({});
        ++connection().products.size;
        Refer(ExpectId(item), {SiteKind::ConnectionProduct, index, i++});
      }
    }
    if (const dom::element* aggregate = fields.Get(Member::connectionAggregate);
        aggregate && aggregate->type() != dom::element_type::NULL_VALUE) {
      In at(where_, Member::connectionAggregate);
      Refer(ExpectId(*aggregate), {SiteKind::ConnectionAggregate, index});
    }
    if (const dom::element* others = fields.Get(Member::otherObjects)) {
      In at(where_, Member::otherObjects);
      std::size_t i = 0;
      for (dom::element item : ExpectArray(*others)) {
        In other(where_, i++);
        const auto slot = static_cast<std::uint32_t>(doc_.texts.size());
        doc_.texts.push_back({});
        ++connection().otherObjects.size;
        doc_.texts[slot] = Declare(ExpectId(item), {Role::Other, slot});
      }
    }
    if (const dom::element* elements = fields.Get(Member::elements)) {
      In at(where_, Member::elements);
      std::size_t i = 0;
      const dom::array array = ExpectArray(*elements);
      IdsAhead ahead(array, ids_);
      for (dom::element item : array) {
        ahead.Step();
        In element(where_, i++);
        Element(item);
        ++connection().elements.size;
      }
    }
    if (const dom::element* aggregates = fields.Get(Member::aggregates)) {
      In at(where_, Member::aggregates);
      std::size_t i = 0;
      for (dom::element item : ExpectArray(*aggregates)) {
        In aggregate(where_, i++);
        Aggregate(item);
        ++connection().aggregates.size;
      }
    }
    if (const dom::element* annotations = fields.Get(Member::annotations)) {
      In at(where_, Member::annotations);
      std::size_t i = 0;
      const dom::array array = ExpectArray(*annotations);
      IdsAhead ahead(array, ids_);
      for (dom::element item : array) {
        ahead.Step();
        In annotation(where_, i++);
        Annotation(item);
        ++connection().annotations.size;
      }
    }
  }

  void Element(dom::element value) {
    const Fields fields = Object(value, {Member::id, Member::jointType, Member::references});
    const auto index = static_cast<std::uint32_t>(doc_.elements.size());
    doc_.elements.emplace_back();
    doc_.elements.back().members = fields.Order();
    {
      const dom::element id = Required(fields, Member::id);
      In at(where_, Member::id);
      doc_.elements.back().id = Declare(ExpectId(id), {Role::Element, index});
    }
    if (const dom::element* joint = fields.Get(Member::jointType)) {
      In at(where_, Member::jointType);
      doc_.elements.back().jointType = ExpectInt(*joint);
    }
    const dom::element references = Required(fields, Member::references);
    In at(where_, Member::references);
    const dom::array list = ExpectArray(references);
    doc_.elements.back().references = {static_cast<std::uint32_t>(doc_.indexes.size()), 0};
    std::uint32_t i = 0;
    for (dom::element item : list) {
      In reference(where_, i);
      doc_.indexes.push_back(kNoIndex);
      ++doc_.elements[index].references.size;
      Refer(ExpectId(item), {SiteKind::ElementReference, index, i++});
    }
    Advance();
  }

  void Aggregate(dom::element value) {
    const Fields fields = Object(value, {Member::id, Member::jointType, Member::children});
    const auto index = static_cast<std::uint32_t>(doc_.aggregates.size());
    doc_.aggregates.emplace_back();
    doc_.aggregates.back().members = fields.Order();
    {
      const dom::element id = Required(fields, Member::id);
      In at(where_, Member::id);
      doc_.aggregates.back().id = Declare(ExpectId(id), {Role::Aggregate, index});
    }
    if (const dom::element* joint = fields.Get(Member::jointType)) {
      In at(where_, Member::jointType);
      doc_.aggregates.back().jointType = ExpectInt(*joint);
    }
    doc_.aggregates.back().children = {static_cast<std::uint32_t>(doc_.refs.size()), 0};
    if (const dom::element* children = fields.Get(Member::children)) {
      In at(where_, Member::children);
      std::uint32_t i = 0;
      for (dom::element item : ExpectArray(*children)) {
        In child(where_, i);
        doc_.refs.push_back({});
        ++doc_.aggregates[index].children.size;
        Refer(ExpectId(item), {SiteKind::AggregateChild, index, i++});
      }
    }
    Advance();
  }

  void Annotation(dom::element value) {
    const Fields fields =
        Object(value, {Member::id, Member::kind, Member::name, Member::alias, Member::DimensionType,
                       Member::ToleranceType, Member::version, Member::TTRS, Member::shown, Member::origin});
    const auto index = static_cast<std::uint32_t>(doc_.annotations.size());
    doc_.annotations.emplace_back();
    auto annotation = [&]() -> qelapp::Annotation& { return doc_.annotations[index]; };
    annotation().members = fields.Order();
    std::string_view id;
    {
      const dom::element given = Required(fields, Member::id);
      In at(where_, Member::id);
      id = ExpectId(given);
      annotation().id = Declare(id, {Role::Annotation, index});
    }
    annotation().origin = ItemOrigin(fields);
    {
      const dom::element kind = Required(fields, Member::kind);
      In at(where_, Member::kind);
      annotation().kind = AnnotationKind(ExpectString(kind));
    }
    for (auto [member, text] : {std::pair{Member::name, &qelapp::Annotation::name},
                                std::pair{Member::alias, &qelapp::Annotation::alias}}) {
      if (const dom::element* found = fields.Get(member)) {
        In at(where_, member);
        annotation().*text = Keep(ExpectString(*found));
      }
    }
    for (auto [member, number] : {std::pair{Member::DimensionType, &qelapp::Annotation::dimensionType},
                                  std::pair{Member::ToleranceType, &qelapp::Annotation::toleranceType},
                                  std::pair{Member::version, &qelapp::Annotation::version}}) {
      if (const dom::element* found = fields.Get(member)) {
        In at(where_, member);
        annotation().*number = ExpectInt(*found);
      }
    }
    if (const dom::element* ttrs = fields.Get(Member::TTRS)) {
      In at(where_, Member::TTRS);
      annotation().ttrs = {static_cast<std::uint32_t>(doc_.indexes.size()), 0};
      if (ttrs->type() == dom::element_type::ARRAY) {
        annotation().ttrsForm = TtrsForm::Array;
        std::uint32_t i = 0;
        const dom::array list = AsArray(*ttrs);
        for (dom::element item : list) {
          In inTtrs(where_, i);
          doc_.indexes.push_back(kNoIndex);
          ++annotation().ttrs.size;
          Refer(ExpectId(item), {SiteKind::TtrsValue, index, i++});
        }
      } else if (ttrs->type() == dom::element_type::STRING) {
        annotation().ttrsForm = TtrsForm::Id;
        doc_.indexes.push_back(kNoIndex);
        annotation().ttrs.size = 1;
        Refer(ExpectId(*ttrs), {SiteKind::TtrsId, index});
      } else if (ttrs->type() == dom::element_type::NULL_VALUE) {
        annotation().ttrsForm = TtrsForm::Null;
      } else {
        Fail(std::string("expected an aggregate id, an array of them or null, found ") + TypeName(*ttrs));
      }
    }
    if (const dom::element* shown = fields.Get(Member::shown)) {
      In at(where_, Member::shown);
      const dom::array paths = ExpectArray(*shown);
      annotation().shown = {static_cast<std::uint32_t>(doc_.paths.size()), 0};
      std::uint32_t i = 0;
      for (dom::element path : paths) {
        In in(where_, i);
        const dom::array steps = ExpectArray(path);
        doc_.paths.push_back({static_cast<std::uint32_t>(doc_.refs.size()), 0});
        ++annotation().shown.size;
        std::uint32_t j = 0;
        for (dom::element step : steps) {
          In inPath(where_, j);
          const std::string_view object = ExpectString(step);
          doc_.refs.push_back({});
          ++doc_.paths.back().size;
          // "" and the annotation's own id stand for the annotation itself.
          if (object.empty())
            doc_.refs.back() = {Role::Other, kNoIndex};
          else if (object == id)
            doc_.refs.back() = {Role::Annotation, index};
          else
            Refer(object, {SiteKind::ShownStep, index, i, j});
          ++j;
        }
        ++i;
      }
    }
    Advance();
  }

  Document& doc_;
  std::string_view json_;   // what simdjson read (the text without a byte order mark)
  std::size_t jsonOffset_;  // where it starts in the text
  std::string_view text_;
  Progress& progress_;
  std::uint64_t done_ = 0;
  Where where_;
  IdTable ids_;
  std::vector<Pending> pending_;
  std::uint64_t sequence_ = 0;
  std::optional<Failure> failure_;
};

}  // namespace

// ---- Loading -------------------------------------------------------------------------------------------

namespace {

// Parses and checks `text`. When it is `owned` (read from `path` for this parse), the text is given back as
// soon as the parser is done with it: simdjson's tree keeps its own copy of every string, and the text is
// needed again only to place a duplicate member, which reads the file again.
Document Parse(const std::string& text, std::string* owned, const std::string& path, Progress& shown) {
  Document document;
  document.path = path;
  document.textSize = text.size();
  // A byte order mark is no JSON, but a document may begin with one.
  const std::size_t skipped = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
  std::string_view json = std::string_view(text).substr(skipped);
  std::string_view kept = text;
  shown.Phase("parsing");
  {
    dom::document tree;
    {
      dom::parser parser;
      simdjson::error_code error = parser.allocate(json.size(), kMaxNesting);
      // The text is read where it is when the string has room for simdjson's padding after it.
      if (!error)
        error = parser
                    .parse_into_document(tree, json.data(), json.size(),
                                         text.capacity() - text.size() < simdjson::SIMDJSON_PADDING)
                    .error();
      if (error) RefuseText(text, path, error);
    }
    // Room for the texts the document keeps, which the text holds: what is not written to is never in
    // memory, and the store is not moved as it grows.
    document.store.reserve(text.size());
    // simdjson's tree holds its own copy of every string: a text read for this parse goes now, before the
    // document is made beside the tree.
    if (owned) {
      std::string().swap(*owned);
      json = kept = {};
    }
    try {
      Reader(document, json, skipped, kept, shown).Read(tree.root());
    } catch (const TextNeeded& needed) {
      // Only a duplicate member needs the text again, to say where both stand: the file is read once more.
      std::string why;
      const std::optional<std::string> again = ReadInputFile(path, &why);
      if (!again) throw DocumentError(needed.pointer, "duplicate member " + Quoted(needed.key));
      const std::size_t bom = again->rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
      RefuseDuplicate(std::string_view(*again).substr(bom), bom, *again, path, needed.pointer, needed.key);
    }
  }
  // The store was given the room of the whole text; it keeps a fraction of it.
  document.store.shrink_to_fit();
  return document;
}

}  // namespace

Document ParseDocument(const std::string& text, const std::string& path, Progress* progress) {
  Progress none;
  return Parse(text, nullptr, path, progress ? *progress : none);
}

Document LoadDocument(const std::string& path, Progress* progress) {
  std::string why;
  FileStamp stamp;
  // Room for simdjson's padding from the start, so that the text is parsed where it is read.
  std::optional<std::string> read = ReadInputFile(
      path, &why, simdjson::SIMDJSON_PADDING,
      [progress](std::uint64_t done, std::uint64_t total) {
        if (!progress) return;
        if (done == 0) progress->Phase("reading", total);
        progress->Advance(done);
      },
      &stamp);
  if (!read) throw DocumentError("", "cannot read " + path + ": " + why);
  Progress none;
  try {
    Document document = Parse(*read, &*read, path, progress ? *progress : none);
    document.stamp = stamp;
    return document;
  } catch (const DocumentError& error) {
    if (error.Where().rfind(path + ":", 0) == 0) throw;
    throw DocumentError(error.Where().empty() ? path : path + ": " + error.Where(), error.what());
  }
}

std::string Describe(const DocumentError& error) {
  return error.Where().empty() ? std::string(error.what()) : error.Where() + ": " + error.what();
}

}  // namespace qelapp

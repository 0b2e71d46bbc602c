// Writing a connection document: its compact form as JSON, each object's members in the order they were
// read, with the edits of a session's model when there is one. The layout is nlohmann-json's dump with a
// 2-space indent, so that a document it wrote comes back byte for byte.
#include <simdjson.h>

#include <charconv>
#include <stdexcept>
#include <unordered_set>
#include <vector>

#include "document/Document.h"
#include "document/DocumentInternal.h"
#include "io/Progress.h"
#include "qelhost/Model.h"

namespace qelapp {

namespace {

// Turns a document held as index tables back into indented JSON text, with the edits of a
// session's model laid over it when one is given. Each object carries the order of its members,
// and the writing methods walk that order, so a key comes out where it was read. All text goes
// through a few layout helpers into one buffer, which is either returned whole or handed to a sink
// piece by piece as it fills. The Serialize functions at the end choose the model, file names,
// progress and sink, and each Writer writes one text, once.
class Writer {
 public:
  // With a sink the text goes out in pieces of about `piece` bytes; without one it is kept whole.
  Writer(const Document& document, const qelhost::Model* model, Progress& progress,
         const FileNames* names = nullptr, const TextSink* sink = nullptr, std::size_t piece = 0)
      : doc_(document), model_(model), progress_(progress), names_(names), sink_(sink), piece_(piece) {}

  // The text, or what a sink did not take of it: "" once the sink took every piece.
  std::string Write() {
    // The total counts the same four kinds of object that call Advance while they are written.
    // Products, parts and connections are in neither, so adding a kind to one side means adding it
    // to the other.
    progress_.Phase("saving", doc_.geometry.size() + doc_.elements.size() + doc_.aggregates.size() +
                                  doc_.annotations.size());
    // A piece is cut only between members or items, so the buffer can run past `piece_` by the
    // text of the last one; the extra 4096 bytes leave room for that without growing the buffer.
    out_.reserve(sink_ ? piece_ + 4096 : doc_.textSize + 4096);
    Begin('{');
    for (int m = 0; m < doc_.members.Size(); ++m) {
      const Member member = doc_.members.At(m);
      Key(member);
      switch (member) {
        case Member::format:
          // The format and the version come from this program's constants, not from what was read.
          String(kDocumentFormat);
          break;
        case Member::version:
          Int(kDocumentVersion);
          break;
        case Member::description:
          String(doc_.View(doc_.description));
          break;
        case Member::origin:
          Texts(doc_.origin.members, {{Member::file, Named(doc_.origin.file, &FileNames::originFile)},
                                      {Member::format, doc_.View(doc_.origin.format)},
                                      {Member::sha256, doc_.View(doc_.origin.sha256)},
                                      {Member::unit, doc_.View(doc_.origin.unit)}});
          break;
        case Member::display:
          Texts(doc_.display.members, {{Member::mesh, Named(doc_.display.mesh, &FileNames::mesh)}});
          break;
        case Member::products:
          Products();
          break;
        case Member::geometry:
          Begin('[');
          for (const Geometry& geometry : doc_.geometry) {
            Next();
            WriteGeometry(geometry);
          }
          End(']');
          break;
        case Member::connections:
          Begin('[');
          for (const Connection& connection : doc_.connections) {
            Next();
            WriteConnection(connection);
          }
          End(']');
          break;
        default:
          break;
      }
    }
    End('}');
    out_ += '\n';
    // Hands over what is left after the last cut, the closing bracket and newline included. It
    // also empties the buffer, which is why the return value is "" with a sink.
    if (sink_) Flush();
    return std::move(out_);
  }

  // The sink stopped the writing.
  struct Stopped {};

 private:
  // ---- The layout ----

  void Begin(char bracket) {
    // Each open bracket has one entry in `empty_`, so the size of that vector is also the nesting
    // depth that Indent uses. Every Begin needs its End, or all later lines shift.
    out_ += bracket;
    empty_.push_back(true);
  }
  void End(char bracket) {
    // The entry is popped before indenting, so the closing bracket lines up with the line that
    // opened it. A bracket with nothing in it closes at once, giving [] or {} on one line.
    const bool empty = empty_.back();
    empty_.pop_back();
    if (!empty) {
      out_ += '\n';
      Indent();
    }
    out_ += bracket;
  }
  void Flush() {
    // A refusal leaves through an exception, because the writing may be many calls deep and each
    // of them would otherwise have to pass the stop on.
    if (!(*sink_)(out_)) throw Stopped{};
    out_.clear();
  }
  // Before each member or item.
  void Next() {
    // The cut comes before the separator, so a piece ends after a complete value or just after an
    // opening bracket, not inside a string. With a piece size of 0 each call hands over what has
    // gathered so far.
    if (sink_ && out_.size() >= piece_) Flush();
    // The comma belongs to the item that follows, so Next must be called only once it is certain
    // that an item will be written. Two items at depth 1 come out as a newline, two spaces and the
    // first, then a comma, a newline, two spaces and the second.
    out_ += empty_.back() ? "\n" : ",\n";
    empty_.back() = false;
    Indent();
  }
  void Indent() { out_.append(2 * empty_.size(), ' '); }
  void Key(Member member) {
    // Key does the separating itself: a caller writes Key and then one value, while an array item
    // needs its own call to Next. The name is put between quotes unescaped, so it must hold
    // nothing that JSON would escape.
    Next();
    out_ += '"';
    out_ += MemberName(member);
    out_ += "\": ";
  }
  void String(std::string_view text) { documentinternal::AppendJsonString(out_, text); }
  // A text of the session's model, which the document would be unreadable without.
  void ModelString(std::string_view text) {
    // Checked before anything of the text is appended. The exception is not Stopped, so it passes
    // through the Serialize functions to their caller, and a sink may already have taken earlier
    // pieces by then.
    if (!simdjson::validate_utf8(text.data(), text.size()))
      throw std::invalid_argument("a text to save is not valid UTF-8");
    String(text);
  }
  void Int(long long number) {
    // The longest value, -9223372036854775808, takes 20 characters, so the conversion always fits
    // and `error` needs no test.
    char digits[24];
    const auto [end, error] = std::to_chars(std::begin(digits), std::end(digits), number);
    out_.append(digits, end);
  }
  void Null() { out_ += "null"; }
  void Strings(const std::vector<std::string>& texts) {
    Begin('[');
    for (const std::string& text : texts) {
      Next();
      String(text);
    }
    End(']');
  }
  // For lists whose entries may differ in kind: each entry of `refs` carries its own role as well
  // as its index. The overload below reads `indexes`, which holds bare numbers, so there the
  // caller must say which table they point into.
  void Ids(Span span) {
    Begin('[');
    for (std::uint32_t i = span.begin; i < span.end(); ++i) {
      Next();
      String(doc_.IdOf(doc_.refs[i]));
    }
    End(']');
  }
  void Ids(Span span, Role role) {
    Begin('[');
    for (std::uint32_t i = span.begin; i < span.end(); ++i) {
      Next();
      String(doc_.IdOf({role, doc_.indexes[i]}));
    }
    End(']');
  }
  // An object of texts only.
  void Texts(MemberOrder members, std::initializer_list<std::pair<Member, std::string_view>> texts) {
    Begin('{');
    for (int m = 0; m < members.Size(); ++m) {
      const Member member = members.At(m);
      // The key is out before its text is looked up, so `texts` must have an entry for each member
      // that `members` can hold.
      Key(member);
      for (const auto& [name, text] : texts) {
        if (name == member) String(text);
      }
    }
    End('}');
  }
  // The name of a file the document names, as it is saved.
  std::string_view Named(Text written, std::optional<std::string> FileNames::*name) const {
    // Each file name is replaced on its own: one that was not set falls back to the document's. A
    // name set to an empty text still counts as set and is saved as "".
    if (names_ && names_->*name) return *(names_->*name);
    return doc_.View(written);
  }

  void Advance() { progress_.Advance(++done_); }

  // The ids of `values` that still stand for objects of the document. A deleted aggregate can still be held
  // by an annotation that shared it with a removed one; naming it would give a document that cannot be read.
  std::vector<std::string> Surviving(std::vector<std::string> values) const {
    // Needs a model, so callers test `model_` first. The order of the values that stay is
    // unchanged.
    std::erase_if(values, [&](const std::string& value) { return model_->IsDeleted(value); });
    return values;
  }

  // ---- The objects ----

  // Products nest as deep as the document goes: written with a stack of the products being written.
  void Products() {
    // Where the writing of one product stands, so that it can go on after a child has been
    // written. While `inProducts` is true, `member` stays on the "products" member and `next`
    // counts the children already started.
    struct Frame {
      std::uint32_t product;
      int member = 0;          // the next member to write
      std::uint32_t next = 0;  // in its "products", the next one to write
      bool inProducts = false;
    };
    std::vector<Frame> stack;
    Begin('[');
    for (std::uint32_t i = doc_.topProducts.begin; i < doc_.topProducts.end(); ++i) {
      Next();
      Begin('{');
      stack.push_back({doc_.indexes[i]});
      // Each pass takes one step for the innermost product. With members id and products and two
      // children, the passes write the id, open the list, write the first child to its end, then
      // the second, close the list, and find `member` equal to 2, which closes the object. Whoever
      // pushes a frame has already written its opening brace; the pass that pops it writes the
      // closing one.
      while (!stack.empty()) {
        Frame& frame = stack.back();
        const Product& product = doc_.products[frame.product];
        if (frame.inProducts) {
          if (frame.next < product.products.size) {
            // `next` is advanced before the push, since the push may move the stack's storage and
            // leave `frame` dangling.
            const std::uint32_t child = doc_.indexes[product.products.begin + frame.next++];
            Next();
            Begin('{');
            stack.push_back({child});  // `frame` is no more
            continue;
          }
          End(']');
          frame.inProducts = false;
          ++frame.member;
          continue;
        }
        if (frame.member == product.members.Size()) {
          End('}');
          stack.pop_back();
          continue;
        }
        const Member member = product.members.At(frame.member);
        Key(member);
        if (member == Member::products) {
          Begin('[');
          frame.inProducts = true;
          // `member` is not advanced here but when the list closes, so an empty list is closed by
          // the very next pass as [].
          continue;
        }
        if (member == Member::id) String(doc_.View(product.id));
        if (member == Member::origin) String(doc_.View(product.origin));
        if (member == Member::parts) {
          Begin('[');
          for (std::uint32_t p = product.parts.begin; p < product.parts.end(); ++p) {
            Next();
            WritePart(doc_.parts[p]);
          }
          End(']');
        }
        ++frame.member;
      }
    }
    End(']');
  }

  void WritePart(const Part& part) {
    std::vector<qelhost::model::GeneratedDimension> made;
    // Fetched before the members are walked, because it is needed either at the "generated" member
    // or after the last one. Without a model it stays empty and the part is written as read.
    if (model_) made = model_->GeneratedDimensions(doc_.String(part.id));
    Begin('{');
    for (int m = 0; m < part.members.Size(); ++m) {
      const Member member = part.members.At(m);
      Key(member);
      if (member == Member::id) String(doc_.View(part.id));
      if (member == Member::origin) String(doc_.View(part.origin));
      if (member == Member::generated) Generated(part, made);
    }
    // A part read without this member gets it at the end, and only when the session generated
    // something, so an untouched part gains no empty list.
    if (!made.empty() && !part.members.Has(Member::generated)) {
      Key(Member::generated);
      Generated(part, made);
    }
    End('}');
  }

  // What the document recorded, then what the session generated.
  void Generated(const Part& part, const std::vector<qelhost::model::GeneratedDimension>& made) {
    const auto& kinds = qelhost::model::AnnotationKinds();
    Begin('[');
    for (std::uint32_t g = part.generated.begin; g < part.generated.end(); ++g) {
      const GeneratedDimension& generated = doc_.generated[g];
      Next();
      Begin('{');
      for (int m = 0; m < generated.members.Size(); ++m) {
        const Member member = generated.members.At(m);
        Key(member);
        if (member == Member::annotation) String(doc_.View(generated.annotation));
        if (member == Member::kind) String(kinds[generated.kind]);
        if (member == Member::name) String(doc_.View(generated.name));
      }
      End('}');
    }
    // These come from the model with their kind as a text, whereas the recorded ones above hold an
    // index into `kinds`. The name goes through ModelString, so one that is ill-formed UTF-8 stops
    // the save.
    for (const qelhost::model::GeneratedDimension& dimension : made) {
      Next();
      Begin('{');
      Key(Member::annotation);
      String(dimension.annotation);
      Key(Member::kind);
      String(dimension.kind);
      Key(Member::name);
      ModelString(dimension.name);
      End('}');
    }
    End(']');
  }

  // Nothing here asks the model, so geometry is written as it was read even in an edited document.
  // `part` is an index, turned back into the id of the part it points to.
  void WriteGeometry(const Geometry& geometry) {
    const auto& kinds = qelhost::model::GeometryKindNames();
    Begin('{');
    for (int m = 0; m < geometry.members.Size(); ++m) {
      const Member member = geometry.members.At(m);
      Key(member);
      switch (member) {
        case Member::id:
          String(doc_.View(geometry.id));
          break;
        case Member::kinds:
          Begin('[');
          for (std::uint32_t k = geometry.kinds.begin; k < geometry.kinds.end(); ++k) {
            Next();
            String(kinds[doc_.geometryKinds[k]]);
          }
          End(']');
          break;
        case Member::alias:
          String(doc_.View(geometry.alias));
          break;
        case Member::part:
          String(doc_.View(doc_.parts[geometry.part].id));
          break;
        case Member::origin:
          String(doc_.View(geometry.origin));
          break;
        default:
          break;
      }
    }
    End('}');
    Advance();
  }

  void WriteConnection(const Connection& connection) {
    Begin('{');
    for (int m = 0; m < connection.members.Size(); ++m) {
      const Member member = connection.members.At(m);
      Key(member);
      switch (member) {
        case Member::name:
          String(doc_.View(connection.name));
          break;
        case Member::products:
          Ids(connection.products);
          break;
        case Member::connectionAggregate: {
          // kNoIndex must be caught before the table is indexed. An aggregate deleted in the
          // session also becomes null, since its own entry is left out of the text and the id
          // would name nothing.
          if (connection.connectionAggregate == kNoIndex) {
            Null();
            break;
          }
          const std::string_view id = doc_.View(doc_.aggregates[connection.connectionAggregate].id);
          if (model_ && model_->IsDeleted(std::string(id)))
            Null();
          else
            String(id);
          break;
        }
        case Member::otherObjects:
          Begin('[');
          for (std::uint32_t i = connection.otherObjects.begin; i < connection.otherObjects.end(); ++i) {
            Next();
            String(doc_.View(doc_.texts[i]));
          }
          End(']');
          break;
        case Member::elements:
          Begin('[');
          // No Next here: WriteElement and WriteAggregate call it themselves once they know the
          // object was not deleted. Calling it in the loop would leave a stray comma for each
          // deleted one.
          for (std::uint32_t e = connection.elements.begin; e < connection.elements.end(); ++e)
            WriteElement(doc_.elements[e]);
          End(']');
          break;
        case Member::aggregates:
          Begin('[');
          for (std::uint32_t a = connection.aggregates.begin; a < connection.aggregates.end(); ++a)
            WriteAggregate(doc_.aggregates[a]);
          End(']');
          break;
        case Member::annotations:
          WriteAnnotations(connection);
          break;
        default:
          break;
      }
    }
    End('}');
  }

  void WriteElement(const Element& element) {
    // Counted before the test for deletion, so that skipped objects still move the progress
    // towards its total.
    Advance();
    const std::string id = doc_.String(element.id);
    if (model_ && model_->IsDeleted(id)) return;
    Next();
    Begin('{');
    for (int m = 0; m < element.members.Size(); ++m) {
      const Member member = element.members.At(m);
      Key(member);
      if (member == Member::id) String(id);
      if (member == Member::jointType) Int(element.jointType);
      if (member == Member::references) {
        // With a model the references are asked for by id and replace the document's list
        // entirely; the two are not merged.
        if (model_)
          Strings(model_->ReferencesOf(id));
        else
          Ids(element.references, Role::Geometry);
      }
    }
    End('}');
  }

  void WriteAggregate(const Aggregate& aggregate) {
    Advance();
    const std::string id = doc_.String(aggregate.id);
    if (model_ && model_->IsDeleted(id)) return;
    std::vector<std::string> children;
    // Deleted children are dropped here once, for both places below that may write the list.
    if (model_) children = Surviving(model_->ChildrenOf(id));
    Next();
    Begin('{');
    for (int m = 0; m < aggregate.members.Size(); ++m) {
      const Member member = aggregate.members.At(m);
      Key(member);
      if (member == Member::id) String(id);
      if (member == Member::jointType) Int(aggregate.jointType);
      if (member == Member::children) {
        if (model_)
          Strings(children);
        else
          Ids(aggregate.children);
      }
    }
    // An aggregate read without children may have gained some since. Without a model `children` is
    // empty, so nothing is added to what was read.
    if (!children.empty() && !aggregate.members.Has(Member::children)) {
      Key(Member::children);
      Strings(children);
    }
    End('}');
  }

  void WriteAnnotations(const Connection& connection) {
    // The annotations the connection still holds; the others were removed. The content keeps the order the
    // document gave: matched in one walk beside the document's list when all of it is met in that order
    // (the ids are unique), else looked up in a set of it.
    std::vector<char> kept(connection.annotations.size, 1);
    if (model_) {
      const std::vector<std::string> content = model_->ContentOf(doc_.String(connection.name));
      std::size_t next = 0;
      // With A B C D in the document and A C D in the content, B is passed over, the others match
      // in turn and `next` ends at 3, the size of the content: done. With C A in the content only
      // C matches and `next` ends at 1 of 2, so the set below decides again for every annotation,
      // and A and C are written in the document's order.
      for (std::uint32_t i = 0; i < connection.annotations.size; ++i) {
        const std::string_view id = doc_.View(doc_.annotations[connection.annotations.begin + i].id);
        kept[i] = next < content.size() && content[next] == id;
        if (kept[i]) ++next;
      }
      if (next != content.size()) {
        // The set holds views into `content`, which must stay alive and unchanged while it is
        // used.
        const std::unordered_set<std::string_view> held(content.begin(), content.end());
        for (std::uint32_t i = 0; i < connection.annotations.size; ++i)
          kept[i] = held.count(doc_.View(doc_.annotations[connection.annotations.begin + i].id)) != 0;
      }
    }
    Begin('[');
    for (std::uint32_t n = connection.annotations.begin; n < connection.annotations.end(); ++n) {
      const Annotation& annotation = doc_.annotations[n];
      Advance();
      if (!kept[n - connection.annotations.begin]) continue;
      Next();
      WriteAnnotation(annotation);
    }
    End(']');
  }

  void WriteAnnotation(const Annotation& annotation) {
    const auto& kinds = qelhost::model::AnnotationKinds();
    const std::string id = doc_.String(annotation.id);
    const MemberOrder& members = annotation.members;
    // The model's name, where the document or the model has one.
    const bool named = model_ && (members.Has(Member::name) || model_->HasAttr(id, "Name"));
    Begin('{');
    for (int m = 0; m < members.Size(); ++m) {
      const Member member = members.At(m);
      Key(member);
      switch (member) {
        case Member::id:
          String(id);
          break;
        case Member::kind:
          String(kinds[annotation.kind]);
          break;
        case Member::name:
          if (named)
            ModelString(model_->AttrString(id, "Name"));
          else
            String(doc_.View(annotation.name));
          break;
        case Member::alias:
          String(doc_.View(annotation.alias));
          break;
        case Member::origin:
          String(doc_.View(annotation.origin));
          break;
        case Member::DimensionType:
          Int(annotation.dimensionType);
          break;
        case Member::ToleranceType:
          Int(annotation.toleranceType);
          break;
        case Member::version:
          Int(annotation.version);
          break;
        case Member::TTRS:
          Ttrs(annotation, id);
          break;
        case Member::shown:
          // A list of lists: each path is a span of its own, and Ids writes the inner brackets.
          Begin('[');
          for (std::uint32_t p = annotation.shown.begin; p < annotation.shown.end(); ++p) {
            Next();
            Ids(doc_.paths[p]);
          }
          End(']');
          break;
        default:
          break;
      }
    }
    // An annotation the document gave no name keeps none, unless it was given one since.
    if (named && !members.Has(Member::name)) {
      // Such a name goes after the members that were read. An empty one is skipped here, whereas a
      // member the document had is written even if its name is now empty.
      const std::string name = model_->AttrString(id, "Name");
      if (!name.empty()) {
        Key(Member::name);
        ModelString(name);
      }
    }
    End('}');
  }

  // As the model holds it now, in the form the document wrote it in.
  void Ttrs(const Annotation& annotation, const std::string& id) {
    if (model_ && model_->HasAttr(id, "TTRS")) {
      // The model may hold several values where the document's form has room for one. With A1 and
      // A2 surviving, the array form writes both and the other forms write A1; with none left they
      // give [] and null. A form read as null therefore becomes an id once the model has a value.
      const std::vector<std::string> values = Surviving(model_->AttrValues(id, "TTRS"));
      if (annotation.ttrsForm == TtrsForm::Array)
        Strings(values);
      else if (values.empty())
        Null();
      else
        String(values.front());
      return;
    }
    // Reached without a model, or when the model has no such attribute. The single id is the first
    // index of the span, so that form requires a span that is not empty.
    switch (annotation.ttrsForm) {
      case TtrsForm::Array:
        Ids(annotation.ttrs, Role::Aggregate);
        break;
      case TtrsForm::Id:
        String(doc_.IdOf({Role::Aggregate, doc_.indexes[annotation.ttrs.begin]}));
        break;
      case TtrsForm::Null:
        Null();
        break;
    }
  }

  // The document, model, progress, names and sink are held by reference or pointer, not copied, so
  // they must all outlive the Writer.
  const Document& doc_;
  const qelhost::Model* model_;  // null: the document as read
  Progress& progress_;
  const FileNames* names_;  // null: as written
  const TextSink* sink_;    // null: the text is kept whole
  std::size_t piece_;
  std::uint64_t done_ = 0;
  std::string out_;
  std::vector<bool> empty_;  // for each open bracket: nothing written in it yet
};

}  // namespace

std::string Serialize(const Document& document) {
  // Writer needs a Progress to report to, so a local one stands in when the caller has none. No
  // model or names are passed: this gives the document as it was read.
  Progress none;
  return Writer(document, nullptr, none).Write();
}

std::string Serialize(const UpdatedDocument& document, Progress* progress) {
  Progress none;
  return Writer(document.Original(), &document.Model(), progress ? *progress : none, &document.Names())
      .Write();
}

bool Serialize(const UpdatedDocument& document, const TextSink& sink, Progress* progress, std::size_t piece) {
  Progress none;
  Writer writer(document.Original(), &document.Model(), progress ? *progress : none, &document.Names(), &sink,
                piece);
  try {
    // The returned text is empty here, since the last flush went to the sink.
    writer.Write();
  } catch (const Writer::Stopped&) {
    // Only a refusal by the sink becomes false; other exceptions pass on. Pieces the sink took
    // before are not taken back, so undoing a partial text is up to the caller.
    return false;
  }
  return true;
}

std::string Serialize(const Json& json) {
  // The same two-space layout and final newline that Writer produces by hand; a change to either
  // must be made in both.
  return json.dump(2) + "\n";
}

}  // namespace qelapp

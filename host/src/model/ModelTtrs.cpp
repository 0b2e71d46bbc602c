// The "TTRS" texts of annotations: the aggregates, elements and values a text names, made as it is read.
#include "qelhost/Model.h"

#include <cctype>
#include <functional>
#include <stdexcept>

#include "ModelState.h"
#include "ModelSupport.h"

namespace qelhost {

namespace {

// Reads a TTRS text by recursive descent and makes the objects it names in the same pass. Parse
// handles the outermost value or bracketed list, and Item reads one id with its optional children,
// calling itself for each child. Ids are looked up in the model first, and make_ is called only
// for those not found. The position and the stack of open aggregates carry over between calls, so
// a parser serves for one text.
class TtrsParser {
 public:
  // The text is held by reference and must outlive the parser.
  TtrsParser(Model& model, const std::string& text,
             std::function<QELBaseUnknown*(const std::string&, bool)> make)
      : model_(model), text_(text), make_(std::move(make)) {}

  // Sets listValued from the first non-blank character, so "A" and "[A]" both give one value but
  // differ in the flag. Blank text gives no values and "[]" an empty list; "[A,]" fails, as an id
  // must follow the comma.
  std::vector<QELBaseUnknown*> Parse(bool& listValued) {
    std::vector<QELBaseUnknown*> values;
    SkipBlanks();
    listValued = Peek('[');
    if (listValued) {
      ++pos_;
      SkipBlanks();
      if (Peek(']')) {
        ++pos_;
      } else {
        for (;;) {
          values.push_back(Item(true));
          SkipBlanks();
          if (Peek(',')) {
            ++pos_;
            continue;
          }
          if (Peek(']')) {
            ++pos_;
            break;
          }
          Fail("expected ',' or ']'");
        }
      }
    } else if (pos_ < text_.size()) {
      values.push_back(Item(true));
    }
    SkipBlanks();
    if (pos_ < text_.size()) Fail("unexpected text");
    return values;
  }

 private:
  [[noreturn]] void Fail(const std::string& message) const {
    throw std::invalid_argument("TTRS \"" + text_ + "\": " + message + " at position " +
                                std::to_string(pos_));
  }
  bool Peek(char c) const { return pos_ < text_.size() && text_[pos_] == c; }
  void SkipBlanks() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n')) ++pos_;
  }
  static bool IdChar(char c) {
    // isalnum is undefined for negative values, which a plain char may hold, hence the cast.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == ':' || c == '-' ||
           c == '#';
  }

  QELBaseUnknown* Item(bool value) {
    SkipBlanks();
    const std::size_t start = pos_;
    while (pos_ < text_.size() && IdChar(text_[pos_])) ++pos_;
    if (pos_ == start) Fail("expected an id");
    const std::string id = text_.substr(start, pos_ - start);
    SkipBlanks();
    const bool hasChildren = Peek('[');
    QELBaseUnknown* object = model_.Find(id);
    auto* aggregate = dynamic_cast<model::Aggregate*>(object);
    // Catches cycles before anything is appended: in "A[B[A]]" the inner A is found open and
    // refused. Reaches also catches an existing aggregate that already leads to an open one.
    for (model::Aggregate* open : building_) {
      if (object && (object == open || (aggregate && aggregate->Reaches(open)))) {
        // Moves back so that the error reports where the id starts.
        pos_ = start;
        Fail("\"" + id + "\" would contain itself");
      }
    }
    if (!hasChildren) return object ? object : make_(id, value);
    if (object && !aggregate) {
      pos_ = start;
      Fail("\"" + id + "\" is no aggregate and cannot have children");
    }
    // Brackets make an aggregate even of a child: in "A[x,B[y]]" A and B become aggregates, x and
    // y elements.
    if (!aggregate) aggregate = dynamic_cast<model::Aggregate*>(make_(id, true));
    if (!aggregate->Children().empty()) {
      pos_ = start;
      Fail("\"" + id + "\" already has children");
    }
    // Must be open before its children are read, or the cycle check would miss it.
    building_.push_back(aggregate);
    ++pos_;  // '['
    SkipBlanks();
    if (Peek(']')) {
      ++pos_;
    } else {
      for (;;) {
        aggregate->AppendChild(Item(false));
        SkipBlanks();
        if (Peek(',')) {
          ++pos_;
          continue;
        }
        if (Peek(']')) {
          ++pos_;
          break;
        }
        Fail("expected ',' or ']'");
      }
    }
    building_.pop_back();
    return aggregate;
  }

  Model& model_;
  const std::string& text_;
  std::function<QELBaseUnknown*(const std::string&, bool)> make_;
  std::size_t pos_ = 0;
  std::vector<model::Aggregate*> building_;
};

}  // namespace

std::vector<QELBaseUnknown*> Model::ParseTtrs(const std::string& text, bool& listValued) {
  TtrsParser parser(*this, text, [this](const std::string& id, bool aggregate) -> QELBaseUnknown* {
    if (aggregate) return Aggregate(id).Get();
    return Element(id).Get();
  });
  return parser.Parse(listValued);
}

// An existing object is returned whatever its type; only an unknown id becomes an element.
QELBaseUnknown* Model::ChildById(const std::string& id) {
  if (QELBaseUnknown* object = Find(id)) return object;
  return Element(id).Get();
}

}  // namespace qelhost

// The record split of STEP files and the ISO 10303-21 strings: what a record is (through strings,
// comments and complex instances), what is refused before OpenCASCADE reads a file, and names written and
// read back as the same text.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "QELHostTest.h"
#include "Records.h"
#include "StepStrings.h"

namespace {

using qelstep::detail::DecodeStepString;
using qelstep::detail::EncodeStepString;
using qelstep::detail::Member;
using qelstep::detail::Parameter;
using qelstep::detail::RecordError;
using qelstep::detail::Records;

// A file up to its DATA section, and a whole file of the records `data`.
std::string Head() {
  return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('a'),'2;1');\nFILE_NAME('x','',(''),(''),'','','');\n"
         "FILE_SCHEMA(('AP242_MANAGED_MODEL_BASED_3D_ENGINEERING_MIM_LF'));\nENDSEC;\nDATA;\n";
}
// ENDSEC is appended as it is, so `data` has to end its last record with its own line break. Cases
// that cut a file short start from Head() instead, which adds no closing lines.
std::string File(const std::string& data) {
  return Head() + data + "ENDSEC;\nEND-ISO-10303-21;\n";
}
constexpr int kFirstDataLine = 8;

// The message of the error the split throws, or "" when it accepts the text.
std::string Refusal(const std::string& text) {
  // Constructing Records is the whole check, since the split throws from its constructor. An
  // exception of another type is not caught here and fails the calling test instead of passing for
  // a refusal.
  try {
    Records records(text);
  } catch (const RecordError& error) {
    return error.what();
  }
  return "";
}

// Each name goes through three checks: decoding gives it back, the written bytes keep to the rules
// for apostrophes and ASCII, and the split finds the string whole inside a record. The names are
// picked for what could end a string or a record early: apostrophes before a comma or parenthesis,
// semicolons, comment marks, backslashes and an entity name.
TEST(StepStringTest, NamesReadBackAsWrittenAndTheFileHoldsOnlyPrintableAscii) {
  const std::vector<std::string> names = {
      "",
      "Position.1",
      "it's",
      "x');",
      "'",
      "''",
      "a', b",
      "(a') ",
      "back\\slash\\",
      "\\X2\\00E9\\X0\\",  // the text of an escape, not the escape
      "Ø35 +0.2/-0",
      "é à ü ß",
      "⌖ Ø0.05 Ⓜ |A|B|C|",
      "漢字かな",
      "𝄞 and 😀",
      "line\nbreak\ttab",
      "/* not a comment */ ; #12",
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string written = EncodeStepString(name);
    EXPECT_EQ(DecodeStepString(written), name);
    // This has to stop the test: on an empty result front() and back() would be undefined, and
    // size() - 2 below would wrap around.
    ASSERT_GE(written.size(), 2u);
    EXPECT_EQ(written.front(), '\'');
    EXPECT_EQ(written.back(), '\'');
    const std::string inside = written.substr(1, written.size() - 2);
    for (std::size_t i = 0; i < inside.size(); ++i) {
      // Where plain char is signed, a stray UTF-8 byte such as 0xC3 would be reported as -61
      // instead of 195.
      const unsigned char c = static_cast<unsigned char>(inside[i]);
      EXPECT_TRUE(c >= 0x20 && c <= 0x7E) << "byte " << int(c) << " in " << written;
      if (c != '\'') continue;
      // Apostrophes come in pairs, and no pair is followed by what OpenCASCADE 7.6 takes for the end.
      ASSERT_TRUE(i + 1 < inside.size() && inside[i + 1] == '\'') << written;
      // The search starts behind the pair and passes over spaces, so a pair, a space and a comma
      // is caught as well. npos means that nothing but spaces is left in the string.
      const std::size_t next = inside.find_first_not_of(' ', i + 2);
      EXPECT_FALSE(next != std::string::npos && (inside[next] == ',' || inside[next] == ')')) << written;
      // Together with the loop's own step this moves past both apostrophes. Otherwise the second
      // of the pair in it''s would be taken for the first of a new one and fail on the s.
      ++i;
    }
    // The split takes the written string as one parameter of one record.
    const std::string text = File("#1=CARTESIAN_POINT(" + written + ",(0.,0.,0.));\n");
    // The "#12" in the last name must stay text here: taken for a reference it would be refused,
    // as the file has no #12.
    const Records records(text);
    ASSERT_EQ(records.Data().size(), 1u);
    const std::vector<Member> members = records.Members(records.Data()[0]);
    ASSERT_EQ(members.size(), 1u);
    // The string and the coordinate list. A comma or parenthesis inside the name must not add a
    // parameter.
    ASSERT_EQ(members[0].parameters.size(), 2u);
    const Parameter& string = members[0].parameters[0];
    EXPECT_EQ(string.kind, Parameter::Kind::String);
    // The span includes the enclosing apostrophes, which DecodeStepString expects around its
    // input.
    EXPECT_EQ(DecodeStepString(text.substr(string.begin, string.end - string.begin)), name);
  }
}

TEST(StepStringTest, TheEscapesOfTheStandardAreDecoded) {
  const struct {
    const char* written;
    const char* text;
  } cases[] = {
      {"'it''s'", "it's"},
      {"'a\\\\b'", "a\\b"},
      {"'\\X2\\00E9\\X0\\t\\X2\\00E9\\X0\\'", "été"},
      {"'\\X2\\6F2222F1\\X0\\'", "漢⋱"},
      {"'\\X2\\D834DD1E\\X0\\'", "𝄞"},  // a surrogate pair
      {"'\\X4\\0001D11E0001F600\\X0\\'", "𝄞😀"},
      {"'\\X\\E9t\\X\\E9'", "été"},
      {"'\\S\\i'", "é"},  // 0x69 + 0x80
      {"'\\PA\\\\S\\i'", "é"},
      {"'caf\xC3\xA9'", "café"},  // raw UTF-8, as some writers leave it
      {"''", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeStepString(c.written), c.text) << c.written;
  // The round trip above would accept several spellings of one name; these lines pin the exact
  // one. A character that fits four hex digits takes \X2\.
  EXPECT_EQ(EncodeStepString("é"), "'\\X2\\00E9\\X0\\'");
  EXPECT_EQ(EncodeStepString("a𝄞b"), "'a\\X4\\0001D11E\\X0\\b'");
  EXPECT_EQ(EncodeStepString("it's"), "'it''s'");
  // Doubled, this apostrophe would stand right before a parenthesis, which the first test rules
  // out, so it is written as its code 0027. Before the s above, doubling is enough.
  EXPECT_EQ(EncodeStepString("x')"), "'x\\X2\\0027\\X0\\)'");
  EXPECT_EQ(EncodeStepString("a\\b"), "'a\\\\b'");
  // A byte that is not UTF-8 becomes the replacement character instead of an error, so such a name
  // does not read back as it was.
  EXPECT_EQ(EncodeStepString("\xFF"), "'\\X2\\FFFD\\X0\\'");  // no UTF-8
}

TEST(StepRecordsTest, RecordsAreFoundThroughStringsCommentsAndComplexInstances) {
  const std::string data =
      "/* a comment; with #99 and ' in it */\n"
      "#1=PRODUCT('a;b','it''s (#98)',' /* no comment */ ',(#2));\n"
      "#2 = PRODUCT_CONTEXT ( '' , #3 , 'mechanical' ) ;\n"
      "#3=APPLICATION_CONTEXT(/* inside */'x');\n"
      "#4=(\n"
      "GEOMETRIC_TOLERANCE('Position.1','',#5,#1)\n"
      "GEOMETRIC_TOLERANCE_WITH_DATUM_REFERENCE((#1,#1))\n"
      "POSITION_TOLERANCE()\n"
      ");\n"
      "#5=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.E-3),#3);\n"
      "#7=\"0123\";\n";
  const std::string text = File(data);
  // That this is accepted at all shows that #98 and #99 are not counted as references: neither is
  // in the file, and one stands in a string, the other in a comment.
  const Records records(text);
  ASSERT_EQ(records.Data().size(), 6u);
  const auto numbers = [&] {
    std::vector<int> all;
    for (const auto& record : records.Data()) all.push_back(record.number);
    return all;
  }();
  EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 4, 5, 7}));
  const auto& product = *records.Find(1);
  EXPECT_EQ(records.Span(product), "#1=PRODUCT('a;b','it''s (#98)',' /* no comment */ ',(#2));");
  EXPECT_EQ(product.line, kFirstDataLine + 1);
  // begin() and end() come from two separate calls, so both must view the same storage kept by
  // `records`, not a temporary copy.
  EXPECT_EQ(std::vector<int>(records.References(product).begin(), records.References(product).end()),
            std::vector<int>{2});
  const auto& context = *records.Find(2);
  EXPECT_EQ(records.Span(context), "#2 = PRODUCT_CONTEXT ( '' , #3 , 'mechanical' ) ;");
  ASSERT_EQ(records.Types(context).size(), 1u);
  EXPECT_EQ(records.Types(context)[0], "PRODUCT_CONTEXT");
  const auto& tolerance = *records.Find(4);
  EXPECT_EQ(tolerance.line, kFirstDataLine + 4);
  EXPECT_EQ(std::vector<std::string_view>(records.Types(tolerance).begin(), records.Types(tolerance).end()),
            (std::vector<std::string_view>{"GEOMETRIC_TOLERANCE", "GEOMETRIC_TOLERANCE_WITH_DATUM_REFERENCE",
                                           "POSITION_TOLERANCE"}));
  // References are gathered across the members in file order with repeats kept: #5 and #1 from the
  // first member, then #1 twice from the list in the second.
  EXPECT_EQ(std::vector<int>(records.References(tolerance).begin(), records.References(tolerance).end()),
            (std::vector<int>{5, 1, 1, 1}));
  // A typed parameter is no type of the record; a number's exponent is no name.
  const auto& measure = *records.Find(5);
  ASSERT_EQ(records.Types(measure).size(), 1u);
  EXPECT_EQ(records.Types(measure)[0], "LENGTH_MEASURE_WITH_UNIT");
  // A number the file skips gives a null pointer, so a result of Find has to be checked unless the
  // record is known to exist.
  EXPECT_EQ(records.Find(6), nullptr);
  // The index is the position in Data(), not the number less one: with #6 absent, #7 is the sixth
  // record.
  EXPECT_EQ(records.IndexOf(7), 5);
  ASSERT_EQ(records.Header().size(), 3u);
  EXPECT_EQ(records.Types(records.Header()[0])[0], "FILE_DESCRIPTION");

  // The parameters, with their spans.
  const std::vector<Member> members = records.Members(tolerance);
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[1].type, "GEOMETRIC_TOLERANCE_WITH_DATUM_REFERENCE");
  ASSERT_EQ(members[0].parameters.size(), 4u);
  // begin and end are offsets into the whole text, not into the record's span.
  EXPECT_EQ(text.substr(members[0].parameters[0].begin,
                        members[0].parameters[0].end - members[0].parameters[0].begin),
            "'Position.1'");
  EXPECT_EQ(members[0].parameters[2].kind, Parameter::Kind::Reference);
  EXPECT_EQ(members[0].parameters[2].number, 5);
  // The outer parentheses hold the parameters and the inner ones make a list, so ((#1,#1)) is one
  // parameter of two items.
  ASSERT_EQ(members[1].parameters.size(), 1u);
  EXPECT_EQ(members[1].parameters[0].kind, Parameter::Kind::List);
  EXPECT_EQ(members[1].parameters[0].items.size(), 2u);
  // Empty parentheses give no parameter, not one empty parameter.
  EXPECT_TRUE(members[2].parameters.empty());
  const std::vector<Member> typed = records.Members(measure);
  ASSERT_EQ(typed.size(), 1u);
  ASSERT_EQ(typed[0].parameters.size(), 2u);
  EXPECT_EQ(typed[0].parameters[0].kind, Parameter::Kind::Typed);
  EXPECT_EQ(typed[0].parameters[0].keyword, "LENGTH_MEASURE");
  const std::vector<Member> spaced = records.Members(context);
  ASSERT_EQ(spaced[0].parameters.size(), 3u);
  // The spaces around a parameter lie outside its span.
  EXPECT_EQ(
      text.substr(spaced[0].parameters[2].begin, spaced[0].parameters[2].end - spaced[0].parameters[2].begin),
      "'mechanical'");
}

// The record's own parentheses count as the first level, so depth 3 gives ('',((0.))). The depth
// must be at least 1, or the cast turns a negative count into a huge one.
std::string Nested(int depth) {
  return "#1=CARTESIAN_POINT(''," + std::string(static_cast<std::size_t>(depth - 1), '(') + "0." +
         std::string(static_cast<std::size_t>(depth - 1), ')') + ");\n";
}

TEST(StepRecordsTest, WhatOpenCascadeCannotReadSafelyIsRefusedWithTheLineAtFault) {
  const struct {
    const char* label;
    // Many of the records refer to #1, themselves, so that no missing reference hides the fault
    // meant. The 40 characters kept of the header end just behind the two parentheses that open
    // FILE_DESCRIPTION.
    std::string text;
    const char* says;  // "" when the text is accepted
  } cases[] = {
      {"nested as deep as allowed", File(Nested(Records::kMaxDepth)), ""},
      {"nested one deeper", File(Nested(Records::kMaxDepth + 1)),
       "line 8: #1 nests lists deeper than 1000 levels"},
      {"nested 100,000 deep", File(Nested(100000)), "line 8: #1 nests lists deeper than 1000 levels"},
      {"a header nested too deep",
       "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(" + std::string(2000, '(') + std::string(2000, ')') +
           ",'2;1');\nENDSEC;\n",
       "line 3: FILE_DESCRIPTION nests lists deeper than 1000 levels"},
      {"a number given twice",
       File("#1=CARTESIAN_POINT('',(0.));\n#2=DIRECTION('',(1.));\n#1=DIRECTION('',(0.));\n"),
       "line 10: #1 is given again (first on line 8)"},
      {"a reference to nothing",
       File("#1=LINE('',#2,#3);\n#2=CARTESIAN_POINT('',(0.));\n#4=VECTOR('',#5,1.);\n"),
       "line 8: #1 refers to #3, which is not in the file (and 1 more)"},
      {"a reference inside a typed list to nothing",
       File("#1=ITEM_IDENTIFIED_REPRESENTATION_USAGE('',$,#1,#1,SET_REPRESENTATION_ITEM((#854,#1)));\n"),
       "line 8: #1 refers to #854, which is not in the file"},
      {"a negative reference", File("#1=LINE('',#-2,#1);\n"),
       "line 8: #1 refers to #-2, which is no entity number"},
      {"a negative entity number", File("#-1=LINE('',#1,#1);\n"), "line 8: a record that begins with \"#\""},
      {"too large an entity number", File("#99999999999=LINE('',#1,#1);\n"),
       "line 8: #99999999999 is too large an entity number"},
      {"a '#' without a number", File("#1=LINE('',# ,#1);\n"), "line 8: #1: a \"#\" that names no entity"},
      {"no '='", File("#1 LINE('',#1,#1);\n"), "line 8: #1 is not followed by \"=\""},
      {"parentheses left open", File("#1=(((((LINE('',#1,#1);\n"),
       "line 8: #1: \";\" before its parentheses"},
      {"a parenthesis closing nothing", File("#1=LINE('',#1,#1));\n"), "line 8: #1: a \")\" closes nothing"},
      {"cut in a string", Head() + "#1=LINE('',#1,#1);\n#2=PRODUCT('a;b",
       "line 9: unexpected end of file in #2"},
      {"cut in a record", Head() + "#2=PRODUCT('a',", "line 8: unexpected end of file in #2"},
      {"cut in a binary", Head() + "#2=PRODUCT(\"0AB", "line 8: unexpected end of file in #2"},
      {"cut in the header", Head().substr(0, 40), "line 3: unexpected end of file in FILE_DESCRIPTION"},
      {"a comment after the end", File("") + "/* never closed", ""},  // not read
      {"a comment cut in the data", Head() + "/* never closed",
       "line 8: unexpected end of file in a comment"},
      {"no end of the data section", Head() + "#1=LINE('',#1,#1);\n", "no ENDSEC"},
      {"an entity in the header", "ISO-10303-21;\nHEADER;\n#1=LINE('',#1,#1);\nENDSEC;\n",
       "line 3: #1 is outside the DATA section"},
      {"garbage in the data section", File("LINE('',#1,#1);\n"), "line 8: \"LINE\" in the DATA section"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string refusal = Refusal(c.text);
    // Accepted texts need their own branch: an empty string is found in any message, so the search
    // below would pass whatever the refusal.
    if (*c.says == '\0')
      EXPECT_EQ(refusal, "");
    else
      EXPECT_NE(refusal.find(c.says), std::string::npos) << refusal;
  }
}

}  // namespace

// How the importer writes numbers and tells names: the shortest decimal text of a value or its text to a
// number of digits, drawings' inch numbers, and whether a face's name in the file is one a person gave it.
#pragma once

#include <string>

namespace qelstep::detail {

// The shortest decimal text that reads back as the value: 35, 0.75, 12.7.
std::string Decimal(double value);

// The value to `digits` places after the point, rounded half away from zero: Fixed(0.254, 2) is "0.25",
// Fixed(12, 2) "12.00". Never "-0".
std::string Fixed(double value, int digits);

// The digits after the point of a number's text: 2 for "0.25", 0 for "35".
int DigitsOf(const std::string& number);

// A number as drawings in inches write it (ASME Y14.5): no zero before the point of a value under one
// inch, ".015", "-.001"; "0" and "1.25" as they are.
std::string InchNumber(const std::string& number);

// Whether a face's name in the file is one a person gave it ("Bore", "Datum face A"). CAD systems fill
// the name with ids of their own ("1103|3898850384", "42") or "NONE", which are no names: a given name
// has a letter.
bool IsGivenName(const std::string& name);

}  // namespace qelstep::detail

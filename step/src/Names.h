// How the importer writes numbers and tells names: the shortest decimal text of a value, and whether a
// face's name in the file is one a person gave it.
#pragma once

#include <string>

namespace qelstep::detail {

// The shortest decimal text that reads back as the value: 35, 0.75, 12.7.
std::string Decimal(double value);

// Whether a face's name in the file is one a person gave it ("Bore", "Datum face A"). CAD systems fill
// the name with ids of their own ("1103|3898850384", "42") or "NONE", which are no names: a given name
// has a letter.
bool IsGivenName(const std::string& name);

}  // namespace qelstep::detail

// The text a drafter writes for a PMI item: "Ø12.7 ±0.1", "60° ±0.5°", "⌖ Ø0.05 Ⓜ |A|B|C|", "⏥ 0.02".
#pragma once

#include <XCAFDimTolObjects_DimensionObject.hxx>

#include <optional>
#include <string>
#include <vector>

#include "Mapping.h"

namespace qelstep::detail {

struct DatumReference {
  std::string letter;
  std::string material;  // "Ⓜ", "Ⓛ" or ""
  int position = 0;      // primary 1, secondary 2, tertiary 3
};

struct ToleranceValues {
  double value = 0;
  bool diameter = false;
  bool sphericalDiameter = false;
  std::string material;           // "Ⓜ", "Ⓛ" or ""
  std::vector<int> modifiers;     // XCAFDimTolObjects_GeomToleranceModif
  std::optional<double> unequal;  // the displacement of an unequally disposed zone
};

// The shortest decimal text that reads back as the value: 35, 0.75, 12.7.
std::string Decimal(double value);

bool HasValue(const XCAFDimTolObjects_DimensionObject& dimension);
std::string DimensionName(const DimensionRow& row, const XCAFDimTolObjects_DimensionObject& dimension);
std::string ToleranceName(const ToleranceRow& row, const ToleranceValues& values,
                          const std::vector<DatumReference>& references);
// "|A|BⓂ|C|"
std::string FrameName(const std::vector<DatumReference>& references);

// Whether a face's name in the file is one a person gave it ("Bore", "Datum face A"). CAD systems fill
// the name with ids of their own ("1103|3898850384", "42") or "NONE", which are no names: a given name
// has a letter.
bool IsGivenName(const std::string& name);

}  // namespace qelstep::detail

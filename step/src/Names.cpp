#include "Names.h"

#include <TColStd_HArray1OfReal.hxx>
#include <XCAFDimTolObjects_DimensionFormVariance.hxx>
#include <XCAFDimTolObjects_DimensionGrade.hxx>
#include <XCAFDimTolObjects_GeomToleranceModif.hxx>

#include <cctype>
#include <charconv>
#include <cmath>

namespace qelstep::detail {

std::string Decimal(double value) {
  if (value == 0) return "0";  // also -0
  // Ten significant digits at most: what a drafter wrote, not the binary noise of the CAD system's
  // arithmetic (0.254000000000003 is 0.254).
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 9);
  double rounded = value;
  std::from_chars(buffer, result.ptr, rounded);
  result = std::to_chars(buffer, buffer + sizeof buffer, rounded, std::chars_format::fixed);
  return std::string(buffer, result.ptr);
}

bool HasValue(const XCAFDimTolObjects_DimensionObject& dimension) {
  const Handle(TColStd_HArray1OfReal) values = dimension.GetValues();
  return !values.IsNull() && values->Length() > 0;
}

namespace {

// ISO 286 letters of a fit, as XCAFDimTolObjects_DimensionFormVariance lists them.
const char* const kFormVariances[] = {"",  "a", "b",  "c", "cd", "d", "e",  "ef", "f", "fg",
                                      "g", "h", "js", "j", "k",  "m", "n",  "p",  "r", "s",
                                      "t", "u", "v",  "x", "y",  "z", "za", "zb", "zc"};

std::string Fit(const XCAFDimTolObjects_DimensionObject& dimension) {
  Standard_Boolean hole = false;
  XCAFDimTolObjects_DimensionFormVariance variance = XCAFDimTolObjects_DimensionFormVariance_None;
  XCAFDimTolObjects_DimensionGrade grade = XCAFDimTolObjects_DimensionGrade_IT01;
  if (!dimension.GetClassOfTolerance(hole, variance, grade) ||
      variance == XCAFDimTolObjects_DimensionFormVariance_None)
    return "";
  std::string letters = kFormVariances[variance];
  if (hole)
    for (char& c : letters) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // IT01, IT0, IT1, … IT18
  const int number = static_cast<int>(grade) - 1;
  return " " + letters + (number < 0 ? "01" : std::to_string(number));
}

}  // namespace

std::string DimensionName(const DimensionRow& row, const XCAFDimTolObjects_DimensionObject& dimension) {
  if (!HasValue(dimension)) return row.stepName;
  const std::string unit = row.unit;
  std::string text = row.prefix;
  if (dimension.IsDimWithRange()) {
    text += Decimal(dimension.GetUpperBound()) + unit + "/" + Decimal(dimension.GetLowerBound()) + unit;
  } else {
    text += Decimal(dimension.GetValue()) + unit;
    if (dimension.IsDimWithPlusMinusTolerance()) {
      const double upper = dimension.GetUpperTolValue();
      const double lower = dimension.GetLowerTolValue();  // XDE keeps the lower deviation's magnitude
      if (upper == lower)
        text += " ±" + Decimal(upper) + unit;
      else
        text += " +" + Decimal(upper) + unit + "/-" + Decimal(lower) + unit;
    }
    text += Fit(dimension);
  }
  // An angle's qualifier is which of the angles between its features it is, not a limit.
  if (*row.unit) return text;
  if (dimension.GetQualifier() == XCAFDimTolObjects_DimensionQualifier_Min) text += " MIN";
  if (dimension.GetQualifier() == XCAFDimTolObjects_DimensionQualifier_Max) text += " MAX";
  if (dimension.GetQualifier() == XCAFDimTolObjects_DimensionQualifier_Avg) text += " AVG";
  return text;
}

bool IsGivenName(const std::string& name) {
  std::string upper;
  for (unsigned char c : name) upper += static_cast<char>(std::toupper(c));
  if (upper == "NONE") return false;
  // Any byte of a non-ASCII character counts: it is part of a letter of some script, or a symbol.
  for (unsigned char c : name)
    if (std::isalpha(c) || c >= 0x80) return true;
  return false;
}

std::string FrameName(const std::vector<DatumReference>& references) {
  std::string text = "|";
  for (const DatumReference& reference : references) text += reference.letter + reference.material + "|";
  return text;
}

std::string ToleranceName(const ToleranceRow& row, const ToleranceValues& values,
                          const std::vector<DatumReference>& references) {
  std::string text = row.symbol;
  text += " ";
  if (values.diameter) text += "Ø";
  if (values.sphericalDiameter) text += "SØ";
  text += Decimal(values.value);
  if (!values.material.empty()) text += " " + values.material;
  for (int modifier : values.modifiers) {
    switch (modifier) {
      case XCAFDimTolObjects_GeomToleranceModif_Free_State:
        text += " Ⓕ";
        break;
      case XCAFDimTolObjects_GeomToleranceModif_Tangent_Plane:
        text += " Ⓣ";
        break;
      case XCAFDimTolObjects_GeomToleranceModif_Statistical_Tolerance:
        text += " ⟨ST⟩";
        break;
      case XCAFDimTolObjects_GeomToleranceModif_Common_Zone:
        text += " CZ";
        break;
      case XCAFDimTolObjects_GeomToleranceModif_Reciprocity_Requirement:
        text += " Ⓡ";
        break;
      default:  // all around, all over and the rest are drawn on the leader, not in the frame
        break;
    }
  }
  if (values.unequal) text += " Ⓤ " + Decimal(*values.unequal);
  if (!references.empty()) text += " " + FrameName(references);
  return text;
}

}  // namespace qelstep::detail

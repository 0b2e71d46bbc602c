// Interfaces that tell the kind of a geometry object.
#pragma once

#include "QELTypes.h"

// Declares one named identifier per kind of geometry, from points and lines to curves and surfaces
// in general. QELGUID equality compares the text of the names, so two kinds must not share a
// string.
inline constexpr IID IID_QELPlane{"QELPlane"};
inline constexpr IID IID_QELCylinder{"QELCylinder"};
inline constexpr IID IID_QELCircle{"QELCircle"};
inline constexpr IID IID_QELCone{"QELCone"};
inline constexpr IID IID_QELRevolutionSurface{"QELRevolutionSurface"};
inline constexpr IID IID_QELLine{"QELLine"};
inline constexpr IID IID_QELPoint{"QELPoint"};
inline constexpr IID IID_QELTabulatedCylinder{"QELTabulatedCylinder"};
inline constexpr IID IID_QELSphere{"QELSphere"};
inline constexpr IID IID_QELTorus{"QELTorus"};
inline constexpr IID IID_QELCurve{"QELCurve"};
inline constexpr IID IID_QELSurface{"QELSurface"};

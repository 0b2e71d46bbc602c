// Basic types of the host object model: statuses, booleans and interface identifiers.
#pragma once

#include <cstdint>
#include <cstring>

using HRESULT = std::int32_t;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);

constexpr bool SUCCEEDED(HRESULT hr) {
  return hr >= 0;
}
constexpr bool FAILED(HRESULT hr) {
  return hr < 0;
}

// One-byte boolean of the host.
using QELBoolean = unsigned char;
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Interface and class identifiers are named; two identifiers are equal when their names are.
struct QELGUID {
  const char* name;
};
using IID = QELGUID;
using CLSID = QELGUID;

inline bool operator==(const QELGUID& a, const QELGUID& b) {
  return a.name == b.name || (a.name && b.name && std::strcmp(a.name, b.name) == 0);
}
inline bool operator!=(const QELGUID& a, const QELGUID& b) {
  return !(a == b);
}

inline constexpr IID IID_IUnknown{"IUnknown"};
inline constexpr CLSID CLSID_QELBaseUnknown{"QELBaseUnknown"};

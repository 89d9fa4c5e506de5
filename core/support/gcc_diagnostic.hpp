#pragma once

// A gcc warning turned off over the few lines where gcc is wrong, with a
// comment there saying why:
//   ZEV_GCC_DIAGNOSTIC(push)
//   ZEV_GCC_DIAGNOSTIC(ignored "-Wrestrict")
//   ...
//   ZEV_GCC_DIAGNOSTIC(pop)
// gcc 12 honours it for code inlined into those lines too. Other compilers
// (clang builds the fuzz targets) know neither the pragma's warnings nor
// their faults, and see nothing.
#if defined(__GNUC__) && !defined(__clang__)
#define ZEV_GCC_DIAGNOSTIC(what) _Pragma(ZEV_GCC_DIAGNOSTIC_TEXT(GCC diagnostic what))
#define ZEV_GCC_DIAGNOSTIC_TEXT(text) #text
#else
#define ZEV_GCC_DIAGNOSTIC(what)
#endif

// Typed entry points of the codec libraries, which are never linked but looked up by name at run time.
#pragma once

// LookUp is one of the table's codec lookups (Mem_GetX264EncodeFunction and its kind). Entry answers
// NULL when the library or the name is missing.
template <void *(*LookUp)(const char *)> struct MemCodecLibrary {
    template <typename Fn> static Fn *Entry(const char *pcName) { return reinterpret_cast<Fn *>(LookUp(pcName)); }
};

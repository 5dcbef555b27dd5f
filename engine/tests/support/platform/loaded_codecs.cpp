#include "support/platform/loaded_codecs.h"

#include "mem_sys.h"

LoadedCodecs::LoadedCodecs(const std::vector<Codec> &present) : dir_(present) {
    Mem_LoadSysFuncs();
    Mem_Load();
}

LoadedCodecs::~LoadedCodecs() {
    Mem_Unload();
    Mem_UnloadSysFuncs();
}

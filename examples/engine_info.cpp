// Loads the engine the way a host does and prints which codec libraries it found.
#include <cstdio>

#include "engine.h"

int main() {
    Mem_LoadSysFuncs();
    Mem_Load();
    const MemSysFuncTable *table = Mem_GetSysFuncSenv();
    std::printf("openh264: %s\n", table->hOpenh264 ? "loaded" : "missing");
    std::printf("x264:     %s\n", table->hX264 ? "loaded" : "missing");
    std::printf("fdk-aac:  %s\n", table->hFdkAac ? "loaded" : "missing");
    int codec = Mem_GetVideoCodec(MEM_CODEC_X264);
    const char *name = codec == MEM_CODEC_X264 ? "x264" : codec == MEM_CODEC_OPENH264 ? "openh264" : "none";
    std::printf("H.264 encoder for a request of x264: %s\n", name);
    Mem_Unload();
    Mem_UnloadSysFuncs();
    return codec == 0 ? 1 : 0;
}

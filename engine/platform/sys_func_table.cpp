#include <cstdint>

#include "mem_records.h"
#include "mem_sys.h"
#include "media/audio/audio_resample.h"
#include "platform/mwin_library.h"
#include "platform/mwin_png.h"

namespace {

MemSysFuncTable g_sysFuncs;

const char kOpenh264Name[] = "/libopenh264.so";
const char kX264Name[] = "/libx264.so." ENGINE_X264_BUILD;
const char kFdkAacName[] = "/libfdk-aac.so";

void *LookUp(void *hModule, const char *pcName) {
    if (pcName == nullptr || g_sysFuncs.pfnGetFunc == nullptr) return nullptr;
    return g_sysFuncs.pfnGetFunc(hModule, pcName);
}

void Release(void *&hModule) {
    g_sysFuncs.pfnFreeLib(hModule);
    hModule = nullptr;
}

} // namespace

int Mem_LoadSysFuncs(void) {
    g_sysFuncs.pfnLoadLib = Mwin_LoadLib;
    g_sysFuncs.pfnFreeLib = Mwin_FreeLib;
    g_sysFuncs.pfnGetFunc = Mwin_GetFunc;
    g_sysFuncs.pfnAudioResampleOpen = Mwin_AudioResampleOpen;
    g_sysFuncs.pfnAudioResampleProc = Mwin_AudioResampleProc;
    g_sysFuncs.pfnAudioResampleClose = Mwin_AudioResampleClose;
    g_sysFuncs.pfnDecodePng = Mwin_DecodePngFile;
    return MEM_OK;
}

int Mem_UnloadSysFuncs(void) {
    g_sysFuncs.pfnLoadLib = nullptr;
    g_sysFuncs.pfnFreeLib = nullptr;
    g_sysFuncs.pfnGetFunc = nullptr;
    g_sysFuncs.pfnAudioResampleOpen = nullptr;
    g_sysFuncs.pfnAudioResampleProc = nullptr;
    g_sysFuncs.pfnAudioResampleClose = nullptr;
    g_sysFuncs.pfnDecodePng = nullptr;
    return MEM_OK;
}

MemSysFuncTable *Mem_GetSysFuncSenv(void) { return &g_sysFuncs; }

int Mem_Load(void) {
    if (g_sysFuncs.pfnLoadLib != nullptr) {
        g_sysFuncs.hOpenh264 = g_sysFuncs.pfnLoadLib(kOpenh264Name);
        g_sysFuncs.hX264 = g_sysFuncs.pfnLoadLib(kX264Name);
        g_sysFuncs.hFdkAac = g_sysFuncs.pfnLoadLib(kFdkAacName);
    }
    return 1;
}

void Mem_Unload(void) {
    if (g_sysFuncs.pfnFreeLib == nullptr) return;
    Release(g_sysFuncs.hOpenh264);
    Release(g_sysFuncs.hX264);
    Release(g_sysFuncs.hFdkAac);
}

int Mem_GetVideoCodec(int iCodec) {
    bool haveX264 = g_sysFuncs.hX264 != nullptr;
    bool haveOpenh264 = g_sysFuncs.hOpenh264 != nullptr;
    if (haveX264 && haveOpenh264) return iCodec;
    if (haveX264) return MEM_CODEC_X264;
    if (haveOpenh264) return MEM_CODEC_OPENH264;
    return 0;
}

void *Mem_GetOpenh264EncodeFunction(const char *pcName) { return LookUp(g_sysFuncs.hOpenh264, pcName); }

void *Mem_GetX264EncodeFunction(const char *pcName) { return LookUp(g_sysFuncs.hX264, pcName); }

void *Mem_GetAACEncodeFunction(const char *pcName) { return LookUp(g_sysFuncs.hFdkAac, pcName); }

uint8_t *Mem_DecodePngBuf(const char *pcPath, uint32_t *puiWidth, uint32_t *puiHeight) {
    if (g_sysFuncs.pfnDecodePng == nullptr) return nullptr;
    return g_sysFuncs.pfnDecodePng(pcPath, puiWidth, puiHeight);
}

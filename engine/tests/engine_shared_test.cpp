/*
 * Checks that the engine takes its own folder as work path and loads its codecs from there.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <string>

#include "engine.h"
#include "zal.h"

namespace {

// A freshly built engine finds its codecs beside itself, with no setting.
TEST(EngineSharedLibrary, FindsItsCodecsInItsOwnFolder) {
    unsetenv("ZAL_WORK_PATH");
    Dl_info info;
    // dladdr reports the file that contains Mem_Load, so the expected folder comes from the
    // library really in use, cut at the last slash.
    ASSERT_NE(dladdr(reinterpret_cast<void *>(&Mem_Load), &info), 0);
    std::string library = info.dli_fname;
    EXPECT_EQ(std::string(Zal_GetWorkPath()), library.substr(0, library.rfind('/')));

    Mem_LoadSysFuncs();
    Mem_Load();
    MemSysFuncTable *table = Mem_GetSysFuncSenv();
    EXPECT_NE(table->hOpenh264, nullptr);
    EXPECT_NE(table->hX264, nullptr);
    EXPECT_NE(table->hFdkAac, nullptr);
    EXPECT_EQ(Mem_GetVideoCodec(MEM_CODEC_OPENH264), MEM_CODEC_OPENH264);
    Mem_Unload();
    Mem_UnloadSysFuncs();
}

} // namespace

/*
 * Checks how codec libraries are found in a work directory, loaded, asked for functions and turned
 * into a choice of video encoder. The usual path is a WorkDir with chosen codecs, then
 * Mem_LoadSysFuncs to fill the function table, Mem_Load to open the libraries, and lookups through
 * the handles in that table. Wrappers count the calls to dlopen, dlsym and chdir, which lets a
 * test tell a cached or skipped request from one that reached the system. Table, counters, current
 * directory and locale belong to the whole process, so the fixtures put them back between tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <dlfcn.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "mem_sys.h"
#include "platform/mwin_library.h"
#include "platform/mwin_string.h"
#include "support/platform/work_dir.h"
#include "zal.h"

namespace {
// Atomic because the concurrent lookup test can reach the dlsym wrapper from eight threads at
// once.
std::atomic<int> g_dlopenCalls{0};
std::atomic<int> g_dlsymCalls{0};
std::atomic<int> g_chdirCalls{0};
} // namespace

extern "C" {
// These names follow the linker's --wrap option: a wrapped call lands in __wrap_x, and __real_x is
// the system's function. Test code calls the __real_ form directly where its own call must not be
// counted.
void *__real_dlopen(const char *file, int flags);
void *__real_dlsym(void *module, const char *name);
int __real_chdir(const char *path);

void *__wrap_dlopen(const char *file, int flags) {
    ++g_dlopenCalls;
    return __real_dlopen(file, flags);
}
void *__wrap_dlsym(void *module, const char *name) {
    ++g_dlsymCalls;
    return __real_dlsym(module, name);
}
int __wrap_chdir(const char *path) {
    ++g_chdirCalls;
    return __real_chdir(path);
}
}

namespace {

// Gives an empty string when getcwd fails, for instance when the path does not fit the buffer.
std::string CurrentDirectory() {
    char buffer[4096];
    return getcwd(buffer, sizeof buffer) ? buffer : "";
}

class CodecLoader : public testing::Test {
protected:
    void SetUp() override {
        g_dlopenCalls = 0;
        g_dlsymCalls = 0;
        g_chdirCalls = 0;
    }
    // The table is filled again first because Mem_Unload frees through it: a test that never
    // filled it, or emptied it early, would otherwise leave library handles behind for the next
    // test. The table is emptied last, so the next test starts without functions.
    void TearDown() override {
        Mem_LoadSysFuncs();
        Mem_Unload();
        Mem_UnloadSysFuncs();
    }
    // Refers to the engine's own table, not a copy, so a test sees the handles change after each
    // load and unload.
    MemSysFuncTable &table = *Mem_GetSysFuncSenv();
};

// The answers are what Mem_GetVideoCodec returns for the requests 2, 3 and 7 once the present
// codecs are loaded.
struct PresenceCase {
    const char *name;
    std::vector<Codec> present;
    int answerFor2, answerFor3, answerFor7;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in place of the
// struct's raw bytes.
void PrintTo(const PresenceCase &c, std::ostream *os) { *os << c.name; }

class CodecPresence : public CodecLoader, public testing::WithParamInterface<PresenceCase> {};

TEST_P(CodecPresence, LoadsWhatIsThereAndChoosesTheEncoder) {
    const PresenceCase &c = GetParam();
    WorkDir dir(c.present);
    std::string before = CurrentDirectory();
    Mem_LoadSysFuncs();
    // Mem_Load answers 1 even in the case with no codec at all, so success has to be read from the
    // handles below.
    EXPECT_EQ(Mem_Load(), 1);

    auto has = [&](Codec codec) {
        for (Codec p : c.present)
            if (p == codec) return true;
        return false;
    };
    EXPECT_EQ(table.hOpenh264 != nullptr, has(Codec::Openh264));
    EXPECT_EQ(table.hX264 != nullptr, has(Codec::X264));
    EXPECT_EQ(table.hFdkAac != nullptr, has(Codec::FdkAac));
    // Only present files reach the system loader, and the directory is never changed.
    EXPECT_EQ(g_dlopenCalls, static_cast<int>(c.present.size()));
    EXPECT_EQ(g_chdirCalls, 0);
    EXPECT_EQ(CurrentDirectory(), before);

    // With both encoders loaded a request comes back unchanged, even 7. With one encoder, that one
    // answers every request here: x264 alone turns 2 into 3. Without a video encoder the answer is
    // 0, and the AAC library does not count as one.
    EXPECT_EQ(Mem_GetVideoCodec(2), c.answerFor2);
    EXPECT_EQ(Mem_GetVideoCodec(3), c.answerFor3);
    EXPECT_EQ(Mem_GetVideoCodec(7), c.answerFor7);
}

// The case name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    WorkDirectories, CodecPresence,
    testing::Values(PresenceCase{"all", {Codec::Openh264, Codec::X264, Codec::FdkAac}, 2, 3, 7},
                    PresenceCase{"x264_only", {Codec::X264}, 3, 3, 3},
                    PresenceCase{"openh264_only", {Codec::Openh264}, 2, 2, 2},
                    PresenceCase{"aac_only", {Codec::FdkAac}, 0, 0, 0}, PresenceCase{"none", {}, 0, 0, 0}),
    [](const testing::TestParamInfo<PresenceCase> &info) { return info.param.name; });

// All three files exist, yet without the table there is no function to open them with. Mem_Load
// still answers 1, and the encoder request gets 0.
TEST_F(CodecLoader, LoadBeforeTheTableIsFilledLoadsNothing) {
    WorkDir dir({Codec::Openh264, Codec::X264, Codec::FdkAac});
    EXPECT_EQ(Mem_Load(), 1);
    EXPECT_EQ(table.hOpenh264, nullptr);
    EXPECT_EQ(table.hX264, nullptr);
    EXPECT_EQ(table.hFdkAac, nullptr);
    EXPECT_EQ(g_dlopenCalls, 0);
    EXPECT_EQ(Mem_GetVideoCodec(3), 0);
}

TEST_F(CodecLoader, ShortFileThatIsNoLibraryFailsAndLeavesTheDirectory) {
    WorkDir dir({});
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // Mem_Load looks. The file exists, which is why one dlopen call is expected even though it
    // fails.
    std::ofstream(dir.Path() + "/libopenh264.so") << "not a library";
    std::string before = CurrentDirectory();
    Mem_LoadSysFuncs();
    Mem_Load();
    EXPECT_EQ(table.hOpenh264, nullptr);
    EXPECT_EQ(g_dlopenCalls, 1);
    EXPECT_EQ(g_chdirCalls, 0);
    EXPECT_EQ(CurrentDirectory(), before);
}

// The ways a host reaches a work directory that the plain absolute setting does not cover.
enum class Reach { RelativeSetting, RelativeEngine, NonAsciiUnderCLocale };

struct ReachCase {
    const char *name;
    Reach reach;
    std::vector<Codec> present;
};

void PrintTo(const ReachCase &c, std::ostream *os) { *os << c.name; }

class WorkPathReach : public CodecLoader, public testing::WithParamInterface<ReachCase> {
protected:
    // The base class frees the codecs first, while the engine is still open. engine_ and home_ are
    // set only in some cases, hence the checks, and the way back uses the real chdir.
    void TearDown() override {
        CodecLoader::TearDown();
        if (engine_ != nullptr) dlclose(engine_);
        if (!home_.empty()) __real_chdir(home_.c_str());
        setlocale(LC_ALL, "C");
    }
    // Runs the rest of the test from the root, so that the folder is reached relative to it.
    std::string FromRoot(const std::string &absolute) {
        // The old directory must be stored before the move, as TearDown returns to it. The path
        // has to be absolute: dropping its first character turns "/tmp/a" into "tmp/a", which is
        // valid from the root.
        home_ = CurrentDirectory();
        EXPECT_EQ(__real_chdir("/"), 0);
        return absolute.substr(1);
    }
    // Loads the built engine through a relative path to a link beside the codecs, as a host may.
    void LoadEngineFrom(const std::string &relativeFolder) {
        // The relative folder is counted from the root, so a leading slash makes it absolute again
        // for the link.
        const std::string link = "/" + relativeFolder + "/libengine.so";
        std::filesystem::create_symlink(std::string(ENGINE_CODEC_DIR) + "/libengine.so", link);
        engine_ = __real_dlopen((relativeFolder + "/libengine.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        // A failed ASSERT leaves only this helper, so the caller wraps the call in
        // ASSERT_NO_FATAL_FAILURE to stop the test as well.
        ASSERT_NE(engine_, nullptr) << dlerror();
    }

    std::string home_;
    void *engine_ = nullptr;
};

TEST_P(WorkPathReach, CodecsLoadByTheirFullPathWithoutChangingDirectory) {
    const ReachCase &c = GetParam();
    WorkDir dir(c.present, c.reach == Reach::NonAsciiUnderCLocale ? "engine-w\xc3\xb6rk-" : "engine-work-");
    switch (c.reach) {
    case Reach::RelativeSetting:
        // FromRoot changes the directory while the argument is evaluated, before the setting is
        // replaced. setenv copies the text, so the temporary string may go.
        setenv("ZAL_WORK_PATH", FromRoot(dir.Path()).c_str(), 1);
        break;
    case Reach::RelativeEngine: {
        // With no setting, the work path comes from where the engine was loaded. The expected
        // result is the folder of the link, not that of its target.
        unsetenv("ZAL_WORK_PATH");
        const std::string relative = FromRoot(dir.Path());
        ASSERT_NO_FATAL_FAILURE(LoadEngineFrom(relative));
        ASSERT_EQ(std::string(Zal_GetWorkPath()), relative) << "the engine's own folder, as relative as its path";
        break;
    }
    case Reach::NonAsciiUnderCLocale:
        // The folder name holds bytes outside ASCII. Converted to this locale they would become
        // "?", as the MwinString test shows, and name no existing file, so loading must succeed
        // without that loss.
        ASSERT_NE(setlocale(LC_ALL, "C"), nullptr);
        break;
    }
    const std::string before = CurrentDirectory();
    g_dlopenCalls = 0;
    Mem_LoadSysFuncs();
    EXPECT_EQ(Mem_Load(), 1);

    auto has = [&](Codec codec) { return std::find(c.present.begin(), c.present.end(), codec) != c.present.end(); };
    EXPECT_EQ(table.hOpenh264 != nullptr, has(Codec::Openh264));
    EXPECT_EQ(table.hX264 != nullptr, has(Codec::X264));
    EXPECT_EQ(table.hFdkAac != nullptr, has(Codec::FdkAac));
    EXPECT_EQ(g_dlopenCalls, static_cast<int>(c.present.size())) << "a missing file asks the system nothing";
    EXPECT_EQ(g_chdirCalls, 0);
    EXPECT_EQ(CurrentDirectory(), before);
}

const std::vector<Codec> kAllCodecs = {Codec::Openh264, Codec::X264, Codec::FdkAac};

INSTANTIATE_TEST_SUITE_P(
    Hosts, WorkPathReach,
    testing::Values(ReachCase{"relative_setting", Reach::RelativeSetting, kAllCodecs},
                    ReachCase{"relative_setting_without_aac", Reach::RelativeSetting, {Codec::Openh264, Codec::X264}},
                    ReachCase{"relative_engine_path", Reach::RelativeEngine, kAllCodecs},
                    ReachCase{"non_ascii_under_c_locale", Reach::NonAsciiUnderCLocale, kAllCodecs}),
    [](const testing::TestParamInfo<ReachCase> &info) { return info.param.name; });

TEST_F(CodecLoader, LookupsAreCachedUntilTheLibraryIsFreed) {
    WorkDir dir({Codec::Openh264, Codec::X264, Codec::FdkAac});
    Mem_LoadSysFuncs();
    Mem_Load();
    // x264 puts its build number into the name of this function, so the name must match the
    // library under test.
    const std::string openName = "x264_encoder_open_" ENGINE_X264_BUILD;

    void *open = Mem_GetX264EncodeFunction(openName.c_str());
    EXPECT_NE(open, nullptr);
    EXPECT_EQ(Mem_GetX264EncodeFunction(openName.c_str()), open);
    // A failed lookup is remembered too: four calls so far, but only two reach dlsym, one for each
    // name.
    EXPECT_EQ(Mem_GetX264EncodeFunction("x264_no_such_call"), nullptr);
    EXPECT_EQ(Mem_GetX264EncodeFunction("x264_no_such_call"), nullptr);
    EXPECT_EQ(g_dlsymCalls, 2);

    EXPECT_NE(Mem_GetOpenh264EncodeFunction("WelsCreateSVCEncoder"), nullptr);
    EXPECT_NE(Mem_GetAACEncodeFunction("aacEncOpen"), nullptr);
    EXPECT_EQ(g_dlsymCalls, 4);

    // Freeing the library must also drop its cached answers, since old addresses may be invalid
    // after a reload. The same two names are therefore asked again, taking the count from 4 to 6.
    Mem_Unload();
    EXPECT_EQ(table.hX264, nullptr);
    Mem_Load();
    EXPECT_NE(Mem_GetX264EncodeFunction(openName.c_str()), nullptr);
    EXPECT_EQ(Mem_GetX264EncodeFunction("x264_no_such_call"), nullptr);
    EXPECT_EQ(g_dlsymCalls, 6);
}

TEST_F(CodecLoader, LookupsWithoutNameTableOrLibraryAnswerNull) {
    WorkDir dir({});
    EXPECT_EQ(Mem_GetX264EncodeFunction("x264_encoder_close"), nullptr);  // table empty
    Mem_LoadSysFuncs();
    Mem_Load();
    EXPECT_EQ(Mem_GetX264EncodeFunction(nullptr), nullptr);
    EXPECT_EQ(Mem_GetX264EncodeFunction("x264_encoder_close"), nullptr);  // library not loaded
    EXPECT_EQ(Mem_GetOpenh264EncodeFunction("WelsCreateSVCEncoder"), nullptr);
    EXPECT_EQ(Mem_GetAACEncodeFunction("aacEncOpen"), nullptr);
    EXPECT_EQ(g_dlsymCalls, 0);
}

TEST_F(CodecLoader, TearDownInReverseOrderKeepsTheHandles) {
    WorkDir dir({Codec::X264, Codec::Openh264});
    Mem_LoadSysFuncs();
    Mem_Load();
    // Without the table Mem_Unload has nothing to free with and leaves the handles set. The
    // encoder choice rests on those handles, so request 2 is still answered. The fixture's
    // TearDown refills the table and frees them.
    Mem_UnloadSysFuncs();
    EXPECT_EQ(table.pfnLoadLib, nullptr);
    EXPECT_EQ(table.pfnFreeLib, nullptr);
    EXPECT_EQ(table.pfnGetFunc, nullptr);
    Mem_Unload();
    EXPECT_NE(table.hX264, nullptr);
    EXPECT_NE(table.hOpenh264, nullptr);
    EXPECT_EQ(Mem_GetVideoCodec(2), 2);
}

TEST_F(CodecLoader, PngDecodingNeedsTheTable) {
    // Two different non-zero values make a write or a swap of the outputs visible.
    uint32_t width = 11, height = 13;
    EXPECT_EQ(Mem_DecodePngBuf("/no/such.png", &width, &height), nullptr);
    EXPECT_EQ(width, 11u);
    EXPECT_EQ(height, 13u);
}

TEST_F(CodecLoader, ConcurrentLookupsAgreeAndAskOncePerName) {
    WorkDir dir({Codec::Openh264, Codec::X264, Codec::FdkAac});
    Mem_LoadSysFuncs();
    Mem_Load();
    const std::vector<std::string> names = {"x264_encoder_encode", "x264_encoder_close", "x264_param_default",
                                            "x264_missing_a",      "x264_missing_b",     "x264_picture_init"};
    std::vector<void *> expected;
    // These direct dlsym calls are counted as well, so the counter is cleared before the threads
    // start. The two missing names give null, which the cached lookups must repeat.
    for (const std::string &name : names) expected.push_back(dlsym(table.hX264, name.c_str()));
    g_dlsymCalls = 0;

    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                // The offset t makes the threads begin at different names, so first lookups of
                // several names overlap. t is captured by value because the loop goes on changing
                // it.
                size_t k = static_cast<size_t>(i + t) % names.size();
                if (Mem_GetX264EncodeFunction(names[k].c_str()) != expected[k]) ++mismatches;
                Mem_GetAACEncodeFunction("aacEncEncode");
            }
        });
    }
    for (std::thread &thread : threads) thread.join();
    EXPECT_EQ(mismatches, 0);
    // The 32,000 lookups may cost seven dlsym calls: six x264 names, found or not, plus the one
    // AAC name.
    EXPECT_EQ(g_dlsymCalls, static_cast<int>(names.size()) + 1);
}

// In the "C" locale a three-byte character becomes a single "?", while bytes that are not valid
// UTF-8 make the conversion fail with null.
TEST(MwinString, ConvertsIntoTheLocalesCharacterSet) {
    struct Case {
        const char *locale;
        const char *input;
        const char *expected;  // nullptr: conversion fails
    } cases[] = {
        {"C.UTF-8", "/work/libx264.so", "/work/libx264.so"},
        {"C.UTF-8", "/arbeit/gr\xc3\xbc\xc3\x9f", "/arbeit/gr\xc3\xbc\xc3\x9f"},
        {"C", "/arbeit/\xe4\xb8\xad", "/arbeit/?"},
        {"C.UTF-8", "/bad/\xff\xfe", nullptr},
        {"C.UTF-8", "", ""},
    };
    for (const Case &c : cases) {
        // setlocale returns null if the system lacks the locale; the test then stops instead of
        // converting under the previous one.
        ASSERT_NE(setlocale(LC_ALL, c.locale), nullptr) << c.locale;
        char *converted = Mwin_Utf8ToAnsi(c.input);
        if (c.expected == nullptr) {
            EXPECT_EQ(converted, nullptr) << c.input;
        } else {
            EXPECT_STREQ(converted, c.expected) << c.locale << " " << c.input;
        }
        // The caller owns the result and frees it; free accepts the null of a failed conversion.
        free(converted);
    }
    setlocale(LC_ALL, "C");
    EXPECT_EQ(Mwin_Utf8ToAnsi(nullptr), nullptr);
    EXPECT_EQ(Mwin_WideToAnsi(nullptr), nullptr);
}

} // namespace

#include "support/platform/hidden_entry_points.h"

#include <stdexcept>

#include "mem_sys.h"

namespace {

std::set<std::string> g_hidden;
MemGetFuncFn g_lookUp = nullptr;

void *LookUpUnlessHidden(void *hModule, const char *pcName) {
    if (pcName != nullptr && g_hidden.count(pcName) != 0) return nullptr;
    return g_lookUp(hModule, pcName);
}

} // namespace

HiddenEntryPoints::HiddenEntryPoints(const std::set<std::string> &names) {
    MemSysFuncTable *table = Mem_GetSysFuncSenv();
    if (g_lookUp != nullptr || table->pfnGetFunc == nullptr) throw std::logic_error("no lookup to filter");
    g_hidden = names;
    g_lookUp = table->pfnGetFunc;
    table->pfnGetFunc = LookUpUnlessHidden;
}

HiddenEntryPoints::~HiddenEntryPoints() {
    Mem_GetSysFuncSenv()->pfnGetFunc = g_lookUp;
    g_lookUp = nullptr;
    g_hidden.clear();
}

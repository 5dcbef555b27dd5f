#include "platform/win32/shell.h"

#include "platform/win32/utf8.h"

#include <glib.h>

#include <cwchar>
#include <string>

namespace {

constexpr intptr_t kStarted = 42;

bool IsEmpty(LPCWSTR text) { return !text || !*text; }

HINSTANCE Result(intptr_t value) { return reinterpret_cast<HINSTANCE>(value); }

int ReasonOf(const GError* error)
{
    if (error->domain != G_SPAWN_ERROR)
        return SE_ERR_NOASSOC;
    switch (error->code) {
    case G_SPAWN_ERROR_NOENT:
        return SE_ERR_FNF;
    case G_SPAWN_ERROR_ACCES:
    case G_SPAWN_ERROR_PERM:
        return SE_ERR_ACCESSDENIED;
    case G_SPAWN_ERROR_NOMEM:
        return SE_ERR_OOM;
    default:
        return SE_ERR_NOASSOC;
    }
}

}  // namespace

HINSTANCE ShellExecuteW(HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, INT)
{
    if (!IsEmpty(verb) && std::wcscmp(verb, L"open") != 0)
        return Result(SE_ERR_NOASSOC);
    if (!IsEmpty(parameters) || !IsEmpty(directory))
        return Result(SE_ERR_NOASSOC);
    if (IsEmpty(file))
        return Result(SE_ERR_FNF);
    std::string opener = "xdg-open";
    std::string argument = WideToUtf8(file);
    char* arguments[] = {&opener[0], &argument[0], nullptr};
    // Without G_SPAWN_DO_NOT_REAP_CHILD the opener is started through an intermediate child that
    // GLib reaps at once, so no zombie is left behind; a failed exec is reported here.
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, arguments, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &error)) {
        const int reason = ReasonOf(error);
        g_error_free(error);
        return Result(reason);
    }
    return Result(kStarted);
}

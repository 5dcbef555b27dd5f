// The codes that the event center and the session store answer with.
#pragma once

#include "platform/win32/win_types.h"

constexpr LONG RESULT_CODE_OK = 200;

// 200 for success; for a failure its HRESULT without the top four bits (E_FAIL gives 16389).
constexpr LONG ResultCode(HRESULT hr) { return FAILED(hr) ? static_cast<LONG>(hr & 0x0FFFFFFF) : RESULT_CODE_OK; }

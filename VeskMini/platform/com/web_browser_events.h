// The event dispinterface of the browser control; a window's script object implements it.
#pragma once

#include "platform/com/com.h"

extern const IID DIID_DWebBrowserEvents2;

struct DWebBrowserEvents2 : IDispatch {
protected:
    ~DWebBrowserEvents2() = default;
};

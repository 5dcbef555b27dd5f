// The program's end of `window.external`: it listens on a UNIX socket for the web process
// extensions, runs each method call on the page's window thread through the window's external
// dispatch, and gives script functions and objects passed as arguments to the program as
// VT_DISPATCH objects whose Invoke (DISPID 0) calls them in their page, on its window thread.
// Handed to another page, plain data (null, numbers, texts, booleans, arrays and plain objects of
// them) arrives as the copy made when it was handed to the program, and a function as a function
// that calls it in its own page; anything else arrives as null.
#pragma once

#include "platform/win32/messages.h"
#include "platform/com/ole_auto.h"

#include <cstdint>
#include <functional>
#include <string>

// Sent to a page's host window, which hands it to BridgeServe: the page's waiting method calls to
// serve, or (wParam 0) a std::function<LRESULT()> in lParam to run on the window's thread.
constexpr UINT WM_LAYER_BRIDGE = 0x7FE0;

// Starts listening on first use; the socket's name that the extensions connect to, "@" for the
// abstract namespace ("" when that failed). Only processes of the program's user are served.
std::string BridgeSocketPath();

// `external` is asked on `hostWindow`'s thread for the dispatch of each call (NULL: no external).
void BridgeAddPage(uint64_t page, HWND hostWindow, std::function<IDispatch*()> external);
// After this the page's calls fail, also those still waiting for its thread, and its script objects
// answer E_FAIL.
void BridgeRemovePage(uint64_t page);

// Called whenever an object of another page arrives as null; before any page runs.
void BridgeOnDroppedValue(std::function<void()> notice);

// The host window's handling of WM_LAYER_BRIDGE.
LRESULT BridgeServe(WPARAM wParam, LPARAM lParam);

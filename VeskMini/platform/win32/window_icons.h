// Icons: PNG files beside the program, shown by the GTK thread.
#pragma once

#include "platform/win32/windows.h"

#include <string>

std::string IconPath(HICON icon);

// Run-time library loading from the work directory, with the cached entry-point lookup.
#pragma once

void *Mwin_LoadLib(const char *pcName);
void Mwin_FreeLib(void *hModule);
void *Mwin_GetFunc(void *hModule, const char *pcName);

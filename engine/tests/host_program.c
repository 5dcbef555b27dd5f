/* A host as one outside this tree writes it: C, the exported headers and libengine alone. It succeeds when
 * the engine finds all three codec libraries with no setting. */
#include <stdio.h>

#include "engine.h"

int main(void) {
    Mem_LoadSysFuncs();
    Mem_Load();
    MemSysFuncTable *table = Mem_GetSysFuncSenv();
    int found = table->hOpenh264 != NULL && table->hX264 != NULL && table->hFdkAac != NULL;
    printf("codecs %s\n", found ? "found" : "missing");
    Mem_Unload();
    Mem_UnloadSysFuncs();
    return found ? 0 : 1;
}

// Test programs write pages and logs beside themselves, as the program does: each runs as a copy of
// itself in a temporary folder, which goes at its end, so the build's folders stay as built.
#pragma once

// Called first in main: starts the copy in place of this process and returns only in the copy (or
// when no copy could be made, with a message, to run in place).
void RunAsTemporaryCopy(char** argv);

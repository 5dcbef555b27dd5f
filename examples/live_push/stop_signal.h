// SIGINT and SIGTERM ask the push to end as its duration would; a second one ends the program at once.
#pragma once

void CatchStopSignals();
// The signal that asked for the stop, or 0.
int StopSignal();

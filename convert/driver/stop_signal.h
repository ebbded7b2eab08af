// Ctrl-C and SIGTERM as a request to stop a batch between two templates.
#pragma once

namespace lorvex {

// From now on the first SIGINT or SIGTERM only records itself; a second one
// ends the process as usual, for a run that does not stop soon enough.
void stop_on_signals();

// The signal that asked the run to stop, or 0.
int stop_signal();

}  // namespace lorvex

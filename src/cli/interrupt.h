#pragma once

namespace np::cli {

// Long work (export, play) ends cleanly on SIGINT, SIGTERM and SIGHUP: the handler only records
// the signal, and the work asks between frames, finishes what it wrote and exits with
// InterruptExitStatus().
void CatchInterrupts();

// The signal caught since CatchInterrupts, or 0.
int InterruptSignal();
bool Interrupted();

// 128 + the signal (130 for Ctrl+C), as shells report a program ended by it.
int InterruptExitStatus();

}  // namespace np::cli

// The run cycle: start-up (port, heap, console, internal drive, boot.py), then for ever the program
// run, its report, the wait for a key and the REPL, each on a fresh interpreter instance.
#pragma once

// Start-up and the endless main loop; returns only if the loop ends.
int velmora_main();
bool vm_is_running();
// One line about the current or last run, for the status line.
void supervisor_execution_status();
// The printed traceback of the last program run that ended with an exception, or null.
const char *supervisor_previous_traceback();
// Whether velmora_main runs (false for a host program run).
bool supervisor_board_started();
// Starts the USB device and binds the console (after boot.py); whether that happened.
void supervisor_workflow_start();
bool supervisor_workflow_started();
void supervisor_workflow_reset();

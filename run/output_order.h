// Bookings may wait in a batch for the server while the run reads on. Their
// reports must still come before any later console or log line, so every
// output path first runs the barrier registered here.
#pragma once

// Registers the work to do before the next output (nullptr: none).
void setOutputBarrier(void (*barrier)());

// Runs the barrier. Output written by the barrier itself passes through
// without running it again.
void outputBarrier();

// printf to the console, after the barrier.
void consolePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

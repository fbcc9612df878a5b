/*
 * Defines the process-wide run state declared in run/run_state.h; every value starts zeroed or
 * null.
 */
#include "run/run_state.h"

char sourceType[widths::kSourceType];
char terminalName[widths::kTerminalName];
char* sourcePath = nullptr;
char lineBuffer[widths::kLineBuffer];
int debugMode = 0;
int runStatus = 0;

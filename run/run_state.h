// The run state of one process. Each run of the tool handles one source file,
// so every value here lives from the start of main to the process's exit;
// nothing resets them between runs because there is no second run.
#pragma once

#include <cstddef>

namespace widths {

constexpr std::size_t kTerminalName = 50;  // at most 49 characters
constexpr std::size_t kSourceType = 4;     // three characters and the NUL
constexpr std::size_t kLineBuffer = 500;   // current source line or record

}  // namespace widths

// The source type argument upper-cased ("DTA", "40P", "50P", "62P").
// Written by the run flow before anything is imported; read by the run flow
// to choose the importer and the file's open mode.
extern char sourceType[widths::kSourceType];

// The terminal name argument (at most 49 characters), written by the run
// flow once it has been checked; read by the importers for every lookup and
// every record they fill.
extern char terminalName[widths::kTerminalName];

// The source file's path, a heap copy of the argument owned by the run flow
// (allocated after the connection stands, freed at its end); read by the run
// flow only.
extern char* sourcePath;

// The record or line being imported. Written by the importers (and cleared by
// the record-file helper) for each record read; read by them to fill the
// booking and for debug and error output. Its content is only meaningful
// while that record is handled.
extern char lineBuffer[widths::kLineBuffer];

// Set by the run flow when the /D switch is given; read everywhere that
// prints progress to the console.
extern int debugMode;

// The status the run ends with, written and read by the run flow alone: the
// connection's status, the content check's, then the importer's result,
// which a failed commit replaces when it is 0.
extern int runStatus;

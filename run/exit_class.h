// What a caller should do with a delivered file, by how its run ended. The
// exit code alone cannot say it: on Linux every database error above 255
// arrives as 255, and some codes have more than one cause.
#pragma once

enum class ExitClass {
    Done,         // the file is imported (or held nothing to import): delete it
    Retry,        // the server or the connection failed: the same file can succeed later
    SetAside,     // the file, its data or the call is at fault: it will fail again
    NotImported,  // the file is not one the tool imports (unknown type, too short)
};

// Where the run ended, as far as the exit code does not tell it. Set by the
// run flow at the step that ends the run.
enum class RunEnd {
    Imported,           // the import ran; the code is its first failure or the COMMIT's
    OnlyWhiteSpace,     // nothing but blanks, tabs and line feeds
    UnknownType,        // no importer for the type
    FileTooShort,       // a fixed-width file shorter than one record
    WrongRecordLength,  // a fixed-width file that is no whole number of records
    ArgumentError,      // too few arguments, or the terminal name refused
    SettingsFaulty,     // the settings file is faulty
    SourceMissing,      // the source file cannot be opened
    NoMemory,           // the run's buffers could not be had
    CheckImpossible,    // a check run on a table without transactions
    ConnectFailed,      // the connection could not be made
    StatementTooLong,   // a statement did not fit its buffer
};

// The class of a run that ended at end with code (the tool's code, before
// the platform maps it).
ExitClass classifyExit(RunEnd end, int code);

// Whether a database error number (or -1, a client-library failure) comes
// from the server or the connection rather than from the file: the same
// statement can succeed later.
bool serverSideFailure(int code);

// "done", "retry", "set_aside", "not_imported": the words of the journal
// and the monitoring file.
const char* exitClassName(ExitClass exitClass);

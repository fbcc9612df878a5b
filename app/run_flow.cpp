#include "app/run_flow.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "app/check_summary.h"
#include "app/checkinhalt.h"
#include "app/console_texts.h"
#include "app/journal_record.h"
#include "app/lost_log_lines.h"
#include "app/operator_settings.h"
#include "base/upper_case.h"
#include "db/db_session.h"
#include "formats/importers.h"
#include "import/file_import.h"
#include "import/reference_import.h"
#include "platform/platform.h"
#include "run/console.h"
#include "run/run_log.h"
#include "run/run_state.h"

namespace {

constexpr int kExitArguments = 98;
constexpr int kExitSourceMissing = 90;
constexpr int kExitNoMemory = 1;
constexpr int kExitCheckImpossible = 96;

constexpr const char* kStartSeparator = "\n\n========================================>";
constexpr const char* kEndSeparator = "<========================================";
constexpr const char* kSourceMissing = "Quelldatei auf Server nicht gefunden\n";
constexpr const char* kTerminalError = "Parameterfehler(Terminalname)";
constexpr const char* kTerminalErrorLog = "Parameterfehler(Terminalname)\n";
constexpr const char* kCheckImpossible = "Pruefung nicht moeglich: Buchungstabelle ohne Transaktionen\n";
// The journal's words where neither the log nor the console says anything.
constexpr const char* kNoMemory = "kein Speicher";

// What sets a check run apart from an import. The only way to the COMMIT is
// the import's end of the transaction: a check run has none.
struct RunKind {
    ImportMode mode;
    bool writesLog;
    int (*endTransaction)();
};

constexpr RunKind kImportRun{ImportMode::Import, true, dbCommit};
constexpr RunKind kCheckRun{ImportMode::Check, false, dbRollBack};

void releaseSourcePath() {
    std::free(sourcePath);
    sourcePath = nullptr;
}

bool isSwitchInsteadOfTerminal(const char* terminal) {
    return std::strcmp(terminal, "/D") == 0 || std::strcmp(terminal, "/d") == 0;
}

int importByType(BookingImport& import, PlatformFile* file, RunMonitoring& monitoring) {
    if (std::strcmp(sourceType, "DTA") == 0) {
        return importDta(import, file);
    }
    if (std::strcmp(sourceType, "40P") == 0) {
        return import40p(import, file);
    }
    if (std::strcmp(sourceType, "50P") == 0) {
        return import50p(import, file);
    }
    if (std::strcmp(sourceType, "62P") == 0) {
        return import62p(import, file);
    }
    monitoring.end = RunEnd::UnknownType;
    logFormatted("\nunbekannter Dateityp : %s", sourceType);
    monitoring.noteFailure("%s", logMessage);
    consoleText("\nunbekannter Dateityp!!");
    return runStatus;
}

// The import of the options' plan; nullptr when it could not be had.
std::unique_ptr<BookingImport> createImport(ImportMode mode, const RunOptions& options) {
    if (options.plan == ImportPlan::Reference)
        return std::unique_ptr<BookingImport>(new (std::nothrow) ReferenceImport(mode));
    return std::unique_ptr<BookingImport>(new (std::nothrow) FileImport(mode, options));
}

}  // namespace

// The run's steps; the monitoring learns what it tells as they go.
static int runSteps(int argc, char** argv, RunMonitoring& monitoring, const RunKind& kind, const RunOptions& options) {
    if (argc < 4) {
        consoleText("Parameterfehler");
        printBanner();
        printUsage();
        monitoring.end = RunEnd::ArgumentError;
        monitoring.noteFailure("Parameterfehler");
        return kExitArguments;
    }

    std::memset(sourceType, 0, sizeof sourceType);
    strUpper(argv[2]);
    for (std::size_t i = 0; i + 1 < sizeof sourceType && argv[2][i] != '\0'; ++i) {
        sourceType[i] = argv[2][i];
    }

    logFilePath = kLogFilePath;
    logBackupPath = kLogBackupPath;
    logEnabled = kind.writesLog ? 1 : 0;

    writeLog(logFilePath, kStartSeparator);
    logFormatted("Start : %s", getTimestamp());

    if (argc > 4) {
        strUpper(argv[4]);
        if (std::strcmp(argv[4], "/D") == 0) {
            debugMode = 1;
        }
    }

    runStatus = loadOperatorSettings(argv[3], monitoring);
    if (runStatus != 0) {
        monitoring.end = RunEnd::SettingsFaulty;
        return runStatus;
    }

    runStatus = dbConnect(options);
    if (runStatus != 0) {
        logFormatted("dbConnect-Fehler: %d", runStatus);
        monitoring.end = RunEnd::ConnectFailed;
        monitoring.noteFailure("%s", logMessage);
        return runStatus;
    }

    std::size_t pathLength = std::strlen(argv[1]);
    sourcePath = static_cast<char*>(std::calloc(pathLength + 1, 1));
    if (sourcePath == nullptr) {
        monitoring.end = RunEnd::NoMemory;
        monitoring.noteFailure("%s", kNoMemory);
        return kExitNoMemory;
    }
    std::memcpy(sourcePath, argv[1], pathLength);
    logFormatted("\nEinlesen Datei %s", sourcePath);

    FileMode mode = std::strcmp(sourceType, "DTA") == 0 ? FileMode::ReadText : FileMode::ReadBinary;
    PlatformFilePtr source(platformOpen(sourcePath, mode));
    if (!source) {
        writeLog(logFilePath, kSourceMissing);
        if (debugMode) {
            consoleText(kSourceMissing);
        }
        releaseSourcePath();
        monitoring.end = RunEnd::SourceMissing;
        monitoring.noteFailure("%s", kSourceMissing);
        return kExitSourceMissing;
    }

    runStatus = checkinhalt(source.get());
    if (runStatus == 1) {
        writeLog(logFilePath, "Die Quelldatei ist leer!");
    } else if (runStatus == 2) {
        writeLog(logFilePath, "Die Quelldatei enthaelt nur Datenmuell!");
        writeLog(logFilePath, "Die Quelldatei wird anschliessend geloescht!");
        source.reset();
        releaseSourcePath();
        monitoring.end = RunEnd::OnlyWhiteSpace;
        return 0;
    }

    std::memset(terminalName, 0, sizeof terminalName);
    const char* terminal = argv[3];
    if (std::strlen(terminal) >= sizeof terminalName || isSwitchInsteadOfTerminal(terminal)) {
        writeLog(logFilePath, kTerminalErrorLog);
        consoleText(kTerminalError);
        releaseSourcePath();
        monitoring.end = RunEnd::ArgumentError;
        monitoring.noteFailure("%s", kTerminalError);
        return kExitArguments;
    }
    std::memcpy(terminalName, terminal, std::strlen(terminal));

    const std::unique_ptr<BookingImport> created = createImport(kind.mode, options);
    if (!created || !created->ready()) {
        releaseSourcePath();
        monitoring.end = RunEnd::NoMemory;
        monitoring.noteFailure("%s", kNoMemory);
        return kExitNoMemory;
    }
    BookingImport& import = *created;
    // Rows of a table without transactions would stay after the rollback.
    if (import.checkOnly() && !import.server().bookingsTransactional) {
        consoleText(kCheckImpossible);
        releaseSourcePath();
        monitoring.end = RunEnd::CheckImpossible;
        monitoring.noteFailure("%s", kCheckImpossible);
        return kExitCheckImpossible;
    }
    runStatus = importByType(import, source.get(), monitoring);
    if (import.fileRefused() != RunEnd::Imported) monitoring.end = import.fileRefused();
    // The bookings still waiting go now, and their reports; the first
    // failed insert is the result of a file that was read.
    const int firstFailure = import.finish();
    if (firstFailure != 0) runStatus = firstFailure;
    if (firstFailure != 0 || import.fileRefused() != RunEnd::Imported)
        monitoring.noteFailure("%s", import.failureText());
    monitoring.counts = import.counts();

    source.reset();
    // A run that ends with 0 must have committed its bookings, so a failed
    // COMMIT is recorded and becomes the result unless an insert failed first.
    // A check run's rollback stands in for it, with what the COMMIT would
    // have said as far as it is known.
    int commitStatus = kind.endTransaction();
    if (commitStatus != 0) {
        // After an import that stopped early (a lost connection, a lock wait
        // in vain) the COMMIT can only fail the same way or was given up;
        // the log has said so already.
        if (!import.stopped()) logFormatted("COMMIT-Fehler: %d", commitStatus);
        if (runStatus == 0) {
            runStatus = commitStatus;
            // The stop's line says why the COMMIT could not be.
            if (import.stopped()) {
                monitoring.noteFailure("%s", import.failureText());
            } else {
                monitoring.noteFailure("COMMIT-Fehler: %d", commitStatus);
            }
        }
    }
    releaseSourcePath();
    if (debugMode) {
        consoleText("\n");
    }
    writeLog(logFilePath, "\nENDE");
    writeLog(logFilePath, kEndSeparator);
    if (import.checkOnly()) printCheckSummary(import.counts());
    return runStatus;
}

int runMoltrabeck(int argc, char** argv, const RunOptions& options) {
    RunMonitoring monitoring;
    const int code = runSteps(argc, argv, monitoring, kImportRun, options);
    writeMonitoringFile(monitoring, code);
    writeJournalRecord(monitoring, {argc, argv, false}, code);
    tellLostLogLines();
    return code;
}

int runCheck(int argc, char** argv, const RunOptions& options) {
    // The import's arguments follow the word, which takes the place of the
    // program's name. A check run writes no monitoring file: its counts are
    // not those of a run that kept anything.
    RunMonitoring monitoring;
    const int code = runSteps(argc - 1, argv + 1, monitoring, kCheckRun, options);
    writeJournalRecord(monitoring, {argc - 1, argv + 1, true}, code);
    return code;
}

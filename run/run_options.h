// How a run goes about its import. The run flow is given one set and hands
// each layer what it needs of it; nothing below reads the process
// environment. The installed program always runs with the defaults: the
// other values exist so that a test build can take paths the test server
// would not take on its own, and hold the shipped path against the plain
// one.
#pragma once

// How the bookings of a file reach the table.
enum class ImportPlan {
    // In batches, each booking with the status one INSERT of it alone would
    // have had (import/file_import).
    Batched,
    // One text INSERT per booking, sent as soon as it is added and told at
    // once, no search for existing bookings and no lookup memo: every answer
    // is the server's own (import/reference_import). The reference the
    // batches are held against.
    Reference,
};

// Whether batches go by bulk execution of the prepared INSERT.
enum class BulkUse {
    // Where the server offers it; small batches as one multi-row INSERT
    // until the bulk statement is prepared.
    AsServerOffers,
    // Never: multi-row INSERTs, the path of servers without it.
    Never,
    // Every batch where the server offers it, small ones too.
    Always,
};

// The longest wait for a lock the session allows.
constexpr unsigned int kSessionLockWaitSeconds = 60;

struct RunOptions {
    ImportPlan plan = ImportPlan::Batched;
    BulkUse bulk = BulkUse::AsServerOffers;
    // From 1 to kSessionLockWaitSeconds; any other value means the full
    // wait.
    unsigned int lockWaitSeconds = kSessionLockWaitSeconds;
};

// The tool against a three-node Galera cluster (scripts/test-cluster.sh):
// an import through one node reaches all three, two runs of one file through
// two nodes at once, a peer node and the run's own node killed in the middle
// of a run, and a node that has lost its quorum. Whatever happens, a run
// that exits 0 has all of its bookings on every node; one that fails has
// none of them, unless the answer to its COMMIT was lost (then the others
// may hold all of them); and a re-run ends 0 with every booking once.
//
// Every test starts from a cluster of three Synced nodes: nodes a test
// killed are started again (and a node left without quorum made primary
// again) before the next one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "tests/stress/log_text.h"
#include "tests/stress/tool_process.h"
#include "tests/support/records.h"
#include "tests/support/support.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kNodes = 3;
constexpr int kRunTimeoutSeconds = 180;
constexpr int kClusterWaitSeconds = 90;
constexpr int kScriptTimeoutSeconds = 300;
constexpr const char* kTerminal = "CL1";
constexpr const char* kLogEnd = "\r\nENDE\r\n<========================================\r\n";

std::string envText(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value != nullptr ? value : "";
}

std::string nodeEnv(int node, const char* what) {
    return envText("MOLTRABECK_CLUSTER_NODE" + std::to_string(node) + "_" + what);
}

pid_t nodePid(int node) {
    return static_cast<pid_t>(std::atol(readFileBytes(nodeEnv(node, "PID")).c_str()));
}

bool processAlive(pid_t pid) {
    if (pid <= 0 || ::kill(pid, 0) != 0) return false;
    // A node nobody has reaped yet has ended all the same.
    const std::string stat = readFileBytes("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    return close == std::string::npos || stat.compare(close + 1, 3, " Z ") != 0;
}

bool nodeRunning(int node) {
    return processAlive(nodePid(node));
}

// Crashes a node and waits until it has gone.
void killNode(int node) {
    const pid_t pid = nodePid(node);
    ASSERT_TRUE(processAlive(pid)) << "node " << node << " is not running";
    ::kill(pid, SIGKILL);
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (processAlive(pid)) {
        ASSERT_LT(Clock::now(), deadline) << "node " << node << " still runs 30 s after SIGKILL";
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// scripts/test-cluster.sh with these arguments after the cluster directory's
// command; its output goes to a file in the cluster directory, which a
// failure shows. No descriptor of the test reaches the nodes it starts.
bool clusterScript(const std::string& command, int node, std::string& output) {
    const std::string dir = envText("MOLTRABECK_CLUSTER_DIR");
    const std::string outPath = dir + "/script-" + command + std::to_string(node) + ".log";
    std::vector<std::string> args{"/bin/bash", std::string(MOLTRABECK_SOURCE_DIR) + "/scripts/test-cluster.sh", command,
                                  dir, std::to_string(node)};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) ::_exit(127);
        closeInheritedDescriptors();
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    const auto deadline = Clock::now() + std::chrono::seconds(kScriptTimeoutSeconds);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            output = "timed out after " + std::to_string(kScriptTimeoutSeconds) + " s\n" + readFileBytes(outPath);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    output = readFileBytes(outPath);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A session of the test on one node. Reads wait until the node has applied
// everything committed anywhere in the cluster before they look.
std::unique_ptr<TestDb> connectNode(int node) {
    auto db = std::make_unique<TestDb>(nodeEnv(node, "SOCKET"));
    if (db->connected()) db->exec("SET SESSION wsrep_sync_wait = 1");
    return db;
}

std::string nodeStatus(int node, const char* variable) {
    TestDb db(nodeEnv(node, "SOCKET"));
    if (!db.connected()) return "";
    const std::vector<DbRow> rows = db.query(std::string("SHOW GLOBAL STATUS LIKE '") + variable + "'");
    return !rows.empty() && rows[0].size() == 2 && rows[0][1] ? *rows[0][1] : "";
}

// Waits until the node is Synced in a primary component of this many nodes.
void waitForCluster(int node, int size) {
    const auto deadline = Clock::now() + std::chrono::seconds(kClusterWaitSeconds);
    for (;;) {
        if (nodeStatus(node, "wsrep_cluster_status") == "Primary" &&
            nodeStatus(node, "wsrep_local_state_comment") == "Synced" &&
            nodeStatus(node, "wsrep_cluster_size") == std::to_string(size)) {
            return;
        }
        ASSERT_LT(Clock::now(), deadline) << "node " << node << " is not Synced in a primary component of " << size
                                          << " nodes within " << kClusterWaitSeconds << " s";
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

// One run of the tool through one node: the client library finds the node
// through its socket, or through its TCP port when NET8 names the host.
struct NodeRun {
    int node = 0;
    std::unique_ptr<TestTree> tree;
    std::unique_ptr<ToolProcess> process;
    ToolEnd end;
    std::string log;
};

void startRun(NodeRun& run, int node, const std::string& fileBytes, const std::string& net8 = "") {
    run.node = node;
    run.tree = std::make_unique<TestTree>(net8);
    run.tree->writeFile("in.62p", fileBytes);
    ::setenv("MYSQL_UNIX_PORT", nodeEnv(node, "SOCKET").c_str(), 1);
    ::setenv("MYSQL_TCP_PORT", nodeEnv(node, "PORT").c_str(), 1);
    run.process = std::make_unique<ToolProcess>(*run.tree, std::vector<std::string>{"in.62p", "62p", kTerminal},
                                                run.tree->root() + "/stdout.txt");
}

void finishRun(NodeRun& run) {
    run.end = run.process->wait(kRunTimeoutSeconds);
    run.log = run.tree->logBytes();
    EXPECT_FALSE(run.end.timedOut) << "the run through node " << run.node << " did not end within "
                                   << kRunTimeoutSeconds << " s";
    EXPECT_TRUE(run.end.exited) << "the run through node " << run.node << " died of signal " << run.end.signal;
}

bool succeeded(const NodeRun& run) {
    return run.end.exited && run.end.exitCode == 0;
}

// The answer to the run's COMMIT never came: whether it took effect is not
// known to the run.
bool commitAnswerLost(const NodeRun& run) {
    return run.log.find("\r\nCOMMIT-Fehler: 2013") != std::string::npos ||
           run.log.find("\r\nCOMMIT-Fehler: 2006") != std::string::npos;
}

// The first failure the run logged, for the test's summary lines.
std::string firstFailure(const NodeRun& run) {
    for (const char* marker : {"\r\nInsert-Fehler: ", "\r\nCOMMIT-Fehler: ", "\r\ndbConnect-Fehler: "}) {
        const std::size_t at = run.log.find(marker);
        if (at != std::string::npos) return run.log.substr(at + 2, run.log.find('\r', at + 2) - at - 2);
    }
    return "no failure logged";
}

long countOf(TestDb& db, const std::string& where) {
    const DbValue count = db.scalar("SELECT COUNT(*) FROM Korbanix.Kbx321Bew" + where);
    return count ? std::atol(count->c_str()) : -1;
}

// The rows that the run's own node numbered: every node hands out the
// auto-increment values of its own residue class.
std::string ownRows(int node) {
    TestDb db(nodeEnv(node, "SOCKET"));
    const DbValue offset = db.scalar("SELECT @@auto_increment_offset");
    const DbValue increment = db.scalar("SELECT @@auto_increment_increment");
    if (!offset || !increment) return " WHERE FALSE";
    return " WHERE BewNr % " + *increment + " = " + *offset + " % " + *increment;
}

// What a finished run may have left on the given nodes: all of its
// bookings after exit 0; none of its own after a failure, or all of them
// only when the answer to its COMMIT was lost. A failure is in the log.
void expectAllOrNothing(const NodeRun& run, const std::string& ownWhere, long bookings, const std::vector<int>& nodes) {
    SCOPED_TRACE("run through node " + std::to_string(run.node) + ", exit " + std::to_string(run.end.exitCode));
    for (int node : nodes) {
        auto db = connectNode(node);
        if (succeeded(run)) {
            EXPECT_EQ(countOf(*db, ""), bookings) << "on node " << node << " after exit 0";
        } else {
            const long own = countOf(*db, ownWhere);
            if (commitAnswerLost(run)) {
                EXPECT_TRUE(own == 0 || own == bookings) << own << " of its bookings on node " << node;
            } else {
                EXPECT_EQ(own, 0) << "its bookings on node " << node << " after a failed run";
            }
        }
    }
    if (!run.end.exited) return;
    if (succeeded(run)) {
        EXPECT_EQ(occurrences(run.log, "Insert-Fehler"), 0u);
        EXPECT_EQ(occurrences(run.log, "COMMIT-Fehler"), 0u);
    } else {
        EXPECT_TRUE(run.log.find("\r\nInsert-Fehler: ") != std::string::npos ||
                    run.log.find("\r\nCOMMIT-Fehler: ") != std::string::npos)
            << "the run failed without logging why:\n"
            << run.log.substr(0, 2000);
    }
    EXPECT_TRUE(endsWith(run.log, kLogEnd)) << "the log does not end with the end lines";
}

// The same file once more through the node: it ends 0, what is there is
// reported as existing, and afterwards every node holds each booking once.
void expectRerunCompletes(int node, const std::string& fileBytes, long bookings, const std::vector<int>& nodes) {
    SCOPED_TRACE("re-run through node " + std::to_string(node));
    const long before = countOf(*connectNode(node), "");
    NodeRun rerun;
    startRun(rerun, node, fileBytes);
    finishRun(rerun);
    EXPECT_TRUE(succeeded(rerun)) << "exit " << rerun.end.exitCode << "\n" << rerun.log.substr(0, 2000);
    EXPECT_EQ(occurrences(rerun.log, ": Buchungssatz existiert bereits\r\n"), static_cast<std::size_t>(before));
    for (int other : nodes) {
        auto db = connectNode(other);
        EXPECT_EQ(countOf(*db, ""), bookings) << "on node " << other;
        const DbValue distinct = db->scalar("SELECT COUNT(DISTINCT BewIDN) FROM Korbanix.Kbx321Bew");
        EXPECT_EQ(distinct.value_or("?"), std::to_string(bookings)) << "on node " << other;
    }
}

// Holds the run's INSERT of this booking for a while on the node that runs
// it, so that a fault strikes in the middle of the run. The trigger is
// replicated, but fires only where the statement runs.
void holdBooking(TestDb& db, int k, int seconds) {
    db.exec(
        "CREATE TRIGGER Korbanix.cluster_hold BEFORE INSERT ON Korbanix.Kbx321Bew FOR EACH ROW "
        "IF NEW.BewIDN = " +
        db.literal(stressBadge(k)) + " THEN DO SLEEP(" + std::to_string(seconds) + "); END IF");
}

// Waits until the run's session on its node sits in the held INSERT.
bool runIsHeld(NodeRun& run) {
    auto db = connectNode(run.node);
    const auto deadline = Clock::now() + std::chrono::seconds(kRunTimeoutSeconds);
    while (run.process->running() && Clock::now() < deadline) {
        if (!db->query("SELECT ID FROM information_schema.PROCESSLIST WHERE ID <> CONNECTION_ID() AND INFO LIKE '%DO "
                       "SLEEP%'")
                 .empty()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Runs the file of these many bookings through node 1 and kills the node
// victim while the run's INSERT of the middle booking is held for
// holdSeconds. own receives the condition that selects the run's own rows.
void runThroughNode1AndKill(NodeRun& run, const std::string& fileBytes, int bookings, int victim, int holdSeconds,
                            std::string& own) {
    holdBooking(*connectNode(1), bookings / 2, holdSeconds);
    own = ownRows(1);
    startRun(run, 1, fileBytes);
    ASSERT_TRUE(runIsHeld(run)) << "the run never reached the held booking";
    killNode(victim);
    finishRun(run);
    std::printf("cluster: node %d killed in the middle of a run through node 1: exit %d (%s)\n", victim,
                run.end.exitCode, firstFailure(run).c_str());
}

class Cluster : public ::testing::Test {
protected:
    void SetUp() override {
        for (int node = 1; node <= kNodes; ++node) {
            ASSERT_FALSE(nodeEnv(node, "SOCKET").empty())
                << "no cluster: run these tests through scripts/test-cluster.sh run -- ctest -L cluster";
        }
        restoreCluster();
        if (HasFatalFailure()) return;
        auto db = connectNode(1);
        db->resetTables();
    }

    // Three Synced nodes again after whatever the last test did to them.
    static void restoreCluster() {
        std::vector<int> stopped;
        for (int node = 1; node <= kNodes; ++node) {
            if (!nodeRunning(node)) stopped.push_back(node);
        }
        std::string output;
        // A node left alone has no quorum: it becomes the primary component
        // the others join.
        if (stopped.size() == kNodes - 1) {
            const int survivor = 6 - stopped[0] - stopped[1];
            if (nodeStatus(survivor, "wsrep_cluster_status") != "Primary") {
                ASSERT_TRUE(clusterScript("bootstrap", survivor, output)) << output;
            }
        }
        for (int node : stopped) ASSERT_TRUE(clusterScript("start-node", node, output)) << output;
        for (int node = 1; node <= kNodes; ++node) {
            waitForCluster(node, kNodes);
            if (HasFatalFailure()) return;
        }
    }
};

TEST_F(Cluster, AnImportThroughOneNodeReachesAllThree) {
    constexpr int kBookings = 1000;
    // Through node 2's TCP port, the way NET8 names a node.
    NodeRun run;
    startRun(run, 2, make62pFile(bookingRange(0, kBookings)), "127.0.0.1");
    finishRun(run);
    ASSERT_TRUE(succeeded(run)) << "exit " << run.end.exitCode << "\n" << run.log.substr(0, 2000);

    const std::vector<DbRow> onNode2 = connectNode(2)->bookings();
    ASSERT_EQ(onNode2.size(), static_cast<std::size_t>(kBookings));
    EXPECT_EQ(connectNode(1)->bookings(), onNode2);
    EXPECT_EQ(connectNode(3)->bookings(), onNode2);
}

TEST_F(Cluster, TwoRunsOfOneFileThroughTwoNodesLeaveEachBookingOnce) {
    constexpr int kBookings = 5000;
    const std::string file = make62pFile(bookingRange(0, kBookings));
    const std::string ownOf1 = ownRows(1);
    const std::string ownOf2 = ownRows(2);
    NodeRun first;
    NodeRun second;
    startRun(first, 1, file);
    startRun(second, 2, file);
    finishRun(first);
    finishRun(second);
    std::printf("cluster: concurrent runs: node 1 exit %d (%s), node 2 exit %d (%s)\n", first.end.exitCode,
                firstFailure(first).c_str(), second.end.exitCode, firstFailure(second).c_str());

    // The first to commit wins; the other loses the certification (1213)
    // or meets the winner's bookings as existing ones.
    EXPECT_TRUE(succeeded(first) || succeeded(second)) << "neither run ended 0";
    expectAllOrNothing(first, ownOf1, kBookings, {1, 2, 3});
    expectAllOrNothing(second, ownOf2, kBookings, {1, 2, 3});
    for (const NodeRun* run : {&first, &second}) {
        if (!succeeded(*run)) expectRerunCompletes(run->node, file, kBookings, {1, 2, 3});
    }
    for (int node = 1; node <= kNodes; ++node) EXPECT_EQ(countOf(*connectNode(node), ""), kBookings);
}

TEST_F(Cluster, APeerNodeKilledMidRun) {
    constexpr int kBookings = 5000;
    const std::string file = make62pFile(bookingRange(0, kBookings));
    NodeRun run;
    std::string own;
    // The hold outlasts the few seconds the others take to drop the node:
    // a COMMIT sent while the cluster changes its view can leave every node
    // waiting on the state exchange for good, a fault of the replication
    // layer, not of the run (seen here once in a handful of tries).
    runThroughNode1AndKill(run, file, kBookings, 3, 15, own);
    if (HasFatalFailure()) return;

    waitForCluster(1, 2);
    expectAllOrNothing(run, own, kBookings, {1, 2});
    expectRerunCompletes(1, file, kBookings, {1, 2});

    // The killed node catches up when it comes back.
    restoreCluster();
    EXPECT_EQ(countOf(*connectNode(3), ""), kBookings);
}

TEST_F(Cluster, TheRunsOwnNodeKilledMidRun) {
    constexpr int kBookings = 5000;
    const std::string file = make62pFile(bookingRange(0, kBookings));
    NodeRun run;
    std::string own;
    runThroughNode1AndKill(run, file, kBookings, 1, 5, own);
    if (HasFatalFailure()) return;

    ASSERT_TRUE(run.end.exited);
    EXPECT_NE(run.end.exitCode, 0) << "the run cannot know its bookings were committed";
    // With its connection gone nothing more can succeed: the run logs the
    // loss once and then how many bookings it did not attempt (those after
    // the held one), instead of a pair of lines for each of them.
    EXPECT_EQ(occurrences(run.log, "Insert-Fehler"), 1u) << run.log.substr(0, 2000);
    // The held booking travels in a batch; the loss is told on the batch's
    // first booking, so at least those after the held one are counted.
    std::smatch left;
    ASSERT_TRUE(
        std::regex_search(run.log, left, std::regex("Datenbankverbindung verloren: ([0-9]+) weitere Buchungssaetze")))
        << "no count of the bookings not attempted:\n"
        << run.log.substr(0, 2000);
    EXPECT_GE(std::stol(left[1]), kBookings - kBookings / 2 - 1);
    EXPECT_LT(std::stol(left[1]), kBookings);
    waitForCluster(2, 2);
    expectAllOrNothing(run, own, kBookings, {2, 3});
    expectRerunCompletes(2, file, kBookings, {2, 3});
}

TEST_F(Cluster, ANodeWithoutQuorumRefusesEveryBooking) {
    constexpr int kBookings = 100;
    killNode(2);
    killNode(3);
    // The node gives up its primary component once it misses the others.
    const auto deadline = Clock::now() + std::chrono::seconds(kClusterWaitSeconds);
    while (nodeStatus(1, "wsrep_cluster_status") == "Primary") {
        ASSERT_LT(Clock::now(), deadline)
            << "node 1 still primary " << kClusterWaitSeconds << " s after losing both peers";
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }

    NodeRun run;
    startRun(run, 1, make62pFile(bookingRange(0, kBookings)));
    finishRun(run);
    ASSERT_TRUE(run.end.exited);
    EXPECT_EQ(run.end.exitCode, platformExitStatus(1047));
    EXPECT_NE(run.log.find("\r\nInsert-Fehler: 1047\r\n"), std::string::npos) << run.log.substr(0, 2000);
    EXPECT_TRUE(endsWith(run.log, kLogEnd));

    // Back to three nodes: none of the refused bookings is anywhere.
    restoreCluster();
    for (int node = 1; node <= kNodes; ++node) EXPECT_EQ(countOf(*connectNode(node), ""), 0) << "node " << node;
}

}  // namespace

// Each table rewrite run in a child process that is killed (SIGKILL) just
// before its K-th write, flush, close or rename (or, for even K, half way
// through that write), for K drawn with a fixed seed: the table must then read as it did before the operation or after
// one of its steps. A later run of the same operation must succeed and
// leave no temporary file of the killed one behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "lib/hostrt/hrt_file.h"
#include "lib/plix/plix_error.h"
#include "tests/faults/fault_ops.h"

namespace {

constexpr int kMaxKills = 24;  // kill points per operation; keeps the test to seconds

// Names a kill may leave besides the tables: the rewrites' temporaries.
bool is_table(const std::string& name)
{
    return name == "t.tab" || name == "t.txt" || name == "copy.tab" || name == "copy.txt" || name == "moved.tab";
}

bool not_table(const std::string& name)
{
    return !is_table(name);
}

using Crash = FaultOpTest;

TEST_P(Crash, KilledRewriteLeavesTableWhole)
{
    const FaultOp& op = GetParam();

    std::set<std::string> allowed;
    std::string before;
    for (int j = 0; j <= op.steps; ++j) {
        const std::string dir = fresh();
        ASSERT_TRUE(op.run(dir, j)) << c_iraferrmsg();
        allowed.insert(fault_state(dir, not_table));
        if (j == 0)
            before = fault_state(dir, not_table);
    }

    const std::string counted = fresh();
    hrt_fault_arm(HRT_FAULT_ALL, 0);
    ASSERT_TRUE(op.run(counted, op.steps)) << c_iraferrmsg();
    const long calls = hrt_fault_count();
    hrt_fault_disarm();
    ASSERT_GT(calls, 0);

    std::vector<long> points;
    for (long k = 1; k <= calls; ++k)
        points.push_back(k);
    std::mt19937 rng(20261217u + static_cast<unsigned>(op.steps));
    std::shuffle(points.begin(), points.end(), rng);
    points.resize(std::min<size_t>(points.size(), kMaxKills));
    std::sort(points.begin(), points.end());

    for (long k : points) {
        const std::string dir = fresh();
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Every other point tears the write it stops in: half of it lands.
            // Not where a column is added in place: that writes the size
            // record over itself, and a kill between system calls never
            // splits a 24-byte write of blocks the file already has (nor
            // does a full disk); surviving a torn record there would take a
            // journal the format does not have.
            const bool tear = k % 2 == 0 && std::string(op.name).find("add_columns") == std::string::npos;
            hrt_fault_arm(HRT_FAULT_ALL, k, tear ? HRT_FAULT_TEAR : HRT_FAULT_KILL);
            op.run(dir, op.steps);
            ::_exit(3);  // not killed: the kill point was never reached
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << op.name << ": kill point " << k;

        const std::string state = fault_state(dir, not_table);
        EXPECT_TRUE(allowed.count(state) == 1)
            << op.name << ": killed before call " << k << " of " << calls << ", the tables read\n" << state;

        // A later run of the operation, from a table the kill left as it was.
        if (state == before) {
            EXPECT_TRUE(op.run(dir, op.steps)) << op.name << ": rerun after kill " << k << ": " << c_iraferrmsg();
            EXPECT_EQ(fault_state(dir), fault_state(dir, not_table))
                << op.name << ": a temporary of the run killed before call " << k << " survives a later run";
        }
        fault_remove(dir);
    }
}

INSTANTIATE_TEST_SUITE_P(Ops, Crash, ::testing::ValuesIn(fault_ops()),
                         [](const ::testing::TestParamInfo<FaultOp>& p) { return std::string(p.param.name); });

}  // namespace

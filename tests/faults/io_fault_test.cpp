// Every write, flush, close and rename of a table operation made to fail in
// turn (the file layer's fault hook), with a full disk, a device error or a
// file grown past its limit in turn: the operation must report an error,
// and the directory must read as it did before the operation or after one
// of its steps, with no temporary file left. A failure that loses nothing
// may go unreported.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "lib/hostrt/hrt_error.h"
#include "lib/hostrt/hrt_file.h"
#include "lib/plix/plix_error.h"
#include "tests/faults/fault_ops.h"

namespace {

using IoFault = FaultOpTest;

TEST_P(IoFault, EveryFailingCallIsReportedAndLosesNothing)
{
    const FaultOp& op = GetParam();

    // The states a broken operation may leave: after its first j steps.
    std::set<std::string> allowed;
    std::string before, after;
    for (int j = 0; j <= op.steps; ++j) {
        const std::string dir = fresh();
        ASSERT_TRUE(op.run(dir, j)) << op.name << " with " << j << " steps: " << c_iraferrmsg();
        allowed.insert(fault_state(dir));
        if (j == 0)
            before = fault_state(dir);
        after = fault_state(dir);
    }

    const std::string counted = fresh();
    hrt_fault_arm(HRT_FAULT_ALL, 0);
    ASSERT_TRUE(op.run(counted, op.steps)) << c_iraferrmsg();
    const long calls = hrt_fault_count();
    hrt_fault_disarm();
    ASSERT_GT(calls, 0);

    static const int kErrors[] = {ENOSPC, EIO, EFBIG};
    for (long k = 1; k <= calls; ++k) {
        const std::string dir = fresh();
        hrt_fault_arm(HRT_FAULT_ALL, k, HRT_FAULT_FAIL, kErrors[k % 3]);
        const bool ok = op.run(dir, op.steps);
        hrt_fault_disarm();
        const std::string state = fault_state(dir);
        // A failure the operation leaves unreported must have cost nothing
        // (a close of a file being replaced, say): the whole result is there.
        if (ok)
            EXPECT_EQ(state, after) << op.name << ": call " << k << " of " << calls << " failed unreported";
        else
            EXPECT_TRUE(allowed.count(state) == 1)
                << op.name << ": call " << k << " of " << calls << " failing with "
                << std::strerror(kErrors[k % 3]) << " left\n" << state
                << "which is none of the states before or after a step; before:\n" << before;
        fault_remove(dir);
    }
}

INSTANTIATE_TEST_SUITE_P(Ops, IoFault, ::testing::ValuesIn(fault_ops()),
                         [](const ::testing::TestParamInfo<FaultOp>& p) { return std::string(p.param.name); });

// The hook itself: counting, failing the chosen call only, and nothing
// while disarmed.
TEST(IoFaultHook, FailsOnlyTheChosenCall)
{
    const std::string dir = fault_scratch();
    const std::string path = dir + "/f";
    const char data[4] = {1, 2, 3, 4};
    hrt_fault_arm(HRT_FAULT_WRITE | HRT_FAULT_CLOSE, 0);
    int fd = hrt_open(path.c_str(), HRT_NEW_FILE, HRT_BINARY_FILE);
    hrt_write(fd, data, 2);
    hrt_close(fd);
    EXPECT_EQ(hrt_fault_count(), 2);  // one write-back, one close

    hrt_fault_arm(HRT_FAULT_WRITE, 1);
    fd = hrt_open(path.c_str(), HRT_READ_WRITE, HRT_BINARY_FILE);
    hrt_write(fd, data, 2);
    hrt_errrec rec{};
    EXPECT_TRUE(hrt_iferr([&] { hrt_flush(fd); }, &rec));
    EXPECT_EQ(rec.code, HRT_ERR_WRITE);
    EXPECT_TRUE(hrt_iferr([&] { hrt_close(fd); }));  // the write error is sticky
    hrt_fault_disarm();

    // The errno chosen when armed is the one reported.
    for (const int e : {EIO, EFBIG}) {
        hrt_fault_arm(HRT_FAULT_WRITE, 1, HRT_FAULT_FAIL, e);
        fd = hrt_open(path.c_str(), HRT_READ_WRITE, HRT_BINARY_FILE);
        hrt_write(fd, data, 2);
        EXPECT_TRUE(hrt_iferr([&] { hrt_flush(fd); }, &rec));
        EXPECT_NE(std::strstr(rec.message, std::strerror(e)), nullptr) << rec.message;
        hrt_iferr([&] { hrt_close(fd); });
        hrt_fault_disarm();
    }

    hrt_fault_arm(HRT_FAULT_RENAME, 1);
    EXPECT_TRUE(hrt_iferr([&] { hrt_frename(path.c_str(), (dir + "/g").c_str()); }, &rec));
    EXPECT_EQ(rec.code, HRT_ERR_RENAME);
    EXPECT_FALSE(hrt_iferr([&] { hrt_frename(path.c_str(), (dir + "/g").c_str()); }));  // only the first
    hrt_fault_disarm();
    EXPECT_EQ(hrt_access((dir + "/g").c_str(), 0, 0), 1);
    fault_remove(dir);
}

}  // namespace

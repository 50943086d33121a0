// The table rewrites that the fault tests break: each one made of steps
// (rows appended, columns or header parameters added, cells changed, a
// copy), run on a table made fresh in a scratch directory. Running only the
// first j steps, then closing, gives the states the table may be left in
// when the operation is broken after step j.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/hostrt/hrt_file.h"

struct FaultOp {
    const char* name;
    int steps;
    // Makes the tables in dir.
    void (*setup)(const std::string& dir);
    // Runs steps 1..steps, stopping at the first error, and closes what it
    // opened. False when any entry point reported an error.
    bool (*run)(const std::string& dir, int steps);
};

const std::vector<FaultOp>& fault_ops();

// What a reader sees in dir: every file name, sorted, and each file read
// as a table (parameters, column descriptions, every cell as the bytes its
// column's own getters return with its null flag, header parameters), or
// the error met opening it. Names for which skip returns true are left out.
std::string fault_state(const std::string& dir, bool (*skip)(const std::string& name) = nullptr);

// A fresh scratch directory, and its removal.
std::string fault_scratch();
void fault_remove(const std::string& dir);

// A test over every operation: fresh scratch directories with the
// operation's tables made, removed at the end with any fault hook disarmed.
class FaultOpTest : public ::testing::TestWithParam<FaultOp> {
protected:
    void TearDown() override
    {
        hrt_fault_disarm();
        for (const auto& d : dirs_)
            fault_remove(d);
    }

    std::string fresh()
    {
        dirs_.push_back(fault_scratch());
        GetParam().setup(dirs_.back());
        return dirs_.back();
    }

    std::vector<std::string> dirs_;
};

// Random round-trip test: writing a model through the binding layer's entry
// points, and reading a table back through them.
#pragma once

#include <string>
#include <vector>

#include "tests/roundtrip/rt_model.h"

// The first error of a sequence of entry point calls, with the call that
// raised it; empty while there was none.
struct RtErr {
    std::string what;
    bool check(const char* call);  // after each call; true when it failed
};

// Writes the table as a new table of format f at path; the first error met
// (empty when none). Writing goes on after an error only where it can.
std::string rt_write(const RtTable& t, RtFmt f, const std::string& path);

struct RtColRead {
    bool found = false;
    std::string name, units, fmt;
    int dtype = 0, nelem = 0;
    std::vector<std::vector<RtVal>> cells;  // read with the model's type
};

struct RtParRead {
    bool found = false;
    RtVal v;  // read with the model's type
};

struct RtRead {
    std::string err;  // an error of open or of a read
    int nrows = 0, ncols = 0;
    int kind = 0;                       // TKIND_* of the table opened
    std::vector<RtColRead> cols;        // one per model column, looked up by name
    std::vector<RtParRead> pars;        // one per model keyword parameter (not comments)
    std::vector<std::string> history;   // HISTORY entries in order
    std::vector<std::string> comments;  // COMMENT entries in order
};

// Reads the table of that name (selectors allowed) by the model's columns
// and keywords.
RtRead rt_read(const RtTable& t, const std::string& name);

// Rows a selection of the named table gives, as row numbers of the table
// (empty with err set when the open fails), and its column names in order.
struct RtSel {
    std::string err;
    std::vector<int> rows;
    std::vector<std::string> cols;
};
RtSel rt_select(const std::string& name);

// Random round-trip test: what a table read back should hold after passing
// through a chain of formats, and the first place where it does not.
#pragma once

#include <string>
#include <vector>

#include "tests/roundtrip/rt_io.h"
#include "tests/roundtrip/rt_model.h"

// The formats a table passed through, first to last.
struct RtChain {
    std::vector<RtFmt> fmts;
};

// The model table with each column named as the chain keeps the name
// (rt_keep_name), the names a reader looks the columns up by.
RtTable rt_kept_names(const RtTable& t, const RtChain& chain);

// The first difference between what was read and what the chain keeps of
// the model, as "column NAME row R element E: expected X, got Y" (or the
// like for the shape and the header); empty when there is none.
std::string rt_compare(const RtTable& t, const RtChain& chain, const RtRead& got);

// The expected content after the chain, as JSON for the independent FITS
// reader (tests/roundtrip/fits_check.py).
std::string rt_expect_json(const RtTable& t, const RtChain& chain);

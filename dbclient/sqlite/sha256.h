// SHA-256 (FIPS 180-4), used to keep the embedded server's login passwords
// as salted digests rather than as text.
#pragma once

#include <string>
#include <string_view>

namespace dbc::sqlite {

// Lower-case hex digest (64 characters) of `data`.
std::string sha256_hex(std::string_view data);

}  // namespace dbc::sqlite

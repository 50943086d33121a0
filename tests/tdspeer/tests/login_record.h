// A login record as FreeTDS sends it from a little-endian machine, for the
// tests that speak to the peer byte by byte.
#pragma once

#include <string>

namespace tdspeer_test {

inline void put_name(std::string& rec, std::size_t at, std::size_t width, const std::string& v) {
  rec.replace(at, v.size(), v);
  rec[at + width] = static_cast<char>(v.size());
}

inline std::string login_record(const std::string& user, const std::string& password) {
  std::string rec(568, '\0');
  put_name(rec, 0, 30, "host");
  put_name(rec, 31, 30, user);
  put_name(rec, 62, 30, password);
  put_name(rec, 93, 30, "4711");
  rec[124] = 3;
  rec[125] = 1;
  rec[126] = 6;
  rec[127] = 10;
  rec[128] = 9;
  put_name(rec, 140, 30, "app");
  put_name(rec, 171, 30, "127.0.0.1");
  rec[458] = 5;
  put_name(rec, 462, 10, "DB-Library");
  put_name(rec, 480, 30, "us_english");
  put_name(rec, 557, 6, "2048");
  rec += std::string("\xe2\x06\x00\x01\x01\x7f\x02\x01\x00", 9);
  return rec;
}

}  // namespace tdspeer_test

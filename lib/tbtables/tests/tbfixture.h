// A scratch directory per test, and the bytes of a file.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>


class TbScratchDir : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tbtestXXXXXX";
        // mkdtemp writes the name it chose over the X's in tmpl, so tmpl has to be a writable
        // array, and dir_ is set only once the directory exists.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    // A file that can't be opened gives an empty vector, just as an empty file does.
    std::vector<uint8_t> bytes(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    void write_bytes(const std::string& name, const std::vector<uint8_t>& b) const {
        std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }

    // Counts the direct entries, subdirectories included, without descending into them.
    size_t entries() const {
        size_t n = 0;
        for (auto it = std::filesystem::directory_iterator(dir_); it != std::filesystem::directory_iterator(); ++it) n++;
        return n;
    }

    std::string dir_;
};

// Builds expected file contents: big-endian fields appended in order.
struct Bytes {
    std::vector<uint8_t> b;
    Bytes& i32(int32_t v) {
        // Shifting the unsigned copy keeps the bit pattern of negative values: 1 appends 00 00 00
        // 01 and -1 appends ff ff ff ff.
        uint32_t u = static_cast<uint32_t>(v);
        for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(u >> s));
        return *this;
    }
    // Appends exactly width bytes: "ab" in 4 gives 61 62 00 00, and longer text is cut with no
    // terminating zero.
    Bytes& text(const std::string& s, size_t width) {
        for (size_t i = 0; i < width; i++) b.push_back(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
        return *this;
    }
    Bytes& fill(uint8_t c, size_t n) {
        b.insert(b.end(), n, c);
        return *this;
    }
    Bytes& raw(const char* s, size_t n) {
        b.insert(b.end(), s, s + n);
        return *this;
    }
};

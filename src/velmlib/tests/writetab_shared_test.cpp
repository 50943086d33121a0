// The table writer in a directory another member of its group may write,
// not sticky: whatever she puts in place of the writer's private directory
// while it builds the table, the output goes nowhere but where it was asked
// to, a file of the runner's is never written through her link, and the
// run fails rather than reporting success. For root and an unprivileged
// runner, FITS and binary outputs, with clobber on.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "lib/hostrt/hrt_replace.h"
#include "lib/hostrt/tests/hrt_shared.h"
#include "lib/plix/plix_init.h"
#include "src/loadfile/table.h"
#include "src/velmlib/writetab.h"

namespace {

namespace fs = std::filesystem;

std::function<void(int, const hrt_replace&)> g_act;

void act(int at, const hrt_replace& r) {
  if (g_act) g_act(at, r);
}

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> v;
  for (const auto& e : fs::directory_iterator(dir)) v.push_back(e.path().filename().string());
  std::sort(v.begin(), v.end());
  return v;
}

constexpr int kWidths[2] = {50, 20};

void write_rows(const std::string& output) {
  c_irafinit(0, nullptr);
  table* tab = create_table();
  add_tab_col(tab, "FILENAME");
  add_tab_col(tab, "COMPNAME");
  put_tab_cell(tab, "FILENAME", 0, "f0");
  put_tab_cell(tab, "COMPNAME", 0, "acs_f555w");
  put_tab_key(tab, "DESCRIP", "writer test");
  write_rulbtab(tab, 2, kWidths, output.c_str());
  free_table(tab);
}

class SharedWriter : public ::testing::TestWithParam<uid_t> {};

// The private directory renamed away as soon as it is made and replaced by
// the co-user's own, whose entry of the output's name links to the runner's
// private file (or to a name there that does not exist).
TEST_P(SharedWriter, ASwappedPrivateDirectoryFailsTheRunAndTouchesNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "a second user needs root to set up";
  for (const char* name : {"out.fits", "out.tab"}) {
    for (const std::string to : {"existing.txt", "new.txt"}) {
      SCOPED_TRACE(std::string(name) + " -> " + to);
      shared_dir d = make_shared_dir(GetParam());
      const std::string out = d.grp() + "/" + name;
      int req[2], ans[2];
      ASSERT_EQ(::pipe(req), 0);
      ASSERT_EQ(::pipe(ans), 0);
      std::fflush(nullptr);
      const pid_t co = ::fork();
      if (co == 0) {
        const gid_t g = kTeam;
        if (::setgroups(1, &g) != 0 || ::setgid(kTeam) != 0 || ::setuid(kCoUser) != 0) std::_Exit(120);
        std::string pleaf;
        char c;
        while (::read(req[0], &c, 1) == 1 && c != 0) pleaf.push_back(c);
        if (pleaf.empty()) std::_Exit(0);
        const std::string p = d.grp() + "/" + pleaf;
        bool ok = ::rename(p.c_str(), (d.grp() + "/moved").c_str()) == 0 && ::mkdir(p.c_str(), 0777) == 0 &&
                  ::chmod(p.c_str(), 0777) == 0 &&
                  ::symlink(("../../private/" + to).c_str(), (p + "/" + name).c_str()) == 0;
        char a = ok ? 'y' : 'n';
        std::_Exit(::write(ans[1], &a, 1) == 1 ? 0 : 1);
      }
      const int rc = run_as(d.runner, [&] {
        ::setenv("clobber", "yes", 1);
        g_act = [&](int at, const hrt_replace& r) {
          // The writer's own private directory, once (the FITS layer makes
          // replacements of its own).
          static bool done = false;
          if (at != HRT_REPLACE_AT_BEGIN || r.pdir.empty() || done) return;
          done = true;
          const std::string leaf = fs::path(r.pdir).filename().string() + '\0';
          char a = 0;
          if (::write(req[1], leaf.data(), leaf.size()) != static_cast<ssize_t>(leaf.size()) ||
              ::read(ans[0], &a, 1) != 1 || a != 'y')
            std::_Exit(9);
        };
        hrt_replace_set_hook(act);
        write_rows(out);
        return 0;
      });
      for (int fd : {req[0], req[1], ans[0], ans[1]}) ::close(fd);
      ::waitpid(co, nullptr, 0);
      EXPECT_NE(rc, 0);
      EXPECT_NE(rc, 9);
      EXPECT_NE(rc, -1);
      EXPECT_EQ(file_text(d.priv() + "/existing.txt"), "secret\n");
      EXPECT_EQ(names_in(d.priv()), std::vector<std::string>{"existing.txt"});
      EXPECT_FALSE(fs::exists(out));
      remove_shared_dir(d);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Runners, SharedWriter, ::testing::Values(uid_t{0}, kUserRunner),
                         [](const ::testing::TestParamInfo<uid_t>& i) {
                           return i.param == 0 ? std::string("root") : std::string("user");
                         });

}  // namespace

// The entry point is compiled into the executable itself (it calls the
// program's task, which sits in a library above this one).
#include <cstdlib>

#include "src/velmlib/entry.h"
#include "src/velmlib/messages.h"
#include "src/velmlib/options.h"
#include "src/velmlib/params.h"

int main(int argc, char** argv) {
  // Host start-up: c_irafinit(argc, argv) is called here, first of all,
  // once the host binding layer is linked.
  init_option();
  expand_param(argc, argv);
  print_ver();
  // Run in reverse order: the parameters are freed before the options.
  std::atexit(free_option);
  std::atexit(free_param);
  task(nparam, param);
  return velm_errorflag != 0 ? 1 : 0;
}

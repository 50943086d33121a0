/*
 * Keeps the option list behind the command line and its defaults. init_option must run before any
 * call that adds or reads an option; expand_param then stores the user's options through
 * put_option, and defaults added later by def_option fill only the gaps.
 */
#include "src/velmlib/options.h"

#include <cstring>
#include <string>

#include "src/loadfile/alist.h"
#include "src/velmlib/messages.h"
#include "src/velmlib/strkit.h"

namespace {

alist* options = nullptr;

const char* const kInstallDate = "Mon Feb  4 2002";

}  // namespace

void init_option() { options = create_alist(); }

void free_option() {
  free_alist(options);
  options = nullptr;
}

int is_option(const char* arg) {
  std::size_t len = std::strlen(arg);
  if (std::strchr(arg, '=') != nullptr) {
    bool blank = false;
    for (const char* p = arg; *p != '\0'; ++p) blank = blank || is_blank_byte(*p);
    if (!blank) return 1;
  }
  return len >= 1 && (arg[len - 1] == '+' || arg[len - 1] == '-') ? 1 : 0;
}

void put_option(const char* arg) {
  std::string name(arg);
  std::string value;
  // The first '=' splits and is tested before the signs, so a=b=c gives a the value b=c, and a=b+
  // gives it b+.
  std::size_t eq = name.find('=');
  if (eq != std::string::npos) {
    value = name.substr(eq + 1);
    name.resize(eq);
  } else if (!name.empty() && name.back() == '+') {
    name.pop_back();
    value = "yes";
  } else if (!name.empty() && name.back() == '-') {
    name.pop_back();
    value = "no";
  } else {
    velm_warn(VELM_W_OPTPARSE, "%s", arg);
    return;
  }
  if (find_alist(options, name.c_str()) == nullptr) add_alist(options, name.c_str(), value.c_str());
}

void def_option(const char* defaults) {
  std::string copy(defaults);
  char* field[VELM_MAXDEFAULTS];
  strsplit(',', copy.data(), field, VELM_MAXDEFAULTS);
  // strsplit points unused fields at the terminator, so the first empty field marks the end.
  for (int i = 0; i < VELM_MAXDEFAULTS && field[i][0] != '\0'; ++i) put_option(field[i]);
}

const char* get_option(const char* name) {
  const char* value = find_alist(options, name);
  if (value == nullptr) velm_error(VELM_E_OPTNAME, "%s", name);
  return value;
}

int each_option(int index, const char** name, const char** value) {
  return each_alist(options, index, name, value);
}

void print_ver() {
  // Comes after the command line was read, so a user's v+ is already stored as yes and this
  // default is ignored.
  def_option("v=no");
  if (std::strcmp(get_option("v"), "yes") == 0) velm_info(VELM_I_VERSION, "%s", kInstallDate);
}

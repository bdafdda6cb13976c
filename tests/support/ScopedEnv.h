// Sets (or, with a null value, removes) an environment variable for the life of the object and
// restores what was there before. Not for use while another thread reads the environment.
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>

namespace tarvik::test {

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : mName(name) {
    if (const char* old = ::getenv(name)) mOld = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (mOld) {
      ::setenv(mName.c_str(), mOld->c_str(), 1);
    } else {
      ::unsetenv(mName.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string mName;
  std::optional<std::string> mOld;
};

}  // namespace tarvik::test

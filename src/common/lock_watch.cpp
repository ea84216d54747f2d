#include "common/lock_watch.hpp"

#include <cstdio>
#include <cstdlib>

namespace zenvor::lock_watch {
namespace {
thread_local int t_held = 0;
}  // namespace

int held() {
  return t_held;
}

void acquired() {
  ++t_held;
}

void released() {
  --t_held;
}

void held_across_wait(const char* what) {
  std::fprintf(stderr,
               "zenvor: %s while holding %d engine lock(s); a lock must never be held across a wait\n", what,
               t_held);
  std::fflush(stderr);
  std::abort();
}

}  // namespace zenvor::lock_watch

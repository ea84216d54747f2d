#include "args.hpp"
#include "commands.hpp"

namespace zenvorctl {

int cmd_exchange(const Words&) {
  throw Failure("not available yet");
}

}  // namespace zenvorctl

#include "args.hpp"
#include "commands.hpp"

namespace zenvorctl {

int cmd_simulate(const Words&) {
  throw Failure("not available yet");
}

}  // namespace zenvorctl

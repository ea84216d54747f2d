#include "args.hpp"
#include "commands.hpp"

namespace zenvorctl {

int cmd_bots(const Words&) {
  throw Failure("not available yet");
}

}  // namespace zenvorctl

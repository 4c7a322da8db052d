#include "corvex/port_context.h"

namespace rfenc::corvex {

constinit PortContext gPortContext{};

}  // namespace rfenc::corvex

/*
 * Hands out the tool's path, fixed when this is compiled.
 */
#include "tests/support/built_tool.h"

namespace sw::testing_support {

const char* BuiltTool() { return SLATEWRIGHT_BIN; }

}  // namespace sw::testing_support

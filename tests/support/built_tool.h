#pragma once

namespace sw::testing_support {

// The path of the tool built with the tests. Defined only in the test
// programs that run it (slatewright_runs_the_tool in tests/CMakeLists.txt),
// so that no other test waits for the tool to be built.
const char* BuiltTool();

}  // namespace sw::testing_support

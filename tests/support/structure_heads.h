#pragma once
// Whole clips on which the pass is steered to the wrong bytes, and clips it
// must go on editing: what the pass prints over each, and what the
// structure check makes of the edit. The check's own table takes them
// through the pass in memory, the tool's through the built program.
#include <string>
#include <string_view>
#include <vector>

#include "tools/avi_builder.h"

namespace sw::testing_support {

struct StructureHead {
    const char* name;
    avi::Bytes file;
    std::vector<std::string> tags;
    bool restore = false;   // the size restore (-o) instead of the doubling
    std::string passOut;    // the pass's own messages
    std::string_view verdict;  // "sound", "unchecked" or "broken"
    std::string_view reason;
};

std::vector<StructureHead> StructureHeads();

}  // namespace sw::testing_support

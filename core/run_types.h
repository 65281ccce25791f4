#pragma once
// What the whole run shares: the settings taken from the command line, and
// what is kept from one file to the next.
#include <chrono>
#include <string>
#include <vector>

#include "core/file_buffer.h"

namespace sw {

enum class SizeMode { New, Restore };

struct RunOptions {
    std::string fileArgument;
    std::string startDirectory;
    std::string namePattern;
    bool recurse = false;
    SizeMode sizeMode = SizeMode::New;
    bool listMetadata = false;
    std::vector<std::string> tagArguments;
    // How long a clip that another program holds locked is waited for
    // before it is skipped.
    std::chrono::milliseconds lockWait{30000};
};

struct RunState {
    unsigned filesOpened = 0;
    bool reportDue = false;
    OptOffset reportHeader;
    // A stop request has been answered with its message.
    bool stopReported = false;
};

}  // namespace sw

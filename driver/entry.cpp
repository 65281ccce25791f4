#include "driver/entry.h"
namespace sw { int RunSlatewright(int, const char* const*) { return 0; } }

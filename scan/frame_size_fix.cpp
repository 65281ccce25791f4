#include "scan/frame_size_fix.h"

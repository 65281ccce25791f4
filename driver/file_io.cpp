#include "driver/file_io.h"

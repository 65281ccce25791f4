#include "driver/process_file.h"

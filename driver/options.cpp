#include "driver/options.h"

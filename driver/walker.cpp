#include "driver/walker.h"

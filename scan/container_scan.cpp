#include "scan/container_scan.h"

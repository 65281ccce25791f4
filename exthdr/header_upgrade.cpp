#include "exthdr/header_upgrade.h"

#include "sampletags/metadata_listing.h"

#include "sampletags/sample_tag_stream.h"

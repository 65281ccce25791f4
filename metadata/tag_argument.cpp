#include "metadata/tag_argument.h"

#include "metadata/metadata_report.h"

/*
 * Hands the command line to RunSlatewright and returns its result.
 */
#include "driver/entry.h"

int main(int argc, char** argv) { return sw::RunSlatewright(argc, argv); }

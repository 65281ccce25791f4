#pragma once
// Whether this build holds the seal check: the XML parser and the hashes
// are an optional part (SLATEWRIGHT_SEALS). Without them every look-up
// answers that the check is not built in, and nothing is read.
namespace sw::seal {

bool SealsBuiltIn();

}  // namespace sw::seal

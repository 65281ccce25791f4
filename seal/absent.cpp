// The seal check left out of the build (SLATEWRIGHT_SEALS=OFF, or AUTO
// without pugixml or xxHash): nothing is parsed or hashed, and the finder
// and the check say so.
#include "seal/built_in.h"
#include "seal/whole_file_hash.h"
#include "seal/xml_reader.h"

namespace sw::seal {

bool SealsBuiltIn() { return false; }

std::optional<XmlError> ReadXml(std::string_view, XmlHandler&) { return XmlError{0, "no XML parser is built in"}; }

bool CanHash(HashFormat) { return false; }

FileHashes HashWholeFile(platform::File&, std::span<const HashFormat>, const StopCheck&, std::size_t) {
    FileHashes none;
    none.outcome = HashRun::NotBuiltIn;
    return none;
}

}  // namespace sw::seal

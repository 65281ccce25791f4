#pragma once
// The trees of histories and clips that the seal tests look clips up in,
// with what the look-up must find: one table for the tests and for the
// Windows check, so that both backends of the XML seam read the same.
#include <cstddef>
#include <string>
#include <vector>

#include "seal/seal.h"
#include "tests/support/mhl_history.h"

namespace sw::testing_support {

struct SealScenario {
    std::string name;
    std::vector<mhl::TextFile> files;  // below the tree's root, "/"-separated
    std::string clip;                  // the clip looked up, below the root
    std::string expected;              // SealsText of what the finder gives
};

std::vector<SealScenario> SealScenarios();

// One line per seal, nearest first, joined by "; " ("not sealed" for
// none), with folders below `root` written as "~/...":
//   ~/A001 #2 md5@1:CLIPS/old.avi xxh64@2     folder, newest generation, each
//                                             format with the generation (and
//                                             the earlier name) of its original
//   ~/Day1 #1 via ~/Day1/A001 xxh64@1         sealed through a nested history
//   ~/A001 unreadable NotXml 0001_....mhl     and why it could not be read
std::string SealsText(const seal::ClipSeals& seals, const std::string& root);

// Documents both backends of the XML seam must read alike: well-formed
// ones with the events they give (SealEventsText), and those they refuse.
struct XmlCase {
    std::string name;
    std::string document;
    bool wellFormed = true;
    std::string events;  // for a well-formed one
};
std::vector<XmlCase> XmlCases();
// What ReadXml hands a handler, as "<{space}name a=v>text</>" and so on.
std::string XmlEventsText(const std::string& document, bool& wellFormed);

// Bytes whose hashes xxhsum 0.8.1 gave (-H1, -H3): a clip longer than
// several reads, for the whole-file hash.
std::string PatternBytes(std::size_t size);
inline constexpr std::size_t kPatternSize = 3 * 1048576 + 5;
inline constexpr const char* kPatternXxh64 = "e258fda959ea2b6e";
inline constexpr const char* kPatternXxh3 = "06ce34dae54bb623";
// The four bytes "RIFF", each scenario's clip.
inline constexpr const char* kRiffXxh64 = "8b700cf3d46c849d";
inline constexpr const char* kRiffXxh3 = "4335f9446994836b";

}  // namespace sw::testing_support

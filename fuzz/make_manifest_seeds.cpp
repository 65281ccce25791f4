// Writes the seed corpus of fuzz_manifest: the manifests and chain files of
// the seal scenarios, as offload tools write them and otherwise.
//   make_manifest_seeds DIR
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/seal_scenarios.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_manifest_seeds DIR\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    int n = 0;
    for (const sw::testing_support::SealScenario& scenario : sw::testing_support::SealScenarios()) {
        for (const sw::testing_support::mhl::TextFile& file : scenario.files) {
            if (file.path.find("/ascmhl/") == std::string::npos) continue;
            std::ofstream(folder / ("seed" + std::to_string(n++)), std::ios::binary) << file.text;
        }
    }
    for (const sw::testing_support::XmlCase& c : sw::testing_support::XmlCases()) {
        std::ofstream(folder / ("seed" + std::to_string(n++)), std::ios::binary) << c.document;
    }
    return 0;
}

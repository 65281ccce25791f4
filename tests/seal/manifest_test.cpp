// The XML seam's events for the documents both backends must read alike,
// and a manifest and a chain file read into their values.
#include <gtest/gtest.h>

#include <string>

#include "seal/built_in.h"
#include "seal/history.h"
#include "seal/manifest.h"
#include "tests/support/mhl_history.h"
#include "tests/support/seal_scenarios.h"

namespace sw::seal {
namespace {

namespace mhl = testing_support::mhl;

// Skipping in SetUp keeps the test bodies from running in a build without a parser.
// GenerationNumber's test below uses plain TEST and so runs in each build.
class ManifestTest : public testing::Test {
protected:
    void SetUp() override {
        if (!SealsBuiltIn()) GTEST_SKIP() << "this build has no XML parser";
    }
};

TEST_F(ManifestTest, TheXmlSeamHandsOverWhatBothBackendsAgreeOn) {
    for (const testing_support::XmlCase& c : testing_support::XmlCases()) {
        SCOPED_TRACE(c.name);
        bool wellFormed = false;
        const std::string events = testing_support::XmlEventsText(c.document, wellFormed);
        EXPECT_EQ(wellFormed, c.wellFormed);
        // Events are compared only for well-formed documents. For a broken one the verdict alone
        // counts, whatever was handed over before the error.
        if (c.wellFormed) {
            EXPECT_EQ(events, c.events);
        }
    }
}

// Writes a generation through the test support's history and reads its text back, so each value
// set here must survive the trip through XML.
TEST_F(ManifestTest, AManifestGivesEveryFileWithItsHashesAndItsReferences) {
    mhl::Generation generation;
    generation.process = "transfer";
    generation.ignore = {".DS_Store", "ascmhl", "*.tmp"};
    mhl::File renamed;
    // The ampersand and angle brackets have to be escaped in the XML and must come back as plain
    // characters.
    renamed.path = "CLIPS/R&D <1>.avi";
    renamed.previousPath = "CLIPS/old.avi";
    // Larger than 32 bits can hold, so a size cut to 32 bits on the way would show.
    renamed.size = 123456789012;
    renamed.modified = "2024-05-02T09:10:00+02:00";
    // Four hashes go in and three come out: sha256 is dropped, which puts the xxh3 entry at index
    // 2 below.
    renamed.hashes = {{"md5", "0123456789abcdef0123456789abcdef", "original", "2024-05-01T08:00:00+00:00"},
                      {"xxh64", "E258FDA959EA2B6E", "verified", "2024-05-02T09:14:00+00:00"},
                      {"sha256", "ffff", "original", "2024-05-02T09:14:00+00:00"},
                      {"xxh3", "06ce34dae54bb623", "failed", "2024-05-02T09:14:00+00:00"}};
    mhl::File plain;
    plain.path = "notes.txt";
    // An empty file must be read as a size of 0, not as a file without a size.
    plain.size = 0;
    plain.hashes = {{"c4", "c4abc"}, {"sha1", "da39"}, {"xxh128", "99aa"}};
    generation.files = {renamed, plain};
    generation.directories = {"CLIPS"};
    generation.references = {"B001/ascmhl/0001_B001_2024-05-02_091400Z.mhl"};
    mhl::History history("A001");
    history.Add(generation);

    // The history counts its generations from 0, so this is the only one added.
    const ManifestReading reading = ReadManifest(history.ManifestText(0));
    ASSERT_TRUE(reading.manifest) << reading.problem;
    const Manifest& manifest = *reading.manifest;
    // No date was set above, so this is the one the test support writes by itself.
    EXPECT_EQ(manifest.creationDate, "2024-05-02T09:14:00+00:00");
    EXPECT_EQ(manifest.process, "transfer");
    EXPECT_EQ(manifest.ignorePatterns, generation.ignore);
    EXPECT_EQ(manifest.references, generation.references);
    // A <directoryhash> is no file; a format this reader does not know is left out.
    ASSERT_EQ(manifest.files.size(), 2u);
    const ManifestFile& first = manifest.files[0];
    EXPECT_EQ(first.path, "CLIPS/R&D <1>.avi");
    EXPECT_EQ(first.previousPath, "CLIPS/old.avi");
    EXPECT_EQ(first.size, std::optional<std::uint64_t>(123456789012));
    EXPECT_EQ(first.lastModified, "2024-05-02T09:10:00+02:00");
    ASSERT_EQ(first.hashes.size(), 3u);
    EXPECT_EQ(first.hashes[0].format, HashFormat::Md5);
    EXPECT_EQ(first.hashes[0].action, HashAction::Original);
    EXPECT_EQ(first.hashes[0].hashDate, "2024-05-01T08:00:00+00:00");
    EXPECT_EQ(first.hashes[1].format, HashFormat::Xxh64);
    EXPECT_EQ(first.hashes[1].action, HashAction::Verified);
    // The value keeps its capitals as written; the seal check is what treats both cases of hex
    // alike.
    EXPECT_EQ(first.hashes[1].value, "E258FDA959EA2B6E");
    EXPECT_EQ(first.hashes[2].format, HashFormat::Xxh3);
    EXPECT_EQ(first.hashes[2].action, HashAction::Failed);
    const ManifestFile& second = manifest.files[1];
    EXPECT_EQ(second.size, std::optional<std::uint64_t>(0));
    ASSERT_EQ(second.hashes.size(), 3u);
    EXPECT_EQ(second.hashes[0].format, HashFormat::C4);
    EXPECT_EQ(second.hashes[1].format, HashFormat::Sha1);
    EXPECT_EQ(second.hashes[2].format, HashFormat::Xxh128);
}

TEST_F(ManifestTest, WhatIsNoManifestOrChainSaysWhy) {
    struct Case {
        const char* what;
        std::string text;
        // Separates text that is not XML from sound XML with the wrong content; both must give no
        // value and a reason.
        bool wellFormed;
        // Zero means that no line is checked. Any other number only switches the check on, since
        // the test does not compare the number itself.
        std::size_t line;
    };
    const Case manifests[] = {
        {"not XML", "<?xml version=\"1.0\"?>\n<hashlist xmlns=\"urn:ASC:MHL:v2.0\">\n<hashes>\n</hash>\n", false, 4},
        {"another root", "<ascmhldirectory xmlns=\"urn:ASC:MHL:v2.0\"/>", true, 0},
        {"no namespace", "<hashlist version=\"2.0\"><hashes/></hashlist>", true, 0},
        {"a hash without a path", "<hashlist xmlns=\"urn:ASC:MHL:v2.0\"><hashes><hash><md5>00</md5></hash></hashes></hashlist>",
         true, 0},
    };
    for (const Case& c : manifests) {
        SCOPED_TRACE(c.what);
        const ManifestReading reading = ReadManifest(c.text);
        EXPECT_FALSE(reading.manifest);
        EXPECT_EQ(reading.wellFormed, c.wellFormed);
        EXPECT_FALSE(reading.problem.empty());
        // XmlLite tells the line the error shows on, pugixml where it began.
        if (c.line != 0) {
            EXPECT_GE(reading.line, 3u);
        }
    }
    // Only the last row is malformed, as its root is never closed; the others parse and are
    // refused for their content.
    const Case chains[] = {
        {"another root", "<hashlist/>", true, 0},
        {"no sequence number", "<ascmhldirectory><hashlist><path>0001_A_x.mhl</path></hashlist></ascmhldirectory>", true,
         0},
        {"no manifest named", "<ascmhldirectory><hashlist sequencenr=\"1\"/></ascmhldirectory>", true, 0},
        {"not XML", "<ascmhldirectory>", false, 0},
    };
    for (const Case& c : chains) {
        SCOPED_TRACE(c.what);
        const ChainReading reading = ReadChain(c.text);
        EXPECT_FALSE(reading.links);
        EXPECT_EQ(reading.wellFormed, c.wellFormed);
        EXPECT_FALSE(reading.problem.empty());
    }

    mhl::History history("A001");
    history.Add({}).Add({});
    const ChainReading chain = ReadChain(history.ChainText());
    ASSERT_TRUE(chain.links) << chain.problem;
    ASSERT_EQ(chain.links->size(), 2u);
    // Sequence numbers start at 1 while ManifestName counts from 0, so the second link has
    // sequence 2 and names manifest 1.
    EXPECT_EQ((*chain.links)[1].sequence, 2u);
    EXPECT_EQ((*chain.links)[1].path, history.ManifestName(1));
}

// Zero is the answer for a name without a usable number: one that begins with a letter, one whose
// digits are not followed by an underscore, and one whose number is too large for 32 bits.
TEST(GenerationNumber, IsTheNumberTheManifestsNameBeginsWith) {
    EXPECT_EQ(GenerationNumber("0001_A001_2024-05-02_091400Z.mhl"), 1u);
    EXPECT_EQ(GenerationNumber("0123_x.mhl"), 123u);
    EXPECT_EQ(GenerationNumber("A001_0002.mhl"), 0u);
    EXPECT_EQ(GenerationNumber("0002.mhl"), 0u);
    EXPECT_EQ(GenerationNumber("99999999999_x.mhl"), 0u);
}

}  // namespace
}  // namespace sw::seal

/*
 * Supplies test cases for finding the seals of a clip and for reading XML, with the text each
 * should give. A scenario is built from generations added to a History, whose files are laid into
 * a tree below a folder; the clip is added last, and the tree is stored with the clip's path and
 * the expected text. SealsText writes a lookup's result in the notation of those expected texts,
 * with the root shown as "~", and XmlEventsText does the same for the events of the XML reader.
 */
#include "tests/support/seal_scenarios.h"

#include <algorithm>
#include <span>
#include <string_view>
#include <utility>

#include "seal/seal_paths.h"
#include "seal/xml_reader.h"

namespace sw::testing_support {

namespace {

using mhl::File;
using mhl::Generation;
using mhl::Hash;
using mhl::History;
using mhl::TextFile;

// The size of 4 that Clip() gives its entries is the length of this text, so the two change
// together.
constexpr const char* kClip = "RIFF";

// A history's files below `folder`, and the clips it lists as "RIFF".
void Lay(std::vector<TextFile>& tree, const std::string& folder, const History& history) {
    // Each file is a copy, so the history can still be asked for its manifest names afterwards. It
    // is laid as it stands now: generations have to be added before this call.
    for (TextFile file : history.Files()) {
        file.path = folder + "/" + file.path;
        tree.push_back(std::move(file));
    }
}

// Without hashes given, the entry has a single xxh64. A scenario passes its own list to choose
// other formats or to mark a hash as verified.
File Clip(std::string path, std::vector<Hash> hashes = {{"xxh64", kRiffXxh64}}) {
    File file;
    file.path = std::move(path);
    file.size = 4;
    file.hashes = std::move(hashes);
    return file;
}

// Directories and references are left for the scenario to set on the result before it adds the
// generation to a history.
Generation At(std::string time, std::vector<File> files) {
    Generation generation;
    generation.time = std::move(time);
    generation.files = std::move(files);
    return generation;
}

// As written, with "/" between the parts; the folder is named the way the
// clip was, so the root's spelling begins it.
std::string Relative(const std::string& folder, const std::string& root) {
    // The keys serve only to compare the names by the native rules; the text returned is cut from
    // the folder as it was written.
    const std::string key = seal::NameKey(folder, seal::NativeStyle());
    const std::string rootKey = seal::NameKey(root, seal::NativeStyle());
    if (key == rootKey) return "~";
    // The "/" after the root keeps a neighbour out: with the root "/tmp/x", the folder
    // "/tmp/x/A001" becomes "~/A001", while "/tmp/xy" is not below it and comes back whole.
    if (key.rfind(rootKey + "/", 0) != 0) return folder;
    // Skips the root and the one separator after it, which relies on the folder beginning with the
    // root as spelled.
    std::string below = folder.substr(root.size() + 1);
    std::replace(below.begin(), below.end(), '\\', '/');
    return "~/" + below;
}

// These words are part of the expected texts below, so a changed name has to be changed there too.
// The switch has no default, which lets a compiler that warns about unhandled enumerators point
// here when a kind is added.
const char* KindName(seal::HistoryProblem::Kind kind) {
    using Kind = seal::HistoryProblem::Kind;
    switch (kind) {
        case Kind::CannotOpen: return "CannotOpen";
        case Kind::NoManifest: return "NoManifest";
        case Kind::CannotRead: return "CannotRead";
        case Kind::TooLarge: return "TooLarge";
        case Kind::NotXml: return "NotXml";
        case Kind::NotAManifest: return "NotAManifest";
        case Kind::NotAChain: return "NotAChain";
        case Kind::ChainNamesMissing: return "ChainNamesMissing";
    }
    return "?";
}

}  // namespace

std::string PatternBytes(std::size_t size) {
    std::string bytes(size, '\0');
    // As 131 is odd, each full block of 256 bytes holds every value once, and the added block
    // number shifts the next block by one: the first begins 0, 131, 6 and the second 1, 132, 7.
    // Data read from the wrong block therefore shows. The pattern repeats after 65536 bytes.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + (i >> 8)) & 0xFF);
    return bytes;
}

// Seals are written in the order the lookup gave them, parted by "; ", so a scenario checks their
// order as well. A lookup that did not take place is told apart from one that found nothing.
std::string SealsText(const seal::ClipSeals& seals, const std::string& root) {
    switch (seals.lookup) {
        case seal::SealLookup::NotBuiltIn: return "not built in";
        case seal::SealLookup::NoFolder: return "no folder";
        case seal::SealLookup::Looked: break;
    }
    if (!seals.Sealed()) return "not sealed";
    std::string text;
    for (const seal::Seal& seal : seals.seals) {
        if (!text.empty()) text += "; ";
        text += Relative(seal.folder, root);
        // An unreadable history has its problem and, if known, the file at fault in place of a
        // generation and hashes.
        if (seal.unreadable) {
            text += " unreadable ";
            text += KindName(seal.unreadable->kind);
            if (!seal.unreadable->file.empty()) text += " " + seal.unreadable->file;
            continue;
        }
        text += " #";
        text += std::to_string(seal.newestGeneration);
        if (!seal.through.empty()) text += " via " + Relative(seal.through, root);
        // The number after "@" is the generation of the format's original hash, not the newest
        // one: "#2 md5@1" is a history of two generations whose md5 dates from the first. A format
        // without an original is written with its name alone.
        for (const seal::HashFormat format : seal.formats) {
            text += " ";
            text += seal::HashFormatName(format);
            if (const seal::SealHash* original = seal.Original(format)) {
                text += '@';
                text += std::to_string(original->generation);
                // The last hash stands for the clip's present path. An original recorded under
                // another path gets that path added, as in "xxh64@1:CLIPS/old.avi" for a renamed
                // clip.
                if (original->path != seal.hashes.back().path) text += ":" + original->path;
            }
        }
    }
    return text;
}

std::string XmlEventsText(const std::string& document, bool& wellFormed) {
    class Events final : public seal::XmlHandler {
    public:
        std::string text;
        void Start(std::string_view space, std::string_view name, std::span<const seal::XmlAttribute> attributes) override {
            text += "<";
            if (!space.empty()) {
                text += '{';
                text += space;
                text += '}';
            }
            text += name;
            for (const seal::XmlAttribute& attribute : attributes) {
                text += ' ';
                // No namespace is written for an attribute, so p:x="1" shows as x=1.
                text += attribute.name;
                text += '=';
                text += attribute.value;
            }
            text += ">";
        }
        // Pieces are joined with nothing between them, so the result does not depend on how the
        // reader splits a text.
        void Text(std::string_view piece) override { text += piece; }
        // The handler is given no name here, so an end is a bare "</>", and the nesting shows
        // which element it closes.
        void End() override { text += "</>"; }
    } events;
    // ReadXml returns a value when it fails. The events that came before the failure are still in
    // the text returned.
    wellFormed = !seal::ReadXml(document, events).has_value();
    return events.text;
}

std::vector<XmlCase> XmlCases() {
    std::string deep;
    // The "<=" makes one level more than the limit; the loops for the deepest document use "<" and
    // stop right at it. With a limit of 2, this one would nest three elements and that one two.
    for (std::size_t i = 0; i <= seal::kXmlMaxDepth; ++i) deep += "<a>";
    for (std::size_t i = 0; i <= seal::kXmlMaxDepth; ++i) deep += "</a>";
    std::string deepest;
    for (std::size_t i = 0; i < seal::kXmlMaxDepth; ++i) deepest += "<a>";
    std::string deepestEvents;
    // All the start tags are in the document by now, so its end tags can be added in the same loop
    // that writes the start events.
    for (std::size_t i = 0; i < seal::kXmlMaxDepth; ++i) {
        deepest += "</a>";
        deepestEvents += "<a>";
    }
    for (std::size_t i = 0; i < seal::kXmlMaxDepth; ++i) deepestEvents += "</>";
    // In the accepted cases the namespace declarations are not reported as attributes, and
    // xmlns="" takes b and c out of the default namespace. Blanks between elements vanish, a CR LF
    // within text becomes one LF, and CDATA keeps "&amp;" as it stands.
    return {
        {"namespaces, default and prefixed, and their scopes",
         "<r xmlns=\"urn:one\" xmlns:p=\"urn:two\"><p:a p:x=\"1\" y=\"2\"/><b xmlns=\"\"><c/></b></r>", true,
         "<{urn:one}r><{urn:two}a x=1 y=2></><b><c></></></>"},
        {"text: references, CDATA, line ends, blanks between elements",
         "<?xml version=\"1.0\"?>\r\n<!-- c --><r>\r\n  <a>x &amp; &lt;&#x41;&#66;\r\ny</a>\r\n  <b><![CDATA[<i>&amp;]]></b> <?pi?>\r\n</r>\r\n",
         true, "<r><a>x & <AB\ny</><b><i>&amp;</></>"},
        {"a byte-order mark and UTF-8 names", "\xEF\xBB\xBF<r \xC3\xA4=\"\xC3\xB6\">\xE2\x82\xAC</r>", true,
         "<r \xC3\xA4=\xC3\xB6>\xE2\x82\xAC</>"},
        {"the deepest nesting taken", deepest, true, deepestEvents},
        {"nested one level too deep", deep, false, ""},
        {"a document type", "<!DOCTYPE r [<!ENTITY e \"boom\">]><r>&e;</r>", false, ""},
        {"a second root element", "<r/><s/>", false, ""},
        {"text beside the root", "<r/>tail", false, ""},
        {"an undeclared element prefix", "<p:r/>", false, ""},
        {"an undeclared attribute prefix", "<r p:a=\"1\"/>", false, ""},
        {"an attribute given twice", "<r a=\"1\" a=\"2\"/>", false, ""},
        {"an end tag that does not match", "<r><a></b></r>", false, ""},
        {"cut short", "<r><a>", false, ""},
        {"empty", "", false, ""},
    };
}

std::vector<SealScenario> SealScenarios() {
    std::vector<SealScenario> scenarios;
    // The tree is taken by value, so scenarios built from one tree do not see each other's clips,
    // and a block may go on changing its tree after an add.
    const auto add = [&](std::string name, std::vector<TextFile> tree, std::string clip, std::string expected) {
        // The clip is laid even where no manifest lists it. Its path is copied here, before the
        // next line moves it away.
        tree.push_back({clip, kClip});
        scenarios.push_back({std::move(name), std::move(tree), std::move(clip), std::move(expected)});
    };

    {
        std::vector<TextFile> tree;
        History card("A001");
        Generation first = At("091400", {Clip("CLIPS/a.avi"), Clip("CLIPS/b.avi")});
        first.directories = {"CLIPS"};
        card.Add(first);
        Lay(tree, "A001", card);
        add("one manifest", tree, "A001/CLIPS/a.avi", "~/A001 #1 xxh64@1");
        add("a clip the manifest does not list", tree, "A001/CLIPS/c.avi", "not sealed");
        // A002 has the same path below it as the listed clip, but a history covers what lies in
        // its own folder, here A001.
        add("a clip beside the managed folder", tree, "A002/CLIPS/a.avi", "not sealed");
    }
    {
        // The second generation verifies a.avi, adds its xxh64 and a new clip.
        std::vector<TextFile> tree;
        History card("A001");
        card.Add(At("091400", {Clip("CLIPS/a.avi", {{"md5", "0123456789abcdef0123456789abcdef"}})}));
        card.Add(At("101500", {Clip("CLIPS/a.avi", {{"md5", "0123456789abcdef0123456789abcdef", "verified"},
                                                    {"xxh64", kRiffXxh64}}),
                               Clip("CLIPS/b.avi")}));
        Lay(tree, "A001", card);
        // The md5 counts from the first generation although the second repeats it as verified; the
        // xxh64 first appears in the second.
        add("two generations", tree, "A001/CLIPS/a.avi", "~/A001 #2 md5@1 xxh64@2");
        add("a clip the second generation adds", tree, "A001/CLIPS/b.avi", "~/A001 #2 xxh64@2");
    }
    {
        // Day1's history references A001's instead of listing its clips.
        std::vector<TextFile> tree;
        History card("A001");
        card.Add(At("091400", {Clip("CLIPS/a.avi")}));
        Lay(tree, "Day1/A001", card);
        History day("Day1");
        Generation generation = At("120000", {Clip("notes.txt", {{"md5", "00000000000000000000000000000000"}})});
        // The reference is written relative to Day1, the folder of the history that holds it.
        // ManifestName counts from 0, so this is the card's first manifest.
        generation.references = {"A001/ascmhl/" + card.ManifestName(0)};
        day.Add(generation);
        Lay(tree, "Day1", day);
        // The nearer history comes first. Day1 does not list the clip itself, so its seal has the
        // card's hash and names the card's folder after "via".
        add("a nested history", tree, "Day1/A001/CLIPS/a.avi", "~/Day1/A001 #1 xxh64@1; ~/Day1 #1 via ~/Day1/A001 xxh64@1");
        // While the card's history can be read, it decides: it does not list this clip, and Day1's
        // reference alone does not seal it.
        add("a nested history's unlisted clip", tree, "Day1/A001/CLIPS/new.avi", "not sealed");
        // The card's history gone, Day1's still references it: sealed, with no hash to check.
        std::erase_if(tree, [](const TextFile& file) { return file.path.rfind("Day1/A001/ascmhl/", 0) == 0; });
        add("a nested history that is gone", tree, "Day1/A001/CLIPS/a.avi", "~/Day1 #1 via ~/Day1/A001");
    }
    {
        // Renamed between the generations: the first hash is the old name's.
        std::vector<TextFile> tree;
        History card("A001");
        card.Add(At("091400", {Clip("CLIPS/old.avi", {{"xxh64", kRiffXxh64}})}));
        File renamed = Clip("CLIPS/new.avi", {{"xxh64", kRiffXxh64, "verified"}});
        // Ties the new name to the old one. Without it nothing in the second generation would lead
        // to the hash in the first.
        renamed.previousPath = "CLIPS/old.avi";
        card.Add(At("101500", {renamed}));
        Lay(tree, "A001", card);
        add("a renamed clip", tree, "A001/CLIPS/new.avi", "~/A001 #2 xxh64@1:CLIPS/old.avi");
    }
    {
        std::vector<TextFile> tree;
        History drive("Drive");
        // CLIPS, A001 and Day1 have no history of their own, so this one is found by going up from
        // the clip to Drive.
        drive.Add(At("091400", {Clip("Day1/A001/CLIPS/a.avi")}));
        Lay(tree, "Drive", drive);
        add("a history above the start directory", tree, "Drive/Day1/A001/CLIPS/a.avi", "~/Drive #1 xxh64@1");
    }
    {
        // A card sealed on set, then the drive it was copied to, each listing the clip.
        std::vector<TextFile> tree;
        History card("A001");
        // The card has an xxh3 and the drive an xxh64, so the expected text shows which history a
        // hash came from. Neither references the other, hence no "via".
        card.Add(At("091400", {Clip("CLIPS/a.avi", {{"xxh3", kRiffXxh3}})}));
        Lay(tree, "Drive/A001", card);
        History drive("Drive");
        drive.Add(At("180000", {Clip("A001/CLIPS/a.avi")}));
        Lay(tree, "Drive", drive);
        add("two histories that each list the clip", tree, "Drive/A001/CLIPS/a.avi",
            "~/Drive/A001 #1 xxh3@1; ~/Drive #1 xxh64@1");
    }
    {
        std::vector<TextFile> tree;
        History card("A001");
        card.Add(At("091400", {Clip("CLIPS/a.avi", {{"md5", "0123456789abcdef0123456789abcdef"}})}));
        Lay(tree, "A001", card);
        // A clip with no xxHash at all still counts as sealed, with md5 as its one format.
        add("a history with only md5", tree, "A001/CLIPS/a.avi", "~/A001 #1 md5@1");
    }
    {
        // Cut off mid-way, as a copy that stopped short leaves it: it seals
        // every clip below, listed or not.
        std::vector<TextFile> tree;
        History card("A001");
        card.Add(At("091400", {Clip("CLIPS/a.avi")}));
        Lay(tree, "A001", card);
        // The manifest is the first file laid, ahead of the chain. Half of its text leaves
        // elements open, which makes it NotXml.
        tree[0].text.resize(tree[0].text.size() / 2);
        add("an unreadable manifest", tree, "A001/CLIPS/z.avi",
            "~/A001 unreadable NotXml " + card.ManifestName(0));
    }
    {
        std::vector<TextFile> tree;
        History card("A001");
        card.Add(At("091400", {Clip("CLIPS/a.avi")}));
        Lay(tree, "A001", card);
        const std::string name = card.ManifestName(0);
        const std::size_t at = tree[0].text.find("urn:ASC:MHL:v2.0");
        // Both names are 16 characters long, and only the first match is replaced. The text stays
        // well-formed, so the problem is NotAManifest and not NotXml. If the name were not found,
        // replace would throw.
        tree[0].text.replace(at, 16, "urn:ASC:MHL:v9.9");
        add("a manifest of another namespace", tree, "A001/CLIPS/a.avi", "~/A001 unreadable NotAManifest " + name);
    }
    {
        std::vector<TextFile> tree;
        History card("A001");
        card.Add(At("091400", {Clip("CLIPS/a.avi")}));
        card.Add(At("101500", {Clip("CLIPS/a.avi")}));
        Lay(tree, "A001", card);
        tree.erase(tree.begin() + 1);  // the second manifest, which the chain still names
        // The manifest that is left lists the clip, yet no hash is expected from it: the gap makes
        // the whole history unreadable, and the file named is the missing one.
        add("a chain that names a missing generation", tree, "A001/CLIPS/a.avi",
            "~/A001 unreadable ChainNamesMissing " + card.ManifestName(1));
    }
    {
        // Written another way than the helper writes: a byte-order mark,
        // CRLF, a comment, a prefix for the namespace, an element of another
        // namespace, the path in CDATA and text, a character reference.
        std::vector<TextFile> tree;
        // The CDATA and the text after it join to the path "CLIPS/R&D take.avi". The xxh64 inside
        // x:note is not the clip's, as it lies in an element of another namespace. The real hash
        // has line ends and blanks around it, which are not part of it. No chain file is laid
        // beside this manifest.
        tree.push_back({"A001/ascmhl/0001_A001_2024-05-02_091400Z.mhl",
                        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                        "<!-- by hand -->\r\n"
                        "<mhl:hashlist version=\"2.0\" xmlns:mhl=\"urn:ASC:MHL:v2.0\" xmlns:x=\"urn:example:more\">\r\n"
                        "  <mhl:hashes>\r\n"
                        "    <mhl:hash>\r\n"
                        "      <mhl:path size=\"4\"><![CDATA[CLIPS/R&D]]> take.avi</mhl:path>\r\n"
                        "      <x:note><mhl:xxh64>ffffffffffffffff</mhl:xxh64></x:note>\r\n"
                        "      <mhl:xxh64 action=\"original\" hashdate=\"2024-05-02T09:14:00Z\">\r\n"
                        "        &#x38;b700cf3d46c849d\r\n"
                        "      </mhl:xxh64>\r\n"
                        "    </mhl:hash>\r\n"
                        "  </mhl:hashes>\r\n"
                        "</mhl:hashlist>\r\n"});
        add("a manifest written another way", tree, "A001/CLIPS/R&D take.avi", "~/A001 #1 xxh64@1");
    }
    return scenarios;
}

}  // namespace sw::testing_support

/*
 * Renders generations held as plain structs into the text of an ASC MHL history, in memory and
 * without touching a disk. Add fixes the order, and a generation's position in that order gives
 * its number in both its manifest's name and the chain. Files puts the manifests and the chain
 * together under their paths. Text is built afresh on each call, so a generation added later shows
 * only in calls made after it.
 */
#include "tests/support/mhl_history.h"

#include <cstdio>
#include <utility>

namespace sw::testing_support::mhl {

// Each character is looked at once and the replacements are not scanned again, so an ampersand
// written here is not escaped twice: "a&<b" becomes "a&amp;&lt;b".
std::string Escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// The order of the calls is the numbering; the returned reference lets calls be chained.
History& History::Add(Generation generation) {
    generations_.push_back(std::move(generation));
    return *this;
}

// The index counts from 0 and the name from 1: index 0 of folder "Card" with the default date and
// time gives "0001_Card_2024-05-02_091400Z.mhl". An index past the last generation throws from
// at().
std::string History::ManifestName(std::size_t index) const {
    char number[8];
    std::snprintf(number, sizeof number, "%04zu", index + 1);
    const Generation& generation = generations_.at(index);
    return std::string(number) + "_" + folderName_ + "_" + generation.date + "_" + generation.time + "Z.mhl";
}

std::string History::ManifestText(std::size_t index) const {
    const Generation& g = generations_.at(index);
    // Date "2024-05-02" and time "091400" become "2024-05-02T09:14:00+00:00". A time of fewer than
    // four characters makes substr throw.
    const std::string when = g.date + "T" + g.time.substr(0, 2) + ":" + g.time.substr(2, 2) + ":" + g.time.substr(4, 2) +
                             "+00:00";
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    x += "<hashlist version=\"2.0\" xmlns=\"urn:ASC:MHL:v2.0\">\n";
    x += "  <creatorinfo>\n";
    x += "    <creationdate>" + when + "</creationdate>\n";
    x += "    <hostname>offload-station</hostname>\n";
    x += "    <tool version=\"1.0\">test offload</tool>\n";
    x += "  </creatorinfo>\n";
    x += "  <processinfo>\n";
    x += "    <process>" + g.process + "</process>\n";
    x += "    <roothash>\n";
    x += "      <content><xxh64 action=\"original\" hashdate=\"" + when + "\">0000000000000000</xxh64></content>\n";
    x += "      <structure><xxh64 action=\"original\" hashdate=\"" + when + "\">0000000000000000</xxh64></structure>\n";
    x += "    </roothash>\n";
    x += "    <ignore>\n";
    for (const std::string& pattern : g.ignore) x += "      <pattern>" + Escaped(pattern) + "</pattern>\n";
    x += "    </ignore>\n";
    x += "  </processinfo>\n";
    x += "  <hashes>\n";
    for (const File& file : g.files) {
        x += "    <hash>\n";
        x += "      <path size=\"" + std::to_string(file.size) + "\" lastmodificationdate=\"" + file.modified + "\">" +
             Escaped(file.path) + "</path>\n";
        if (!file.previousPath.empty()) x += "      <previousPath>" + Escaped(file.previousPath) + "</previousPath>\n";
        // Each hash carries its own date, unlike the root and directory hashes, which take the
        // generation's. The format becomes the element's name, so it must be a valid XML name.
        for (const Hash& hash : file.hashes) {
            x += "      <" + hash.format + " action=\"" + hash.action + "\" hashdate=\"" + hash.date + "\">" +
                 hash.value + "</" + hash.format + ">\n";
        }
        x += "    </hash>\n";
    }
    for (const std::string& directory : g.directories) {
        x += "    <directoryhash>\n";
        x += "      <path lastmodificationdate=\"" + when + "\">" + Escaped(directory) + "</path>\n";
        x += "      <content><xxh64 action=\"original\" hashdate=\"" + when + "\">1111111111111111</xxh64></content>\n";
        x += "      <structure><xxh64 action=\"original\" hashdate=\"" + when + "\">2222222222222222</xxh64></structure>\n";
        x += "    </directoryhash>\n";
    }
    x += "  </hashes>\n";
    // Without nested histories the whole element is left out, while the ignore element is written
    // even when it has no patterns.
    if (!g.references.empty()) {
        x += "  <references>\n";
        for (const std::string& reference : g.references) {
            x += "    <hashlistreference>\n";
            x += "      <path>" + Escaped(reference) + "</path>\n";
            x += "      <c4>c45ZQwSUvvExqFqUhygPvPUyqr8ykWBZyxmiCPmQRyxhEzu4jT9UXiNmTAVTbnsNyURyPbN9MXB2fYJBhA2jPPNbt6</c4>\n";
            x += "    </hashlistreference>\n";
        }
        x += "  </references>\n";
    }
    x += "</hashlist>\n";
    return x;
}

// The c4 of each manifest is a fixed stand-in: nothing under test checks it.
std::string History::ChainText() const {
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    x += "<ascmhldirectory xmlns=\"urn:ASC:MHL:DIRECTORY:v2.0\">\n";
    for (std::size_t i = 0; i < generations_.size(); ++i) {
        // The same i + 1 that ManifestName puts in front of the name, so number and path agree.
        x += "  <hashlist sequencenr=\"" + std::to_string(i + 1) + "\">\n";
        x += "    <path>" + Escaped(ManifestName(i)) + "</path>\n";
        x += "    <c4>c42sZ5kKqkfSxmzYbbDtHfWH58yKjuDajWCRU2ajQrXyH1QqJtgeZu1xJ6KKYkqkaKTiv7sYVAcRbhM4MhmBkKx93C</c4>\n";
        x += "  </hashlist>\n";
    }
    x += "</ascmhldirectory>\n";
    return x;
}

std::vector<TextFile> History::Files() const {
    std::vector<TextFile> files;
    for (std::size_t i = 0; i < generations_.size(); ++i) files.push_back({"ascmhl/" + ManifestName(i), ManifestText(i)});
    // The chain comes last, and is the only file when no generation was added.
    files.push_back({"ascmhl/ascmhl_chain.xml", ChainText()});
    return files;
}

}  // namespace sw::testing_support::mhl

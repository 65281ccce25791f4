/*
 * Puts a history's problem into words and picks the hash a seal is held against. ProblemText
 * builds its sentence from the kind, and draws on the error, line or detail where that kind uses
 * them. Original searches the hashes a seal already holds and reads nothing from disk.
 */
#include "seal/seal.h"

#include <string_view>

namespace sw::seal {

namespace {

std::string_view ErrorWords(platform::FileError error) {
    switch (error) {
        case platform::FileError::NotFound: return "it is missing";
        case platform::FileError::AccessDenied: return "permission denied";
        case platform::FileError::Io: return "the device reported an error";
        default: return "the system refused it";
    }
}

std::string AtLine(std::size_t line) { return line == 0 ? std::string() : " at line " + std::to_string(line); }

std::string WithDetail(std::string text, const std::string& detail) {
    if (!detail.empty()) text += ": " + detail;
    return text;
}

}  // namespace

std::string ProblemText(const HistoryProblem& problem) {
    using Kind = HistoryProblem::Kind;
    switch (problem.kind) {
        case Kind::CannotOpen: return "its ascmhl folder cannot be opened: " + std::string(ErrorWords(problem.error));
        case Kind::NoManifest: return "its ascmhl folder holds no manifest";
        case Kind::CannotRead:
            return problem.file + " cannot be read: " + std::string(ErrorWords(problem.error));
        case Kind::TooLarge: return problem.file + " is too large for a manifest";
        case Kind::NotXml: return WithDetail(problem.file + " is not well-formed XML" + AtLine(problem.line), problem.detail);
        case Kind::NotAManifest: return WithDetail(problem.file + " is no ASC MHL manifest", problem.detail);
        case Kind::NotAChain:
            return WithDetail(problem.file + " is no chain file" + AtLine(problem.line), problem.detail);
        // Here `file` is the missing manifest, not the file at fault, so the chain file is named
        // outright.
        case Kind::ChainNamesMissing: return "ascmhl_chain.xml names " + problem.file + ", which is missing";
    }
    // Reached only if `kind` holds a value outside the enumeration.
    return "it cannot be read";
}

const SealHash* Seal::Original(HashFormat format) const {
    const SealHash* verified = nullptr;
    for (const SealHash& hash : hashes) {
        if (hash.format != format) continue;
        if (hash.action == HashAction::Original) return &hash;
        // A verified hash is remembered, not returned, since an original may still follow:
        // verified in generation 1 and original in generation 2 gives the latter. The pointer
        // leads into `hashes` and lasts until that vector changes or goes away.
        if (hash.action == HashAction::Verified && verified == nullptr) verified = &hash;
    }
    return verified;
}

}  // namespace sw::seal

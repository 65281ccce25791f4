#include "seal/seal.h"

namespace sw::seal {

const SealHash* Seal::Original(HashFormat format) const {
    const SealHash* verified = nullptr;
    for (const SealHash& hash : hashes) {
        if (hash.format != format) continue;
        if (hash.action == HashAction::Original) return &hash;
        if (hash.action == HashAction::Verified && verified == nullptr) verified = &hash;
    }
    return verified;
}

}  // namespace sw::seal

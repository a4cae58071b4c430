#pragma once
// The SHA-1 text of bytes or of a file as the info file lists it, for tests
// that build releases (header only: for test binaries that link the
// components).

#include <string>
#include <string_view>

#include "components/sha1.h"

// DigestToHex of the SHA-1 of aBytes.
inline std::string Sha1Hex(std::string_view aBytes)
{
    TSHA1Hasher hasher;
    hasher.HashStringA(aBytes);
    TSHA1Digest digest;
    hasher.GetDigest(digest);
    return DigestToHex(digest);
}

// DigestToHex of the file's SHA-1; throws as HashFile does.
inline std::string FileSha1Hex(const std::string& aFileName)
{
    TSHA1Hasher hasher;
    hasher.HashFile(aFileName);
    TSHA1Digest digest;
    hasher.GetDigest(digest);
    return DigestToHex(digest);
}

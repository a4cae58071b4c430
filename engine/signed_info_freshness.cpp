/*
 * Keeps, for each info address, the newest signing time accepted so far in the settings store, and
 * refuses an info file signed earlier than that. The subkey name comes from a SHA-256 of the
 * trimmed address, so any address gives a fixed-length name.
 */
#include "engine/signed_info_freshness.h"

#include "base/text.h"
#include "components/sha256.h"
#include "engine/release_signature.h"
#include "platform/settings.h"

namespace {

constexpr const char* kAddressValue = "InfoAddress";
constexpr const char* kTimestampValue = "Timestamp";

}  // namespace

std::string SignedInfoSettingsKey(const std::string& aInfoAddress)
{
    const std::string address = TrimControl(aInfoAddress);
    Sha256Core core;
    core.Update(address.data(), address.size());
    return std::string(kSignedInfoSettingsKey) + "\\" + Sha256ToHex(core.Final());
}

std::optional<std::string> AcceptSignedTimestamp(const std::string& aInfoAddress, std::uint64_t aTimestamp)
{
    const HKEY root = SettingsRootKey.load();
    const std::string key = SignedInfoSettingsKey(aInfoAddress);
    std::uint64_t standing = aTimestamp;
    // When a standing value comes back equal to aTimestamp, the readable address is written beside
    // it; with no value back, the stored number is read instead.
    if (const auto raised = RegRaiseNumber(root, key, kTimestampValue, aTimestamp)) {
        standing = *raised;
        if (standing == aTimestamp) {
            try {
                RegWriteString(root, key, kAddressValue, TrimControl(aInfoAddress));
            } catch (const RegistryError&) {
                // Only a label for people; the time that matters is kept.
            }
        }
    } else {
        standing = RegReadNumber(root, key, kTimestampValue);
    }
    // An equal time passes, so the same signed file is accepted again; standing 100 against
    // aTimestamp 90 is refused.
    if (standing <= aTimestamp)
        return std::nullopt;
    return "signed " + UtcDateText(aTimestamp)
           + ", older than the one accepted before for this address (signed " + UtcDateText(standing) + ")";
}

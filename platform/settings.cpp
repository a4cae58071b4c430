/*
 * Stores per-user settings as registry-style keys and values in one hive file, read with LoadHive
 * and changed with ChangeHive. The free functions turn a root and a "\"-separated path into a full
 * key name with FullKeyName, then do one hive load or one hive change per call. HRegistry keeps
 * one open key. OpenKey resolves the path, finds or creates the key and copies its values; reads
 * are served from that copy, and each write goes to the file first and only then into the copy.
 * Only HKEY_CURRENT_USER names a root; any other root gives empty key names, so calls fail or
 * return defaults.
 */
#include "platform/settings.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/text.h"
#include "platform/hive_file.h"
#include "platform/posix_util.h"

namespace fs = std::filesystem;

// Starts at 0, which RootName maps to "". Until the program stores HKEY_CURRENT_USER here, every
// key name built from it is empty and settings calls fail or return their defaults.
std::atomic<HKEY> SettingsRootKey{0};

namespace {

// WriteValue tests this bit in mAccess. KEY_READ lacks it, so an accessor built with KEY_READ
// throws RegistryError on any write, while KEY_ALL_ACCESS has it.
constexpr std::uint32_t KEY_SET_VALUE = 0x0002;
std::string RootName(HKEY aRootKey)
{
    return aRootKey == HKEY_CURRENT_USER ? "HKEY_CURRENT_USER" : "";
}

[[noreturn]] void ThrowInvalidType(const std::string& aName)
{
    throw RegistryError("Invalid data type for '" + aName + "'");
}

[[noreturn]] void ThrowGetFailed(const std::string& aName)
{
    throw RegistryError("Failed to get data for '" + aName + "'");
}

[[noreturn]] void ThrowSetFailed(const std::string& aName)
{
    throw RegistryError("Failed to set data for '" + aName + "'");
}

std::int32_t LittleEndian32(const std::uint8_t* aBytes)
{
    std::uint32_t number = 0;
    // Reads four bytes, least significant first: {0x01, 0x02, 0x00, 0x00} gives 0x0201 = 513, and
    // four 0xFF bytes give -1 after the cast.
    for (int i = 3; i >= 0; --i)
        number = (number << 8) | aBytes[i];
    return static_cast<std::int32_t>(number);
}

// The full key name of aKeyPath ("\\..." below the root); "" when the root
// or the path cannot name a key.
std::string FullKeyName(HKEY aRootKey, std::string_view aKeyPath)
{
    const std::string root = RootName(aRootKey);
    if (root.empty() || aKeyPath.empty() || aKeyPath.front() != '\\')
        return "";
    // One leading and one trailing "\" are taken off, so "\SOFTWARE\Corvane\" gives
    // "HKEY_CURRENT_USER\SOFTWARE\Corvane". A path such as "\\x" or "a\\b" still holds an empty
    // component afterwards and is refused below.
    aKeyPath.remove_prefix(1);
    if (!aKeyPath.empty() && aKeyPath.back() == '\\')
        aKeyPath.remove_suffix(1);
    if (aKeyPath.empty() || aKeyPath.front() == '\\' || aKeyPath.find("\\\\") != std::string_view::npos
        || !IsValidUtf8(aKeyPath))
        return "";
    return root + "\\" + std::string(aKeyPath);
}

// Decimal digits only, and no more than fit: anything else is no number.
std::uint64_t NumberOfValue(const TRegValue* aValue)
{
    // Only text values count; a DWORD or binary value reads as 0, like a missing one.
    if (aValue == nullptr || (aValue->type != REG_SZ && aValue->type != REG_EXPAND_SZ))
        return 0;
    return WholeDecimal(TextOfValue(*aValue)).value_or(0);
}

}  // namespace

std::optional<std::uint64_t> RegRaiseNumber(HKEY aRootKey, const std::string& aKeyPath,
                                            const std::string& aValueName, std::uint64_t aNumber)
{
    const std::string name = FullKeyName(aRootKey, aKeyPath);
    if (name.empty() || !IsValidUtf8(aValueName))
        return std::nullopt;
    std::uint64_t standing = aNumber;
    try {
        const bool written = ChangeHive(UserHivePath(), [&](TRegistryHive& aHive) {
            const TRegKey* key = aHive.FindKey(name);
            const TRegValue* value = key ? key->Find(aValueName) : nullptr;
            // Stored "12" with aNumber 10 keeps 12 and writes nothing, while stored "7", or text
            // that is no number (0), is replaced by "10". A missing value is always written, even
            // for aNumber 0. An existing unreadable one with aNumber 0 is left as it is.
            if (const std::uint64_t stored = NumberOfValue(value); value && stored >= aNumber) {
                standing = stored;
                return false;
            }
            aHive.CreateKey(name).Set(aValueName, MakeTextValue(std::to_string(aNumber)));
            return true;
        });
        // An unchanged hive is reported as written too: only a hive that
        // cannot be read or written fails.
        if (!written)
            return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;  // out of memory while formatting: the file is untouched
    }
    return standing;
}

std::uint64_t RegReadNumber(HKEY aRootKey, const std::string& aKeyPath, const std::string& aValueName)
{
    const std::string name = FullKeyName(aRootKey, aKeyPath);
    if (name.empty())
        return 0;
    // The whole file is loaded anew on each call, so a value written by another process since the
    // last call is seen.
    const std::optional<TRegistryHive> hive = LoadHive(UserHivePath());
    const TRegKey* key = hive ? hive->FindKey(name) : nullptr;
    return key ? NumberOfValue(key->Find(aValueName)) : 0;
}

fs::path UserHivePath()
{
    return XdgBaseFolder("XDG_CONFIG_HOME", ".config") / "Corvane" / "user.reg";
}

std::string RegReadString(HKEY aRootKey, const std::string& aKeyPath, const std::string& aValueName,
                          const std::string& aDefault)
{
    HRegistry registry(KEY_READ);
    registry.SetRootKey(aRootKey);
    if (!registry.OpenKey(aKeyPath, false) || !registry.ValueExists(aValueName))
        return aDefault;
    return registry.ReadString(aValueName);
}

bool RegWriteString(HKEY aRootKey, const std::string& aKeyPath, const std::string& aValueName,
                    const std::string& aText)
{
    HRegistry registry;
    registry.SetRootKey(aRootKey);
    // Creating the key path is one hive change of its own. WriteString then writes the value in a
    // second change, and on failure it throws RegistryError rather than letting this return false.
    if (!registry.OpenKey(aKeyPath, true))
        return false;
    registry.WriteString(aValueName, aText);
    return true;
}

HRegistry::HRegistry(std::uint32_t aAccess) : mAccess(aAccess) {}

void HRegistry::SetRootKey(HKEY aRootKey)
{
    // Closing first drops the open key and its copied values, so no copy taken under one root
    // stays in use under another.
    CloseKey();
    mRootKey = aRootKey;
}

bool HRegistry::OpenKey(const std::string& aKey, bool aCanCreate)
{
    const std::string root = RootName(mRootKey);
    if (root.empty())
        return false;
    // A path without the leading "\" goes on from the open key.
    std::string name = (aKey.empty() || aKey.front() == '\\' || mKeyName.empty()) ? root : mKeyName;
    std::string_view relative = aKey;
    if (!relative.empty() && relative.front() == '\\')
        relative.remove_prefix(1);
    if (!relative.empty() && relative.back() == '\\')
        relative.remove_suffix(1);
    if (!relative.empty()) {
        // Bytes that are not UTF-8 are refused only when the key may be created, since only then
        // does the name go into the file.
        if (relative.front() == '\\' || relative.find("\\\\") != std::string_view::npos
            || (aCanCreate && !IsValidUtf8(relative)))
            return false;
        name += "\\";
        name += relative;
    }

    const fs::path hivePath = UserHivePath();
    // Starts as an empty key of that name. The root counts as existing without an entry in the
    // hive, so it opens with no values when the hive holds none for it.
    TRegKey values{name};
    auto takeKey = [&](TRegistryHive& aHive) {
        const bool exists = SameRegistryName(name, root) || aHive.KeyExists(name);
        if (!exists && aCanCreate)
            aHive.CreateKey(name);
        if (const TRegKey* key = aHive.FindKey(name))
            values = *key;
        return exists;
    };
    if (aCanCreate) {
        // A key that is there already changes nothing, but the write rights
        // are checked all the same: opening for writing must fail where a
        // write would.
        if (!ChangeHive(hivePath, [&](TRegistryHive& aHive) { return !takeKey(aHive); }))
            return false;
    } else {
        std::optional<TRegistryHive> hive = LoadHive(hivePath);
        if (!hive || !takeKey(*hive))
            return false;
    }
    // State changes only after the key was found or created. A failed OpenKey leaves the
    // previously open key and its values in place.
    CloseKey();
    mHivePath = hivePath;
    mKeyName = std::move(name);
    mValues = std::move(values);
    return true;
}

void HRegistry::CloseKey()
{
    mKeyName.clear();
    mValues.reset();
}

const TRegValue* HRegistry::FindValue(const std::string& aName) const
{
    return mValues ? mValues->Find(aName) : nullptr;
}

bool HRegistry::ValueExists(const std::string& aName) const
{
    return FindValue(aName) != nullptr;
}

std::string HRegistry::ReadString(const std::string& aName) const
{
    const TRegValue* value = FindValue(aName);
    // Empty data reads as "" before the type is checked, so an empty value of any type gives ""
    // rather than an error.
    if (value == nullptr || value->data.empty())
        return "";
    if (value->type != REG_SZ && value->type != REG_EXPAND_SZ)
        ThrowInvalidType(aName);
    return TextOfValue(*value);
}

void HRegistry::WriteString(const std::string& aName, const std::string& aValue)
{
    WriteValue(aName, MakeTextValue(aValue));
}

std::int32_t HRegistry::ReadInteger(const std::string& aName) const
{
    const TRegValue* value = FindValue(aName);
    // Data shorter than four bytes is zero-padded, so {0x05, 0x00} reads as 5. A missing value
    // throws here; the Def readers check ValueExists first so that they return their default
    // instead.
    if (value == nullptr || value->data.size() > 4)
        ThrowGetFailed(aName);
    if (value->type != REG_DWORD)
        ThrowInvalidType(aName);
    std::uint8_t bytes[4] = {};
    std::copy(value->data.begin(), value->data.end(), bytes);
    return LittleEndian32(bytes);
}

bool HRegistry::ReadBoolDef(const std::string& aName, bool aDefault) const
{
    // Any nonzero DWORD counts as true. An existing value of another type still throws through
    // ReadInteger.
    return ValueExists(aName) ? ReadInteger(aName) != 0 : aDefault;
}

std::int32_t HRegistry::ReadIntegerDef(const std::string& aName, std::int32_t aDefault) const
{
    return ValueExists(aName) ? ReadInteger(aName) : aDefault;
}

std::string HRegistry::ReadStringDef(const std::string& aName, const std::string& aDefault) const
{
    return ValueExists(aName) ? ReadString(aName) : aDefault;
}

TPoint HRegistry::ReadPoint(const std::string& aName) const
{
    std::uint8_t bytes[8] = {};
    if (const TRegValue* value = FindValue(aName)) {
        // Any type other than text and DWORD is accepted if it has at most 8 bytes; shorter data
        // leaves the rest of the point zero.
        if (value->type == REG_SZ || value->type == REG_EXPAND_SZ || value->type == REG_DWORD
            || value->data.size() > sizeof bytes)
            ThrowInvalidType(aName);
        std::copy(value->data.begin(), value->data.end(), bytes);
    }
    // The first four bytes are X and the next four are Y, each least significant first, matching
    // WritePoint.
    return TPoint{LittleEndian32(bytes), LittleEndian32(bytes + 4)};
}

TPoint HRegistry::ReadPointDef(const std::string& aName, const TPoint& aDefault) const
{
    return ValueExists(aName) ? ReadPoint(aName) : aDefault;
}

void HRegistry::WritePoint(const std::string& aName, const TPoint& aPoint)
{
    TRegValue value;
    value.type = REG_BINARY;
    // X is written before Y, each as four bytes least significant first: X=1, Y=-1 gives 01 00 00
    // 00 FF FF FF FF.
    for (const std::int32_t coordinate : {aPoint.X, aPoint.Y})
        for (int i = 0; i < 4; ++i)
            value.data.push_back(
                static_cast<std::uint8_t>(static_cast<std::uint32_t>(coordinate) >> (8 * i)));
    WriteValue(aName, std::move(value));
}

void HRegistry::WriteValue(const std::string& aName, TRegValue aValue)
{
    // A name is written as text: bytes that are not UTF-8 would turn the
    // whole file into another encoding for the next reader.
    if (!mValues || (mAccess & KEY_SET_VALUE) == 0 || !IsValidUtf8(aName))
        ThrowSetFailed(aName);
    bool written = false;
    try {
        // The key is created again if another process removed it meanwhile.
        written = ChangeHive(mHivePath, [&](TRegistryHive& aHive) {
            aHive.CreateKey(mKeyName).Set(aName, aValue);
            return true;
        });
    } catch (const std::exception&) {
        written = false;  // out of memory while formatting: the file is untouched
    }
    if (!written)
        ThrowSetFailed(aName);
    // The cached copy changes only after the file did, so a failed write leaves the values read
    // through this accessor as they were.
    mValues->Set(aName, std::move(aValue));
}

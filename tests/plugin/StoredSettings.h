#pragma once

#include "platform/registry/Registry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

namespace Parvix::test {

// The key the plug-in keeps its settings under, for the current user.
inline constexpr const char* kSettingsKey = "Software\\Parvix\\Tellura";

// Writes a number setting, as an earlier session or an installer left it.
inline void storeNumber(std::string_view name, std::uint32_t value) {
    namespace reg = platform::registry;
    reg::RegKey key;
    ASSERT_EQ(reg::RegKey::create(reg::Hive::CurrentUser, kSettingsKey, key), 0);
    ASSERT_EQ(key.setDword(name, value), 0);
}

// Writes a text setting, as an earlier session or an installer left it.
inline void storeText(std::string_view name, std::string_view value) {
    namespace reg = platform::registry;
    reg::RegKey key;
    ASSERT_EQ(reg::RegKey::create(reg::Hive::CurrentUser, kSettingsKey, key), 0);
    ASSERT_EQ(key.setString(name, value), 0);
}

} // namespace Parvix::test

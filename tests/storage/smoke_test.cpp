/*
 * Checks that a storage opens on an empty connection string.
 */
#include <gtest/gtest.h>
#include "storage/system_storage.h"
TEST(Smoke, Opens) {
    auto s = quorvel::SystemStorage::for_conn_string("");
    ASSERT_TRUE(s.has_value()) << s.error();
}

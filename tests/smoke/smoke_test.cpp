/*
 * Checks that SQLite matches its header's version and that zlib reports one.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <zlib.h>
TEST(Smoke, Libs) { EXPECT_STREQ(sqlite3_libversion(), SQLITE_VERSION); EXPECT_NE(zlibVersion(), nullptr); }

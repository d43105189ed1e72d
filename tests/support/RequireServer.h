#pragma once
// Ends a GoogleTest test without the PostgreSQL server of the test command: skipped when the
// tests run by hand, failed when the test command requires the server.

#include "tests/support/PgTestServer.h"

#include <gtest/gtest.h>

#define REQUIRE_SERVER()                                                                           \
    do {                                                                                           \
        if (!::mirovar::test::TPgTestServer::Get()) {                                              \
            if (::mirovar::test::TPgTestServer::Required())                                        \
                FAIL() << "the PostgreSQL test server is missing";                                 \
            GTEST_SKIP() << "no PostgreSQL test server (scripts/pg-test-server.sh)";               \
        }                                                                                          \
    } while (0)

// One fixture database for a whole test suite. The suite names itself and
// says which rows it needs; the database is written and opened as the shared
// connection before the suite's first test and removed after its last:
//
//   class UfListTest : public zlv::test::SuiteFixture<UfListTest> {
//   public:
//       static void fill(zlv::test::Fixture &f) { zlv::test::addAllUfs(f); }
//   };
//
// Base is the GoogleTest fixture to build on (::testing::TestWithParam<T>
// for a parameterised suite). A suite with more to do before or after its
// tests defines its own SetUpTestSuite/TearDownTestSuite and calls these.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "zlvTestSupport.h"

namespace zlv::test {

template <typename Suite, typename Base = ::testing::Test>
class SuiteFixture : public Base {
public:
    static void SetUpTestSuite() {
        s_fixture = std::make_unique<Fixture>();
        Suite::fill(*s_fixture);
        s_fixture->build();
    }
    static void TearDownTestSuite() { s_fixture.reset(); }

protected:
    // The suite's database: its directory, its file, its rows.
    static Fixture &fixture() { return *s_fixture; }

private:
    static inline std::unique_ptr<Fixture> s_fixture;
};

}  // namespace zlv::test

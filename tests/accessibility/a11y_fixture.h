// The fixture of the accessibility tests: one locality, Brasília (DF), with
// something for every screen. The CEPs beginning 70300 are a street pair
// (70300-500, 70300-600), a large user (70300-900), a unit (70300-970) and a
// community PO box (70300-990).
#pragma once

#include "zlvTestSupport.h"

namespace zlv::test {

void fillAccessibilityFixture(Fixture &fixture);

}  // namespace zlv::test

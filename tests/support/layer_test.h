// Fixtures that start and end each test with a layer's process-wide state at its start
// value, through that layer's one reset (which resets the layers below it first). A
// fixture that adds its own SetUp or TearDown calls the base's where the reset belongs.
#pragma once

#include <gtest/gtest.h>

#include "ads/reset_for_tests.h"
#include "doorkit/reset_for_tests.h"
#include "hostbbs/reset_for_tests.h"
#include "platform/reset_for_tests.h"

namespace testsupport {

template <void (*Reset)()>
class LayerTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
};

using PlatformTest = LayerTest<platform::ResetForTests>;
using DoorkitTest = LayerTest<doorkit::ResetForTests>;
using HostbbsTest = LayerTest<hostbbs::ResetForTests>;
using AdsLayerTest = LayerTest<ads::ResetForTests>;

}  // namespace testsupport

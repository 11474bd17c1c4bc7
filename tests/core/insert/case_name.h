#pragma once

#include <gtest/gtest.h>

#include <string>

namespace sorrelvox::testing_support {

// Names each case of a parameter table after its `name` field.
struct CaseName {
  template <class T>
  std::string operator()(const testing::TestParamInfo<T>& param_info) const {
    return param_info.param.name;
  }
};

}  // namespace sorrelvox::testing_support

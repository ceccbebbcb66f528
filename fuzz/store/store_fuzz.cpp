// libFuzzer entry point of the store; the work is in store_fuzz_input.cpp, which the regression
// test of the inputs the fuzzer found runs as well.
#include <filesystem>
#include <random>
#include <string>

#include "fuzz/store/store_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() /
             ("zim_store_fuzz_" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(d);
    return d;
  }();
  RunStoreFuzzInput(dir, data, size);
  return 0;
}

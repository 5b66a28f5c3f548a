// A libFuzzer program with one planted fault, for the test of
// scripts/fuzz_run.sh (tests/scripts/fuzz_run_test.sh): an input that
// begins with "UB" overflows a signed integer, which UndefinedBehaviorSanitizer
// reports, and which must stop the program, keep the input and fail the
// run. Its name does not end in _fuzz, so the fuzz run itself never picks it.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size >= 3 && data[0] == 'U' && data[1] == 'B') {
    volatile int most = INT_MAX;
    const int sum = most + data[2];
    std::printf("%d\n", sum);
  }
  return 0;
}

# Checks that the compiler builds libFuzzer programs and, when it does,
# instruments every target of the project for fuzzing. Sets QAKB_FUZZ_SUPPORTED.
include(CheckCXXSourceCompiles)

set(CMAKE_REQUIRED_FLAGS "-fsanitize=fuzzer,address,undefined")
set(CMAKE_REQUIRED_LINK_OPTIONS "-fsanitize=fuzzer,address,undefined")
check_cxx_source_compiles([[
#include <cstddef>
#include <cstdint>
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *, size_t) { return 0; }
]] QAKB_COMPILER_HAS_LIBFUZZER)
unset(CMAKE_REQUIRED_FLAGS)
unset(CMAKE_REQUIRED_LINK_OPTIONS)

if(QAKB_COMPILER_HAS_LIBFUZZER)
  set(QAKB_FUZZ_SUPPORTED ON)
  # Coverage for the fuzzer, and any sanitizer report stops the run so the
  # fuzzer keeps the input.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
else()
  set(QAKB_FUZZ_SUPPORTED OFF)
  message(WARNING "QAKB_FUZZ is on but ${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION} "
                  "does not build -fsanitize=fuzzer programs; the fuzz targets are left out (use clang)")
endif()

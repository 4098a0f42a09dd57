# The real Windows program and the small Windows tools its tests run under Wine.
enable_language(RC C)

# speexdsp's resampler, built from the Debian source package that scripts/install-deps fetches
# (Debian has no MinGW build of it). Renamed symbols, float arithmetic, no speexdsp build system.
set(SPEEXDSP_SOURCE_DIR ${CMAKE_SOURCE_DIR}/build/third_party/speexdsp CACHE PATH "speexdsp's source (scripts/install-deps)")
if(NOT EXISTS ${SPEEXDSP_SOURCE_DIR}/libspeexdsp/resample.c)
  message(FATAL_ERROR "speexdsp's source is not in ${SPEEXDSP_SOURCE_DIR}: run scripts/install-deps all")
endif()
set(SPEEXDSP_TYPES_DIR ${CMAKE_BINARY_DIR}/speexdsp)
file(WRITE ${SPEEXDSP_TYPES_DIR}/speexdsp_config_types.h
  "#pragma once\n#include <stdint.h>\ntypedef int16_t spx_int16_t;\ntypedef uint16_t spx_uint16_t;\n"
  "typedef int32_t spx_int32_t;\ntypedef uint32_t spx_uint32_t;\n")
add_library(speexdsp_resampler STATIC ${SPEEXDSP_SOURCE_DIR}/libspeexdsp/resample.c)
target_compile_definitions(speexdsp_resampler PUBLIC OUTSIDE_SPEEX RANDOM_PREFIX=soundglass_speex
                           PRIVATE FLOATING_POINT EXPORT=)
target_include_directories(speexdsp_resampler PUBLIC ${SPEEXDSP_SOURCE_DIR}/include
                           PRIVATE ${SPEEXDSP_SOURCE_DIR}/include/speex ${SPEEXDSP_TYPES_DIR})
target_compile_options(speexdsp_resampler PRIVATE -w)

# The layer below the core's winmm calls (winmm/): the core and it are compiled with _WINMM_,
# so the calls bind to the layer's plain stdcall symbols and nothing is imported from WINMM.DLL;
# a function the layer lacks is a link error, not a silent import.
set(WINMM_LAYER_SOURCES winmm/exports.cpp winmm/real_winmm.cpp winmm/virtual_mixer.cpp winmm/endpoint_wave_in.cpp
    winmm/endpoint_capture.cpp winmm/wine_devices.cpp common/wave_queue.cpp common/pcm_ring.cpp
    winmm/mix_converter.cpp)
include(cmake/layers.cmake)
add_library(winmm_layer STATIC ${WINMM_LAYER_SOURCES})
target_compile_definitions(winmm_layer PUBLIC _WINMM_)
layer_view(winmm_layer winmm)
target_link_libraries(winmm_layer PUBLIC speexdsp_resampler ole32 uuid ksuser advapi32)
target_link_options(winmm_layer INTERFACE -Wl,--disable-stdcall-fixup)

# The core sees its own folders and the platform's headers only.
# win32/: the import slots of calls Windows XP lacks, which the exe fills itself.
add_executable(soundglass WIN32 ${CORE_SOURCES} app/soundglass.rc win32/xp_imports.cpp)
layer_view(soundglass core)
target_include_directories(soundglass PRIVATE ${CMAKE_SOURCE_DIR}/app)
target_link_libraries(soundglass PRIVATE winmm_layer comctl32 gdi32 version)

set_property(SOURCE app/soundglass.rc APPEND PROPERTY OBJECT_DEPENDS
  ${CMAKE_SOURCE_DIR}/app/resource.h ${CMAKE_SOURCE_DIR}/app/soundglass.ico)

if(BUILD_TESTING)
  add_executable(print_spectra tests/analysis/print_spectra.cpp ${ANALYSIS_SOURCES})
  target_include_directories(print_spectra PRIVATE ${CMAKE_SOURCE_DIR})

  add_executable(print_pictures tests/pictures/print_pictures.cpp tests/pictures/win32_start.cpp ${CORE_SOURCES}
                 app/soundglass.rc)
  target_include_directories(print_pictures PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(print_pictures PRIVATE comctl32 winmm gdi32)

  add_executable(version_of tests/e2e/version_of.cpp)
  target_link_libraries(version_of PRIVATE version)

  # The program with a source selection that always succeeds, for running its capture and display
  # end to end over Wine's own wave-in; the shipped soundglass.exe above is built from the core
  # and the layer.
  set(CAPTURE_TEST_SOURCES ${CORE_SOURCES})
  list(REMOVE_ITEM CAPTURE_TEST_SOURCES capture/recording_source.cpp)
  add_executable(soundglass_capture_test WIN32 ${CAPTURE_TEST_SOURCES} tests/e2e/any_recording_source.cpp
                 app/soundglass.rc)
  target_include_directories(soundglass_capture_test PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(soundglass_capture_test PRIVATE comctl32 winmm gdi32 version)

  add_subdirectory(tests/winmm)
endif()

# The real Windows program and the small Windows tools its tests run under Wine.
enable_language(RC)
add_executable(soundglass WIN32 ${CORE_SOURCES} app/soundglass.rc)
target_include_directories(soundglass PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(soundglass PRIVATE comctl32 winmm gdi32 version)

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
  # end to end under Wine; the shipped soundglass.exe above is built from the core alone.
  set(CAPTURE_TEST_SOURCES ${CORE_SOURCES})
  list(REMOVE_ITEM CAPTURE_TEST_SOURCES capture/recording_source.cpp)
  add_executable(soundglass_capture_test WIN32 ${CAPTURE_TEST_SOURCES} tests/e2e/any_recording_source.cpp
                 app/soundglass.rc)
  target_include_directories(soundglass_capture_test PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(soundglass_capture_test PRIVATE comctl32 winmm gdi32 version)
endif()

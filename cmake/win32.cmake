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
endif()

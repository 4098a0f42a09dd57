# The linux build: the core over the stand-in layer, Qt for windows, PulseAudio for sound.
find_package(Qt6 REQUIRED COMPONENTS Gui)
find_package(PkgConfig REQUIRED)
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb xcb-shm)
find_program(WINDRES NAMES i686-w64-mingw32-windres x86_64-w64-mingw32-windres windres REQUIRED)

option(SOUNDGLASS_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(SOUNDGLASS_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Debian's hardening (fortified calls, stack protector, read-only relocations bound at start-up),
# as dpkg-buildflags gives it, for every object of this tree and so for the .deb made of it. The
# optimisation and debug flags stay the build type's, and none of these changes how floats round.
# Fortification needs optimisation, so the sanitized Debug tree goes without.
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
option(SOUNDGLASS_HARDENING "Compile and link with the flags dpkg-buildflags gives" ON)
if(SOUNDGLASS_HARDENING AND DPKG_BUILDFLAGS AND NOT SOUNDGLASS_SANITIZE)
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                            ${DPKG_BUILDFLAGS} --get ${kind}
                    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^-O|^-g$|^-ffile-prefix-map=")
    if(kind STREQUAL "LDFLAGS")
      add_link_options(${flags})
    else()
      add_compile_options(${flags})
    endif()
  endforeach()
endif()

# The one dialog template: windres compiles the .rc, and its bytes are embedded.
set(RES_FILE ${CMAKE_BINARY_DIR}/soundglass.res)
set(RES_SOURCE ${CMAKE_BINARY_DIR}/soundglass_res.cpp)
add_custom_command(OUTPUT ${RES_FILE}
  COMMAND ${WINDRES} -I${CMAKE_SOURCE_DIR}/app -O res -i ${CMAKE_SOURCE_DIR}/app/soundglass.rc -o ${RES_FILE}
  DEPENDS app/soundglass.rc app/resource.h app/soundglass.ico)
add_custom_command(OUTPUT ${RES_SOURCE}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${RES_FILE} -DOUTPUT=${RES_SOURCE} -DNAME=soundglassResources
          -P ${CMAKE_SOURCE_DIR}/cmake/embed.cmake
  DEPENDS ${RES_FILE} cmake/embed.cmake)
add_library(soundglass_resources STATIC ${RES_SOURCE})

find_package(Threads REQUIRED)
include(cmake/layers.cmake)
# The Win32 headers: all that the core sees of the stand-in.
add_library(win32_headers INTERFACE)
target_include_directories(win32_headers INTERFACE platform/include)

# One library per folder of the stand-in, each linking only what its arrows allow
# (cmake/layers.cmake); none hands its folders on to whoever links it.
function(standin_library name layer)
  add_library(${name} STATIC ${ARGN})
  target_link_libraries(${name} PUBLIC win32_headers)
  layer_view(${name} ${layer})
endfunction()

standin_library(standin_kernel kernel platform/kernel/kernel.cpp platform/kernel/process.cpp
  platform/kernel/statistics.cpp platform/kernel/call_hook.cpp)
target_link_libraries(standin_kernel PUBLIC Threads::Threads)
standin_library(standin_gdi gdi platform/gdi/gdi.cpp platform/gdi/draw_queue.cpp platform/gdi/drawing_memory.cpp
  platform/gdi/raster.cpp)
target_link_libraries(standin_gdi PUBLIC standin_kernel)
standin_library(standin_resources resources platform/resources/resources.cpp)
standin_library(standin_user user platform/user/window_registry.cpp platform/user/message_queue.cpp
  platform/user/dialog_keyboard.cpp platform/user/input.cpp platform/user/dirty_area.cpp
  platform/user/dialog_template.cpp platform/user/modal_loop.cpp platform/user/message_box.cpp
  platform/user/controls.cpp platform/user/timers.cpp platform/user/painting.cpp platform/user/descriptions.cpp)
target_link_libraries(standin_user PUBLIC standin_gdi standin_resources standin_kernel)
# The device posts its notices to windows through the Win32 API (PostMessageA, IsWindow), as the
# platform's wave-in does: a call into user, with no include of it.
standin_library(standin_media media common/pcm_ring.cpp common/wave_queue.cpp platform/media/wave_in.cpp
  platform/media/mixer.cpp)
target_link_libraries(standin_media PUBLIC standin_kernel standin_user)

# The source mapping needs no server, so that the unit tests can take it alone.
standin_library(standin_source_kinds pulse platform/pulse/source_kinds.cpp)
target_link_libraries(standin_source_kinds PUBLIC standin_media)
# The loop thread alone, so that the unit tests can take it without a server.
standin_library(standin_pulse_loop pulse platform/pulse/loop_thread.cpp)
target_link_libraries(standin_pulse_loop PUBLIC standin_kernel PkgConfig::PULSE)
standin_library(standin_pulse pulse platform/pulse/pulse.cpp platform/pulse/capture.cpp platform/pulse/mixer.cpp
  platform/pulse/connection.cpp)
target_link_libraries(standin_pulse PUBLIC standin_media standin_kernel standin_source_kinds standin_pulse_loop
  PkgConfig::PULSE)

standin_library(standin_qt qt platform/qt/qt_presenter.cpp platform/qt/window_view.cpp platform/qt/frame_clock.cpp
  platform/qt/control_painting.cpp platform/qt/keys.cpp platform/qt/accessibility.cpp
  platform/qt/palette.cpp platform/qt/window_hints.cpp platform/qt/control_marks.cpp platform/qt/canvas.cpp
  platform/qt/dialog_font.cpp)
target_link_libraries(standin_qt PUBLIC standin_user standin_gdi standin_resources standin_kernel Qt6::Gui
  PkgConfig::XCB)

# The core: the Win32 headers and its own folders, linked over the whole stand-in.
add_library(core STATIC ${CORE_SOURCES})
layer_view(core core)
target_link_libraries(core PUBLIC win32_headers standin_user standin_gdi standin_media standin_kernel)

# The probes of peers that may never answer, apart so that the unit tests can take them.
standin_library(standin_probes start platform/start/peer_socket.cpp platform/start/wayland_probe.cpp
  platform/start/bus_probe.cpp platform/start/x_probe.cpp)
# What the program tells a screen reader of its own dialog, apart so that the unit tests can take it.
standin_library(standin_descriptions start platform/start/band_descriptions.cpp)
target_link_libraries(standin_descriptions PUBLIC core standin_user)
add_executable(soundglass platform/start/entry.cpp platform/start/display_choice.cpp
  platform/start/command_line.cpp platform/start/accessibility_choice.cpp)
layer_view(soundglass start)
target_link_libraries(soundglass PRIVATE standin_probes standin_descriptions)
target_link_libraries(soundglass PRIVATE core standin_qt standin_pulse soundglass_resources PkgConfig::XCB)
# A library stays in the program's link only while something in it is called: today each one
# named is (xcb for the display check and, with xcb-shm, the canvas on X; Qt Gui/Core,
# libpulse, libm for the analyzer's twiddles, and the C and C++ runtimes).
target_link_options(soundglass PRIVATE -Wl,--as-needed)

if(BUILD_TESTING)
  # The test doubles: scripted backends, the call journal, the box observer and the readers of
  # drawn pixels. Only tests and benchmarks link them; the program holds none of it.
  # Tests and benchmarks see the whole tree.
  add_library(whole_tree INTERFACE)
  target_include_directories(whole_tree INTERFACE platform ${CMAKE_SOURCE_DIR})
  target_link_libraries(whole_tree INTERFACE win32_headers)
  add_library(standin_testing STATIC platform/testing/fakes.cpp platform/testing/call_journal.cpp
    platform/testing/message_boxes.cpp platform/testing/hook.cpp platform/testing/queue.cpp
    platform/gdi/testing.cpp)
  target_link_libraries(standin_testing PUBLIC whole_tree standin_media standin_user standin_gdi standin_kernel)
  # The listener of the windows' accessibility events, apart, as only the Qt tests need it.
  add_library(standin_qt_testing STATIC platform/testing/accessibility.cpp)
  target_link_libraries(standin_qt_testing PUBLIC whole_tree standin_qt)

  add_executable(print_spectra tests/analysis/print_spectra.cpp)
  target_link_libraries(print_spectra PRIVATE core whole_tree)
  add_subdirectory(tests/support)
  add_subdirectory(tests/unit)
  # The platform-neutral parts of the win32 build's winmm layer, natively.
  add_subdirectory(tests/winmm)
endif()
if(SOUNDGLASS_E2E)
  add_subdirectory(tests/e2e)
endif()
if(BUILD_TESTING)
  add_subdirectory(tests/pictures)
endif()
if(SOUNDGLASS_PACKAGE_TESTS)
  add_subdirectory(tests/package)
endif()
if(SOUNDGLASS_BENCH)
  add_subdirectory(bench)
endif()

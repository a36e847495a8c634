# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows build's tests: the test programs of the rooms that the Windows
# program carries and that need no Linux service, cross-built like the
# program and run under wine by scripts/check-windows (no ctest: the
# programs cannot be run on the build machine to list their tests).
# GoogleTest is built from Debian's source package (googletest) with the
# same compiler.
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# GoogleTest's own sources are not held to our warnings.
target_compile_options(gtest PRIVATE -w)
find_package(Qt6 REQUIRED COMPONENTS Test)

# Test files that need what Windows does not have: a private X display or
# PulseAudio (support/private_display.h, support/private_pulse.h), POSIX
# processes and signals, XDG folders.
set(STRUMLIGHT_LINUX_ONLY_TESTS
  sysdirs/data_dirs_test.cpp
  meter/meter_test.cpp
  meter/meter_input_test.cpp
  meter/meter_hold_test.cpp  # notes rendered by the synthesizer, not built for Windows
  # The window on a private X display, its session's end by signals, the
  # window manager's placement, Wayland, real input devices.
  app/context_menu_test.cpp
  app/fault_session_end_test.cpp
  app/fault_settings_kill_test.cpp
  app/fault_window_place_test.cpp
  app/user_input_test.cpp
  app/wayland_test.cpp
  # Thousands of damaged settings files: the Windows build keeps its settings
  # in the registry, and the file store's own tests run in the runtime room.
  app/fuzz_settings_test.cpp
  # The listener's tests that play through PulseAudio, render notes through
  # the synthesizer or run the Linux program. The WAV reader, the note
  # names, the mixing to mono and the capture's contract are tested here;
  # hearing a tone through WASAPI and aubio's DLL, by scripts/check-windows.
  listener/command_line_test.cpp
  listener/pitch_detector_test.cpp
  listener/reference_pitch_cli_test.cpp
  listener/strings_cli_test.cpp
  listener/strum_detector_test.cpp)

set(STRUMLIGHT_WINDOWS_TEST_PROGRAMS "")
function(strumlight_windows_room_tests room)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${room}/*_test.cpp)
  list(FILTER sources EXCLUDE REGEX "_busy_test\\.cpp$")
  foreach(skipped ${STRUMLIGHT_LINUX_ONLY_TESTS})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${skipped})
  endforeach()
  if(NOT sources)
    return()
  endif()
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/support/*.h)
  list(FILTER support EXCLUDE REGEX "/(private_display|private_pulse|busy_processes|wayland_session|simple_stream|pulse_environment|sink_recording|reference_tone|soundfont)\\.h$")
  set(name strumlight_${room}_tests)
  add_executable(${name} support/test_main.cpp ${sources} ${support})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARGN} gtest Qt6::Test)
  # _USE_MATH_DEFINES: M_PI, which glibc's <cmath> gives without asking.
  target_compile_definitions(${name} PRIVATE _USE_MATH_DEFINES STRUMLIGHT_TOOLS_DIR="${CMAKE_CURRENT_BINARY_DIR}"
                                             STRUMLIGHT_SERVICES_DIR="${CMAKE_CURRENT_SOURCE_DIR}/services")
  set_property(GLOBAL APPEND PROPERTY STRUMLIGHT_WINDOWS_TEST_PROGRAMS ${name})
endfunction()

strumlight_windows_room_tests(tuning strumlight_tuning Qt6::Widgets)
strumlight_windows_room_tests(winmm strumlight_winmm Qt6::Widgets)
strumlight_windows_room_tests(runtime strumlight_runtime)
strumlight_windows_room_tests(windowing strumlight_windowing)
strumlight_windows_room_tests(controls strumlight_controls)
strumlight_windows_room_tests(midi strumlight_midi)
strumlight_windows_room_tests(preferences strumlight_preferences)
strumlight_windows_room_tests(listener strumlight_listener Qt6::Widgets)
strumlight_windows_room_tests(meter strumlight_meter)
strumlight_windows_room_tests(app strumlight_app)

# The list scripts/check-windows runs.
get_property(programs GLOBAL PROPERTY STRUMLIGHT_WINDOWS_TEST_PROGRAMS)
file(WRITE ${CMAKE_BINARY_DIR}/windows_test_programs.txt "")
foreach(program ${programs})
  file(APPEND ${CMAKE_BINARY_DIR}/windows_test_programs.txt "tests/${program}.exe\n")
endforeach()

# SPDX-License-Identifier: GPL-3.0-or-later
# The walls check itself, on small made-up trees: each case writes a few
# files, runs room_walls.cmake on them and wants it to pass, or to fail
# naming the fault.
#   cmake -DWORK=<scratch folder> -P tests/architecture/room_walls_cases.cmake
cmake_minimum_required(VERSION 3.21)

set(checker "${CMAKE_CURRENT_LIST_DIR}/room_walls.cmake")
if(NOT WORK)
  message(FATAL_ERROR "WORK (a scratch folder) is not set")
endif()

# case name | the fault it must report ("" : it must pass) | file=include ...
set(cases
  "clean|\
|app/main.cpp=synth/synth_port.h app/main.cpp=controls/xpbutton/XPButton.h app/main.cpp=app/frmMain.h\
 controls/b.cpp=windowing/gdi.h windowing/g.cpp=runtime/vb.h midi/m.cpp=runtime/vb.h\
 synth/s.cpp=winmm/midi_out.h synth/s.cpp=<fluidsynth.h> synth/p.cpp=<pulse/simple.h> synth/r.cpp=<dbus/dbus.h>\
 synth/d.cpp=sysdirs/data_dirs.h synth/t.cpp=tuning/catalogue.h meter/m.cpp=<QWidget> preferences/dialog.cpp=<QDialog>\
 synth/CMakeLists.txt=link:strumlight_winmm synth/CMakeLists.txt=link:strumlight_tuning\
 app/CMakeLists.txt=link:strumlight_synth app/CMakeLists.txt=link:Qt6::Widgets"
  "the start-up code reaches past the synthesizer's port|\
app/main.cpp includes synth/synth_engine.h: from synth other rooms may include only synth/synth_port.h\
|app/main.cpp=synth/synth_engine.h"
  "an arrow up from the runtime rules|\
runtime/r.cpp includes windowing/gdi.h: runtime may use only\
|runtime/r.cpp=windowing/gdi.h"
  "the registry and the synthesizer include each other|\
winmm/midi_out.cpp includes synth/synth_port.h: winmm may use only\
|winmm/midi_out.cpp=synth/synth_port.h synth/s.cpp=winmm/midi_out.h"
  "a relative include climbs into another room|\
synth/s.cpp includes ../runtime/screen.h: relative includes with .. are refused\
|synth/s.cpp=../runtime/screen.h"
  "a relative include climbs within its room|\
app/a.cpp includes ../app/frmMain.h: relative includes with .. are refused\
|app/a.cpp=../app/frmMain.h"
  "a room links a room above it|\
synth/CMakeLists.txt links strumlight_app: synth may use only\
|synth/CMakeLists.txt=link:strumlight_app"
  "two rooms link each other|\
winmm/CMakeLists.txt links strumlight_synth: winmm may use only\
|winmm/CMakeLists.txt=link:strumlight_synth synth/CMakeLists.txt=link:strumlight_winmm"
  "the synthesizer includes Qt|\
synth/s.cpp includes <QString>: synth/s.cpp is built without Qt\
|synth/s.cpp=<QString>"
  "the tuner's facts include Qt|\
tuning/t.h includes <QtCore/QObject>: tuning/t.h is built without Qt\
|tuning/t.h=<QtCore/QObject>"
  "the preferences model includes Qt|\
preferences/preferences.cpp includes <QSettings>: preferences/preferences.cpp is built without Qt\
|preferences/preferences.cpp=<QSettings>"
  "a file back in the shared namespace|\
runtime/r.h opens namespace platform: a room's code goes in the namespace named after its room\
|runtime/r.h=ns:platform"
  "the listener links Qt|\
listener/CMakeLists.txt brings in Qt: listener is built without Qt\
|listener/CMakeLists.txt=link:Qt6::Core"
  "the button's room includes FluidSynth|\
controls/b.h includes <fluidsynth.h>: only synth may include fluidsynth.h\
|controls/b.h=<fluidsynth.h>"
  "PulseAudio from the window-system stand-ins|\
windowing/w.cpp includes <pulse/pulseaudio.h>: only synth, listener may include pulse/\
|windowing/w.cpp=<pulse/pulseaudio.h>"
  "D-Bus from the start-up code|\
app/a.cpp includes <dbus/dbus.h>: only synth may include dbus/\
|app/a.cpp=<dbus/dbus.h>"
  "a room that is not in the table|\
newroom/ has a CMakeLists.txt but is not in the table of rooms\
|newroom/CMakeLists.txt=")

set(failed "")
set(n 0)
foreach(case IN LISTS cases)
  math(EXPR n "${n} + 1")
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 name)
  list(GET parts 1 want)
  list(GET parts 2 files)
  set(tree "${WORK}/case${n}")
  file(REMOVE_RECURSE "${tree}")
  string(REGEX MATCHALL "[^ ]+" entries "${files}")
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE "=.*" "" path "${entry}")
    string(REGEX REPLACE "^[^=]*=" "" header "${entry}")
    string(REGEX MATCH "^[^/]+" room "${path}")
    get_filename_component(dir "${tree}/${path}" DIRECTORY)
    file(MAKE_DIRECTORY "${dir}")
    file(TOUCH "${tree}/${room}/CMakeLists.txt")
    if(header MATCHES "^ns:")
      string(REGEX REPLACE "^ns:" "" space "${header}")
      file(APPEND "${tree}/${path}" "namespace ${space} {\n}\n")
    elseif(header MATCHES "^link:")
      string(REGEX REPLACE "^link:" "" linked "${header}")
      file(APPEND "${tree}/${path}" "target_link_libraries(strumlight_${room} PUBLIC ${linked})\n")
    elseif(header MATCHES "^<")
      file(APPEND "${tree}/${path}" "#include ${header}\n")
    elseif(header)
      file(APPEND "${tree}/${path}" "#include \"${header}\"\n")
    endif()
  endforeach()
  execute_process(COMMAND "${CMAKE_COMMAND}" "-DROOT=${tree}" -P "${checker}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \n]+" " " said "${out}${err}")
  if(want STREQUAL "")
    if(NOT rc EQUAL 0)
      string(APPEND failed "  ${name}: should pass, failed with: ${said}\n")
    endif()
  else()
    string(FIND "${said}" "${want}" at)
    if(rc EQUAL 0 OR at EQUAL -1)
      string(APPEND failed "  ${name}: should fail with \"${want}\", said (rc ${rc}): ${said}\n")
    endif()
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "The walls check misjudged:\n${failed}")
endif()
message(STATUS "The walls check judged all ${n} cases right")

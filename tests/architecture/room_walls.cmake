# SPDX-License-Identifier: GPL-3.0-or-later
# The walls between the rooms, read from the #include lines of every source
# file of every room. Run by ctest; by hand:
#   cmake -DROOT=<source folder> -P tests/architecture/room_walls.cmake
# Fails, naming the file and the include, on an arrow the table below does
# not allow, and on a folder with a CMakeLists.txt that the table does not
# list. The table itself may have no circle, so the include graph between
# the rooms runs one way: down.
#
# To add a room: a line in `rooms` (what it may use), the rooms that may use
# it extended, and its library headers in `library_headers` when only it may
# include them.

cmake_minimum_required(VERSION 3.21)

# ---- the table --------------------------------------------------------------
# room         the rooms it may include from
set(rooms
  "app         preferences controls midi winmm windowing runtime synth meter listener tuning sysdirs"
  "preferences controls windowing runtime tuning sysdirs"
  "meter       preferences listener tuning"
  "controls    windowing runtime"
  "windowing   runtime"
  "midi        winmm runtime"
  "synth       winmm tuning sysdirs"
  "runtime"
  "listener    tuning"
  "winmm"
  "sysdirs"
  "tuning"
)
# Rooms whose other rooms may include only some of their headers.
# room         its public headers
set(public_headers
  "synth       synth/synth_port.h"
)
# Library headers (a file name, or a folder ending in /) that only the rooms
# named may include.
# header       the rooms that may include it
set(library_headers
  "fluidsynth.h  synth"
  "pulse/        synth listener"
  "dbus/         synth"
  "aubio/        listener"
)
# Rooms built without Qt: nothing of Qt on their include path (their
# CMakeLists.txt names no Qt target and every room they use is one of these),
# and no Qt header in their files. Files of other rooms that must stay free
# of Qt all the same.
set(qt_free_rooms tuning listener synth winmm sysdirs)
set(qt_free_files preferences/preferences.h preferences/preferences.cpp
                  preferences/string_repeat.h preferences/string_repeat.cpp
                  preferences/soundfont_file.h preferences/soundfont_file.cpp)
# Folders with a CMakeLists.txt that are not rooms: they use the rooms from
# outside (tests and measuring programs may look inside the synthesizer).
set(not_rooms tests bench)
# -----------------------------------------------------------------------------

if(NOT ROOT)
  get_filename_component(ROOT "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
endif()

set(faults "")
macro(fault text)
  string(APPEND faults "  ${text}\n")
endmacro()

# Parse the table.
set(room_names "")
foreach(line IN LISTS rooms)
  string(REGEX MATCHALL "[^ \t]+" words "${line}")
  list(POP_FRONT words room)
  list(APPEND room_names ${room})
  set(uses_${room} ${words})
endforeach()
foreach(line IN LISTS public_headers)
  string(REGEX MATCHALL "[^ \t]+" words "${line}")
  list(POP_FRONT words room)
  set(public_${room} ${words})
endforeach()
set(library_prefixes "")
foreach(line IN LISTS library_headers)
  string(REGEX MATCHALL "[^ \t]+" words "${line}")
  list(POP_FRONT words header)
  list(APPEND library_prefixes ${header})
  string(MAKE_C_IDENTIFIER "${header}" id)
  set(library_${id} ${words})
endforeach()

# The table has no circle: take away, again and again, the rooms that use
# only rooms already taken away; what is left is on a circle.
set(left ${room_names})
set(taken "")
set(progress TRUE)
while(progress)
  set(progress FALSE)
  foreach(room IN LISTS left)
    set(ready TRUE)
    foreach(used IN LISTS uses_${room})
      if(NOT used IN_LIST taken)
        set(ready FALSE)
      endif()
    endforeach()
    if(ready)
      list(APPEND taken ${room})
      list(REMOVE_ITEM left ${room})
      set(progress TRUE)
    endif()
  endforeach()
endwhile()
if(left)
  list(JOIN left ", " circle)
  fault("the table has a circle among: ${circle}")
endif()
foreach(room IN LISTS room_names)
  foreach(used IN LISTS uses_${room})
    if(NOT used IN_LIST room_names)
      fault("the table lets ${room} use ${used}, which is not a room in the table")
    endif()
  endforeach()
endforeach()

# A room built without Qt uses only rooms built without Qt.
foreach(room IN LISTS qt_free_rooms)
  if(room IN_LIST room_names)
    foreach(used IN LISTS uses_${room})
      if(NOT used IN_LIST qt_free_rooms)
        fault("the table lets ${room} use ${used}: ${room} is built without Qt, ${used} is not")
      endif()
    endforeach()
  endif()
endforeach()

# The link graph: a room's CMakeLists.txt links only the rooms the table lets
# it use (and so, the table having no circle, the links have none either),
# and a room built without Qt links nothing of Qt.
foreach(room IN LISTS room_names)
  set(list_file "${ROOT}/${room}/CMakeLists.txt")
  if(NOT EXISTS "${list_file}")
    continue()
  endif()
  file(READ "${list_file}" text)
  # Comments say what they like.
  string(REGEX REPLACE "#[^\n]*" "" text "${text}")
  string(REGEX MATCHALL "strumlight_[a-z_]+" targets "${text}")
  list(REMOVE_DUPLICATES targets)
  foreach(target IN LISTS targets)
    string(REGEX REPLACE "^strumlight_" "" linked "${target}")
    if(linked STREQUAL room OR linked MATCHES "^${room}_")
      continue()  # the room's own targets
    endif()
    string(REGEX REPLACE "_internals$" "" linked "${linked}")
    if(linked IN_LIST room_names AND NOT linked IN_LIST uses_${room})
      list(JOIN uses_${room} ", " may)
      fault("${room}/CMakeLists.txt links ${target}: ${room} may use only ${may}")
    endif()
  endforeach()
  if(room IN_LIST qt_free_rooms AND text MATCHES "(Qt6?::|find_package\\(Qt|Qt6_)")
    fault("${room}/CMakeLists.txt brings in Qt: ${room} is built without Qt")
  endif()
endforeach()

# Every folder with a CMakeLists.txt is a room in the table, or not a room.
file(GLOB folders LIST_DIRECTORIES true RELATIVE "${ROOT}" "${ROOT}/*")
foreach(folder IN LISTS folders)
  if(IS_DIRECTORY "${ROOT}/${folder}" AND EXISTS "${ROOT}/${folder}/CMakeLists.txt"
     AND NOT folder IN_LIST room_names AND NOT folder IN_LIST not_rooms)
    fault("${folder}/ has a CMakeLists.txt but is not in the table of rooms (tests/architecture/room_walls.cmake)")
  endif()
endforeach()

# Every include of every room.
set(checked 0)
foreach(room IN LISTS room_names)
  if(NOT IS_DIRECTORY "${ROOT}/${room}")
    continue()
  endif()
  file(GLOB_RECURSE files RELATIVE "${ROOT}" "${ROOT}/${room}/*.h" "${ROOT}/${room}/*.hpp"
       "${ROOT}/${room}/*.cpp" "${ROOT}/${room}/*.cc" "${ROOT}/${room}/*.in")
  foreach(file IN LISTS files)
    math(EXPR checked "${checked} + 1")
    # The namespace every room once shared is gone: each room's code is in
    # the namespace named after the room.
    file(STRINGS "${ROOT}/${file}" shared REGEX "(^|[^A-Za-z0-9_:])namespace[ \t]+platform([^A-Za-z0-9_]|$)")
    if(shared)
      fault("${file} opens namespace platform: a room's code goes in the namespace named after its room")
    endif()
    file(STRINGS "${ROOT}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*" "\\1" header "${line}")
      # A relative include that climbs out of its folder hides which room
      # it reaches into: every header is named from the top.
      if(header MATCHES "(^|/)\\.\\.(/|$)")
        fault("${file} includes ${header}: relative includes with .. are refused; name the header from the top (room/file.h)")
      endif()
      # Qt where the room, or the file, is built without it.
      if((room IN_LIST qt_free_rooms OR file IN_LIST qt_free_files) AND line MATCHES "<Q[A-Za-z]*(/[^>]*)?>")
        fault("${file} includes <${header}>: ${file} is built without Qt")
      endif()
      # Another room's header.
      string(REGEX MATCH "^[^/]+" first "${header}")
      if(header MATCHES "/" AND first IN_LIST room_names AND NOT first STREQUAL room)
        if(NOT first IN_LIST uses_${room})
          list(JOIN uses_${room} ", " may)
          fault("${file} includes ${header}: ${room} may use only ${may}")
        elseif(DEFINED public_${first} AND NOT header IN_LIST public_${first})
          list(JOIN public_${first} ", " open)
          fault("${file} includes ${header}: from ${first} other rooms may include only ${open}")
        endif()
      endif()
      # A library header kept to some rooms.
      foreach(prefix IN LISTS library_prefixes)
        string(LENGTH "${prefix}" n)
        string(SUBSTRING "${header}" 0 ${n} start)
        if(start STREQUAL prefix AND (prefix MATCHES "/$" OR header STREQUAL prefix))
          string(MAKE_C_IDENTIFIER "${prefix}" id)
          if(NOT room IN_LIST library_${id})
            list(JOIN library_${id} ", " only)
            fault("${file} includes <${header}>: only ${only} may include ${prefix}")
          endif()
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "The rooms' walls do not hold:\n${faults}")
endif()
list(LENGTH room_names n)
message(STATUS "The rooms' walls hold: ${n} rooms, ${checked} files, every include pointing down")

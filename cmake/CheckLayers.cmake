# Fails when a public header (a file under an Include/ folder) includes a header of a
# higher layer, or an internal one (<Prefix/Internal/...>, never on users' include path). Run as: cmake -DROOT=<source tree> -P CheckLayers.cmake
# The layers, lowest first, by include prefix (DEVELOPER-NOTES.md):
#   0 Core, Geometry   FrameworkCore/Include
#   1 Data             Foundation/Include
#   2 Outside, Pixmill Outside/*/Include (layers over the system and outside libraries)
#   3 Platform         FrameworkPlatform/Include
#   4 ZR               Source/**/Include
# Prefixes not listed (the standard library, third-party headers) are not layers.
set(rank_Core 0)
set(rank_Geometry 0)
set(rank_Data 1)
set(rank_Outside 2)
set(rank_Pixmill 2)
set(rank_Platform 3)
set(rank_ZR 4)

if(NOT ROOT)
  message(FATAL_ERROR "CheckLayers: ROOT not given")
endif()
file(GLOB_RECURSE headers LIST_DIRECTORIES false "${ROOT}/*.h" "${ROOT}/*.hpp")

set(faults "")
set(checked 0)
foreach(header IN LISTS headers)
  file(RELATIVE_PATH relative "${ROOT}" "${header}")
  # Public headers only; test code and build trees are not layers.
  if(NOT relative MATCHES "(^|/)Include/([^/]+)/" OR relative MATCHES "(^|/)(Tests|Testing|build)/")
    continue()
  endif()
  string(REGEX MATCH "(^|/)Include/([^/]+)/" ignored "${relative}")
  set(own "${CMAKE_MATCH_2}")
  if(NOT DEFINED rank_${own})
    list(APPEND faults "${relative}: include prefix '${own}' has no layer; add it to cmake/CheckLayers.cmake")
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  file(STRINGS "${header}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"]" ignored "${line}")
    set(included "${CMAKE_MATCH_1}")
    string(REGEX MATCH "^[^/]+" prefix "${included}")
    # Internal headers are on the include path of their own library only.
    if(included MATCHES "^[^/]+/Internal/")
      list(APPEND faults "${relative}: includes the internal header <${included}>")
      continue()
    endif()
    if(NOT included MATCHES "/" OR NOT DEFINED rank_${prefix})
      continue()
    endif()
    if(rank_${prefix} GREATER rank_${own})
      list(APPEND faults "${relative}: includes <${included}> of a higher layer (${prefix} above ${own})")
    endif()
  endforeach()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "CheckLayers: no public header found under ${ROOT}")
endif()
if(faults)
  foreach(fault IN LISTS faults)
    message(NOTICE "${fault}")
  endforeach()
  list(LENGTH faults count)
  message(FATAL_ERROR "${count} public header includes break the layer order")
endif()
message(STATUS "CheckLayers: ${checked} public headers keep the layer order")

# zr_test_extension(<name> [NO_ENTRY_POINT] [FAIL_INFO <implementation name>]
#                   [FOLDER <folder below Tests>] [TARGET <target suffix>]
#                   IMPLEMENTATIONS "<interface id>:<implementation id>:<name>" ...)
# An extension library for tests, laid out as the runtime expects it:
# ${CMAKE_BINARY_DIR}/Tests/<folder, "ext">/<name>/<name>.so, without the "lib" prefix. Built with
# -fno-gnu-unique so that dlclose really unloads it.
function(zr_test_extension name)
  cmake_parse_arguments(ARG "NO_ENTRY_POINT" "FAIL_INFO;FOLDER;TARGET" "IMPLEMENTATIONS" ${ARGN})
  if(NOT ARG_FOLDER)
    set(ARG_FOLDER ext)
  endif()
  if(NOT ARG_TARGET)
    set(ARG_TARGET ${name})
  endif()
  set(target ZR.TestExtension.${ARG_TARGET})
  add_library(${target} MODULE ${PROJECT_SOURCE_DIR}/Source/ZR/Core/Tests/Extension/TestExtension.cpp)
  list(JOIN ARG_IMPLEMENTATIONS "|" implementations)
  target_compile_definitions(${target} PRIVATE "ZR_TEST_IMPLEMENTATIONS=\"${implementations}\""
                                               "ZR_TEST_FAIL_INFO=\"${ARG_FAIL_INFO}\"")
  if(NOT ARG_NO_ENTRY_POINT)
    target_compile_definitions(${target} PRIVATE ZR_TEST_ENTRY_POINT)
  endif()
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-fno-gnu-unique>)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/Source/Private/CoreInterfaces/Include)
  target_link_libraries(${target} PRIVATE ZR::Foundation ZR::CoreHeaders)
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${name}
                        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/Tests/${ARG_FOLDER}/${name})
endfunction()

# Checks the dynamic symbol table of libZR.UI.Components.Mfc.Private.so, demangled: the
# control factories and the type information of the classes and interfaces that cross it.
# Usage: cmake -DNM=<nm> -DLIBRARY=<path> -P CheckExports.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT NM OR NOT LIBRARY OR NOT EXISTS "${LIBRARY}")
  message(FATAL_ERROR "CheckExports.cmake needs -DNM=<nm> and -DLIBRARY=<existing library>")
endif()

set(expected
    "T ZR::UI::Components::impl::PropertyControlImpl::CreateInstance()"
    "V typeinfo for ZR::UI::Components::impl::PropertyControlImpl"
    "V typeinfo name for ZR::UI::Components::impl::PropertyControlImpl"
    "V typeinfo for ZR::Interfaces::IPropertyItem"
    "V typeinfo name for ZR::Interfaces::IPropertyItem"
    "V typeinfo for ZR::Interfaces::IPropertyControlHandler"
    "V typeinfo name for ZR::Interfaces::IPropertyControlHandler"
    "T ZR::UI::Components::impl::ShapeViewControlImpl::CreateInstance(std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> > const&)"
    "V typeinfo for ZR::UI::Components::impl::ShapeViewControlImpl"
    "V typeinfo name for ZR::UI::Components::impl::ShapeViewControlImpl"
    "V typeinfo for ZR::UI::Components::IShapeViewControlHandler"
    "V typeinfo name for ZR::UI::Components::IShapeViewControlHandler")

execute_process(COMMAND "${NM}" -DC --defined-only "${LIBRARY}"
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}: ${errors}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(found "")
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    continue()
  endif()
  # "<address> <kind> <name>"; typeinfo may be read-only data (R) or weak (V).
  if(NOT line MATCHES "^[0-9a-fA-F]+ ([A-Za-z]) (.+)$")
    message(FATAL_ERROR "Unreadable line of ${NM}: ${line}")
  endif()
  set(kind "${CMAKE_MATCH_1}")
  if(kind STREQUAL "R")
    set(kind "V")
  endif()
  list(APPEND found "${kind} ${CMAKE_MATCH_2}")
endforeach()
list(SORT found)
list(SORT expected)
if(NOT found STREQUAL expected)
  list(JOIN found "\n  " have)
  list(JOIN expected "\n  " want)
  message(FATAL_ERROR "Export surface of ${LIBRARY} differs:\n have:\n  ${have}\n want:\n  ${want}")
endif()
list(LENGTH found count)
message(STATUS "${count} exported symbols, as expected")

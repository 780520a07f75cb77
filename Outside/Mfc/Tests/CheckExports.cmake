# Checks the C++ export surface of the framework library: every exported symbol, demangled,
# is one of the library's own (Afx and DDX_ functions, AFX_ state, classes starting with C
# and an upper-case letter, their vtables and type information, the ZRMfc_ entry points,
# CommDlgExtendedError), and the symbols the programs over it link against are there.
# Usage: cmake -DNM=<nm> -DLIBRARY=<path> -P CheckExports.cmake

cmake_minimum_required(VERSION 3.25)
if(NOT NM OR NOT LIBRARY)
  message(FATAL_ERROR "CheckExports.cmake needs -DNM and -DLIBRARY")
endif()

execute_process(COMMAND "${NM}" -D -C --defined-only "${LIBRARY}"
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}: ${errors}")
endif()

set(expected
  "CWinApp::Run()"
  "CWinApp::OnIdle(int)"
  "CWinApp::PreTranslateMessage(tagMSG*)"
  "CWnd::PreTranslateMessage(tagMSG*)"
  "CObject::IsKindOf(CRuntimeClass const*) const"
  "CRuntimeClass::IsDerivedFrom(CRuntimeClass const*) const"
  "AfxGetApp()"
  "AfxGetModuleState()"
  "DDX_Text(CDataExchange*, int, CString&)"
  "CMFCPropertyGridCtrl::Create(unsigned int, tagRECT const&, CWnd*, unsigned int)"
  "CMFCRibbonBar::LoadFromResource(unsigned int, char16_t const*, HINSTANCE__*)"
  "vtable for CWnd"
  "typeinfo for CObject"
  "CommDlgExtendedError")

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(found "")
set(unexpected "")
foreach(line IN LISTS lines)
  # "<address> <kind> <demangled name>"; version suffixes are not part of the name.
  if(NOT line MATCHES "^[0-9a-fA-F]+ ([A-Za-z]) (.+)$")
    continue()
  endif()
  string(REGEX REPLACE "@.*$" "" name "${CMAKE_MATCH_2}")
  list(APPEND found "${name}")
  if(name MATCHES "^(Afx|DDX_|AFX_|C[A-Z]|ZRMfc_)" AND NOT name MATCHES "anonymous namespace")
    continue()
  endif()
  if(name MATCHES "^(vtable|typeinfo|typeinfo name) for C[A-Z]" OR name STREQUAL "CommDlgExtendedError")
    continue()
  endif()
  list(APPEND unexpected "${name}")
endforeach()

set(missing "")
foreach(name IN LISTS expected)
  if(NOT name IN_LIST found)
    list(APPEND missing "${name}")
  endif()
endforeach()
if(unexpected OR missing)
  list(JOIN unexpected "\n  " u)
  list(JOIN missing "\n  " m)
  message(FATAL_ERROR "${LIBRARY}:\nexported but not the library's own:\n  ${u}\nmissing:\n  ${m}")
endif()
list(LENGTH found count)
message(STATUS "${LIBRARY}: ${count} symbols, all the library's own")

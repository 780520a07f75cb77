#pragma once

// Opening documents, web addresses and programs. No shell ever runs: a program is started with
// its parameters as one argument, anything else goes to the desktop's opener as one argument.

#include <Outside/User/User.h>

#define ZRSHELLAPI_API __attribute__((visibility("default")))

#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_OOM 8
#define SE_ERR_NOASSOC 31

#ifdef __cplusplus
extern "C" {
#endif

// Opens file: an http(s) address or a file that is no program goes to the opener ("xdg-open");
// a program is started with parameters (when not empty) as its one argument, in directory when
// given. Above 32 on success, else SE_ERR_FNF (no such file), SE_ERR_PNF (no such folder),
// SE_ERR_ACCESSDENIED or SE_ERR_NOASSOC (no opener, or an opener that ends with an error within
// three seconds, as xdg-open does when the desktop has no way to open the file; exit code 2 is
// SE_ERR_FNF). verb and showCommand are not used.
ZRSHELLAPI_API HINSTANCE ShellExecuteW(HWND window, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                                       INT showCommand);

// The program that takes what is opened (tests record the calls with a stub); null restores
// "xdg-open" from PATH.
ZRSHELLAPI_API void ZRShell_SetOpener(const char* program);

#ifdef __cplusplus
}
#endif

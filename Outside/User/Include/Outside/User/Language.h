#pragma once

// The language of the texts the system's own dialogs show (their labels and buttons), per
// thread. It starts as the user's: Slovenian when the locale's messages (LANGUAGE, LC_ALL,
// LC_MESSAGES, LANG, the first one set) are "sl", else English. Setting 0 returns to the
// user's; the system knows English and Slovenian, and another primary language sets English.
// SetThreadUILanguage returns the language now set.

#include <Outside/User/User.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef WORD LANGID;
#define MAKELANGID(primary, sub) ((LANGID)((((WORD)(sub)) << 10) | (WORD)(primary)))
#define PRIMARYLANGID(language) ((WORD)(language)&0x3FF)
#define LANG_ENGLISH 0x09
#define LANG_SLOVENIAN 0x24
#define SUBLANG_DEFAULT 0x01

ZRUSER_API LANGID GetThreadUILanguage(void);
ZRUSER_API LANGID SetThreadUILanguage(LANGID language);

#ifdef __cplusplus
}
#endif

// The program's version, from the project's version; compiled into the program itself.
#include <Platform/ProgramInfo.h>

ZR_DEFINE_FILE_VERSION(ARBORIST_VERSION_MAJOR, ARBORIST_VERSION_MINOR, ARBORIST_VERSION_BUILD,
                       ARBORIST_VERSION_REVISION);

#pragma once

#include <cstdint>
#include <string>

namespace Arb::impl {

// Opens a document, address, folder or program with the shell's "open" verb, shown normally:
// a program gets the parameters as one argument and the directory as its working folder.
// The shell's result: above 32 on success, else its error number.
std::intptr_t ShellOpen(const std::string& file, const std::string& parameters = {}, const std::string& directory = {});

} // namespace Arb::impl

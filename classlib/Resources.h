// The program's embedded resources (form texts, language data, the string table, AVI clips):
// byte blocks by kind and name, registered by the sources the build generates for a program.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "classlib/System.h"

namespace resources {

// Registers a block; a later block of the same kind and name replaces the earlier one.
// The data must outlive the program (the generated sources hold static arrays).
void Register(const char* kind, const char* name, const unsigned char* data, std::size_t size);
// The block of that kind and name (names compare without regard to case), or none.
std::optional<std::string_view> Find(std::string_view kind, std::string_view name);
// Counts the registrations, so that readers of the blocks can tell when to read them again.
unsigned Generation();
// Names of every block of one kind, in registration order.
std::vector<AnsiString> Names(std::string_view kind);

// The kinds the build registers.
constexpr const char* kForm = "FORM";       // resources/forms/<program>/<NAME>.form
constexpr const char* kLanguage = "LANG";   // resources/lang/<program>/<NAME>.lang
constexpr const char* kStrings = "STRINGS"; // resources/lang/strings.lang, name "STRINGS"
constexpr const char* kAvi = "AVI";         // generated clips, named by their number ("2000")

} // namespace resources

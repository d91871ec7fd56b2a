// The root object's class name.
#include "classlib/System.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

AnsiString TObject::ClassName() const {
  const char* mangled = typeid(*this).name();
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  AnsiString name = status == 0 && demangled ? AnsiString(demangled.get()) : AnsiString(mangled);
  // Leave out namespaces and template arguments' scopes: "a::b::TFoo" gives "TFoo".
  std::size_t colon = name.rfind("::");
  if (colon != AnsiString::npos && name.find('<') == AnsiString::npos)
    name.erase(0, colon + 2);
  return name;
}

// The root object's class name and the describers of foreign exceptions.
#include "classlib/System.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>
#include <vector>

AnsiString TObject::ClassName() const {
  // typeid of *this yields the dynamic type, so derived classes report their own name.
  const char* mangled = typeid(*this).name();
  int status = 0;
  // __cxa_demangle allocates with malloc, hence std::free; if demangling fails the mangled name is
  // used.
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  AnsiString name = status == 0 && demangled ? AnsiString(demangled.get()) : AnsiString(mangled);
  // Leave out namespaces and template arguments' scopes: "a::b::TFoo" gives "TFoo".
  std::size_t colon = name.rfind("::");
  // Names with template arguments stay whole, since "::" may sit inside the arguments.
  if (colon != AnsiString::npos && name.find('<') == AnsiString::npos)
    name.erase(0, colon + 2);
  return name;
}

namespace {

std::vector<TExceptionDescriber>& Describers() {
  // A function-local static is constructed on first call, so registering from other static
  // initializers works whatever their order.
  static std::vector<TExceptionDescriber> describers;
  return describers;
}

} // namespace

bool RegisterExceptionDescriber(TExceptionDescriber describer) {
  Describers().push_back(describer);
  return true;
}

AnsiString DescribeException(const std::exception_ptr& e) {
  AnsiString text;
  if (!e)
    return text;
  // Describers run in registration order and the first returning true supplies the text; a null
  // pointer or no match gives an empty string.
  for (TExceptionDescriber describer : Describers())
    if (describer(e, text))
      return text;
  return {};
}

// Builds a form's objects from its form resource: the class of each object, the property
// table of each class, and the events and references resolved when the form ends its load.
#pragma once

#include <string_view>
#include <vector>

#include "classlib/Forms.h"
#include "classlib/gui/FormText.h"

class TFormLoader {
public:
  TFormLoader(TForm* form, AnsiString resourceName) : form_(form), resource_(std::move(resourceName)) {}

  // Creates every object of the text and applies every property but events; raises
  // EFormLoadError naming the form, the object and the line.
  void Load(std::string_view text);
  // Assigns the events; raises for a handler the form did not bind, then for an object the
  // form did not bind to a member.
  void Finish(const std::vector<AnsiString>& bound);

  // Used by the property setters.
  [[noreturn]] void Fail(int line, const AnsiString& object, const AnsiString& what) const;
  TForm* Form() const { return form_; }
  const AnsiString& Resource() const { return resource_; }

  struct Deferred {
    TGuiObject* object;
    AnsiString objectName;
    AnsiString property;
    formtext::Value value;
    int line;
  };
  void DeferEvent(Deferred d) { events_.push_back(std::move(d)); }
  void DeferReference(Deferred d) { references_.push_back(std::move(d)); }

private:
  void Build(const formtext::Node& node, TGuiObject* object);
  void BuildChild(const formtext::Node& node, TGuiObject* parent);
  void Apply(TGuiObject* object, const AnsiString& objectName, const formtext::Property& p);
  void ResolveReferences();

  TForm* form_;
  AnsiString resource_;
  std::vector<Deferred> events_, references_;
  struct Created {
    TGuiObject* object;
    int line;
  };
  std::vector<Created> created_;
};

// Persistent objects and components.
#include "classlib/Classes.h"

#include <algorithm>

// Lets an object copy itself from another and keeps components in an ownership tree. Assign hands
// the work to the source's AssignTo; unless that is overridden, it raises EConvertError naming
// both classes. A component given an owner joins that owner's list. When a component is destroyed,
// it first deletes the components it owns, the last one first, and then leaves its owner's list.
// The destroying delete calls BeforeDestruction before the destructor runs.
void TPersistent::Assign(const TPersistent& source) { source.AssignTo(*this); }

void TPersistent::AssignTo(TPersistent& dest) const {
  throw EConvertError(Format("Cannot assign a %s to a %s", ClassName().c_str(), dest.ClassName().c_str()));
}

TComponent::TComponent(TComponent* owner) {
  if (owner)
    owner->InsertComponent(this);
}

void* TComponent::operator new(std::size_t size) { return ::operator new(size); }

void TComponent::operator delete(void* memory) { ::operator delete(memory); }

void TComponent::operator delete(TComponent* component, std::destroying_delete_t) {
  component->BeforeDestruction();
  // The object may be reached through a base subobject that sits at an offset. dynamic_cast<void*>
  // gives the start of the whole object, which is the address the memory must be freed with.
  void* whole = dynamic_cast<void*>(component);
  component->~TComponent();
  ::operator delete(whole);
}

TComponent::~TComponent() {
  // Each owned component removes itself from the list as it goes.
  while (!components_.empty())
    delete components_.back();
  if (owner_)
    owner_->RemoveComponent(this);
}

TComponent* TComponent::FindComponent(const AnsiString& name) const {
  if (name.empty())
    return nullptr;
  for (TComponent* c : components_)
    if (SameText(c->Name(), name))
      return c;
  return nullptr;
}

void TComponent::InsertComponent(TComponent* component) {
  if (!component || component->owner_ == this)
    return;
  if (component->owner_)
    component->owner_->RemoveComponent(component);
  components_.push_back(component);
  component->owner_ = this;
}

void TComponent::RemoveComponent(TComponent* component) {
  auto it = std::find(components_.begin(), components_.end(), component);
  if (it == components_.end())
    return;
  components_.erase(it);
  component->owner_ = nullptr;
}

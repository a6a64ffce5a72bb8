#pragma once
// The entry points features offer each other. Each port is a small interface
// in ports/; the feature that owns it provides it when the main window wires
// the features, and callers find it here. A new port is a new header: the
// shell itself does not change.
#include <stdexcept>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>

namespace vorlent::app {

class Ports {
 public:
  template <class Port>
  void provide(Port* impl) {
    table_[std::type_index(typeid(Port))] = impl;
  }
  // Nullptr when no feature provides it (tests that build part of the window).
  template <class Port>
  Port* find() const {
    auto it = table_.find(std::type_index(typeid(Port)));
    return it == table_.end() ? nullptr : static_cast<Port*>(it->second);
  }
  template <class Port>
  Port& get() const {
    if (Port* p = find<Port>()) return *p;
    throw std::logic_error(std::string("no feature provides ") + typeid(Port).name());
  }

 private:
  std::unordered_map<std::type_index, void*> table_;
};

}  // namespace vorlent::app

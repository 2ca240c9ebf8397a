// Each area of the program registers its bound operations in a file of its
// own (operations_<area>.cpp); this is the one list that collects them.
#pragma once

#include "app/registry.hpp"

namespace brevantis {

void RegisterCoreOperations(Registry& registry);
void RegisterConfigOperations(Registry& registry);
void RegisterLogOperations(Registry& registry);
void RegisterEadOperations(Registry& registry);
void RegisterMetsOperations(Registry& registry);
void RegisterTransferOperations(Registry& registry);
void RegisterUpdateOperations(Registry& registry);

inline void RegisterAllOperations(Registry& registry) {
  RegisterCoreOperations(registry);
  RegisterConfigOperations(registry);
  RegisterLogOperations(registry);
  RegisterEadOperations(registry);
  RegisterMetsOperations(registry);
  RegisterTransferOperations(registry);
  RegisterUpdateOperations(registry);
}

}  // namespace brevantis

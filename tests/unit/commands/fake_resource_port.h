// Resource tables for unit tests: one per label, made on first use, and the application's.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "commands/resource_table.h"

namespace commands::testing {

class FakeResourcePort final : public ResourcePort {
 public:
  ResourceTablePtr web_view_table(std::string_view label) override {
    return table(web_views, label);
  }
  ResourceTablePtr window_table(std::string_view label) override { return table(windows, label); }
  ResourceTablePtr app_table() override { return app; }

  std::map<std::string, ResourceTablePtr, std::less<>> web_views;
  std::map<std::string, ResourceTablePtr, std::less<>> windows;
  ResourceTablePtr app = std::make_shared<ResourceTable>();
  // When false, a label not in the maps has no table (its web view or window has gone).
  bool make_on_use = true;

 private:
  ResourceTablePtr table(std::map<std::string, ResourceTablePtr, std::less<>>& tables,
                         std::string_view label) {
    auto it = tables.find(label);
    if (it != tables.end()) return it->second;
    if (!make_on_use) return nullptr;
    return tables.emplace(std::string(label), std::make_shared<ResourceTable>()).first->second;
  }
};

}  // namespace commands::testing

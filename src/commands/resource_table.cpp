/*
 * Keeps shared objects under random 32-bit ids, with one mutex guarding each table's map. Single
 * calls lock for themselves, while a Lock holds the mutex across several; both kinds of lookup end
 * in find_locked. Entries leave the map under the mutex, but the table's references to them are
 * released after it is unlocked. close_resource tries up to three tables in turn.
 */
#include "commands/resource_table.h"

#include <array>
#include <cstring>
#include <vector>

#include "bridge/invoke_key.h"

namespace commands {

std::optional<std::uint32_t> os_random_u32() {
  std::array<std::uint8_t, 4> bytes{};
  if (!bridge::fill_os_random(bytes)) return std::nullopt;
  std::uint32_t value = 0;
  std::memcpy(&value, bytes.data(), bytes.size());
  return value;
}

std::string invalid_resource_id(ResourceId id) {
  return "The resource id " + std::to_string(id) + " is invalid.";
}

ResourceTable::~ResourceTable() = default;

std::expected<ResourceId, std::string> ResourceTable::Lock::add(ResourcePtr object) {
  for (;;) {
    std::optional<std::uint32_t> id = table_.random_();
    if (!id) return std::unexpected(std::string(kNoRandomBytes));
    // try_emplace leaves `object` alone when the id is taken.
    if (table_.entries_.try_emplace(*id, std::move(object)).second) return *id;
  }
}

// The caller must hold mutex_. Lock::get comes straight here because ResourceTable::get would lock
// the same non-recursive mutex again.
std::expected<ResourcePtr, std::string> ResourceTable::find_locked(ResourceId id,
                                                                   ResourceKind kind) const {
  auto it = entries_.find(id);
  // An entry of the wrong kind gives the same error as a missing id. The unchecked cast in get_as
  // relies on this test.
  if (it == entries_.end() || it->second->kind() != kind) {
    return std::unexpected(invalid_resource_id(id));
  }
  return it->second;
}

std::expected<ResourcePtr, std::string> ResourceTable::Lock::get(ResourceId id,
                                                                 ResourceKind kind) const {
  return table_.find_locked(id, kind);
}

std::expected<ResourceId, std::string> ResourceTable::add(ResourcePtr object) {
  return lock().add(std::move(object));
}

std::expected<ResourcePtr, std::string> ResourceTable::get(ResourceId id, ResourceKind kind) const {
  std::lock_guard lock(mutex_);
  return find_locked(id, kind);
}

std::expected<void, std::string> ResourceTable::close(ResourceId id) {
  // Declared outside the block so that this reference outlives the lock; if it is the last one,
  // the object is destroyed on return.
  ResourcePtr closed;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    if (it == entries_.end()) return std::unexpected(invalid_resource_id(id));
    closed = std::move(it->second);
    entries_.erase(it);
  }
  // Outside the lock: the close action and the release may reach other tables.
  closed->close();
  return {};
}

void ResourceTable::clear() {
  // The swap keeps the locked step short; the references go when `dropped` does, after the inner
  // block has unlocked.
  std::map<ResourceId, ResourcePtr> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(entries_);
  }
}

std::size_t ResourceTable::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

std::expected<void, std::string> close_resource(ResourcePort& scope, std::string_view webview_label,
                                                std::string_view window_label, ResourceId id) {
  const ResourceTablePtr tables[] = {scope.web_view_table(webview_label),
                                     scope.window_table(window_label), scope.app_table()};
  std::expected<void, std::string> result = std::unexpected(invalid_resource_id(id));
  for (const ResourceTablePtr& table : tables) {
    if (!table) continue;
    result = table->close(id);
    // Ids are unique only within one table: if 7 is missing from the web view's table but present
    // in the window's and the application's, only the window's entry closes.
    if (result) return result;
  }
  return result;
}

void empty_resource_tables(ResourceTable& app, std::span<const ResourceTablePtr> windows,
                           std::span<const ResourceTablePtr> web_views) {
  app.clear();
  for (const ResourceTablePtr& table : windows)
    if (table) table->clear();
  for (const ResourceTablePtr& table : web_views)
    if (table) table->clear();
}

}  // namespace commands

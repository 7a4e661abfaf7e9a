// Resource tables: the native objects a page holds by number (images, menus, menu items).
//
// There is one table per web view, one per window and one for the application. Each has its
// own mutex, held only for one add, get or close (or for one creation that adds several
// entries, through a lock). Objects are shared: a caller that got one keeps it valid even if
// its entry is closed meanwhile, and an object's destructor never runs under a table's lock.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace commands {

// What an entry holds. A lookup asks for one kind; an entry of another kind counts as missing.
enum class ResourceKind : std::uint8_t { image, menu, submenu, menu_item, predefined, check, icon };

class Resource {
 public:
  virtual ~Resource() = default;
  virtual ResourceKind kind() const noexcept = 0;
  // Runs when a page closes the entry (not when the table is dropped or emptied).
  virtual void close() {}
};

using ResourcePtr = std::shared_ptr<Resource>;
using ResourceId = std::uint32_t;

// Four random bytes as a number; nullopt when the system has none to give.
using RandomSource = std::function<std::optional<std::uint32_t>()>;

// The kernel's random call, with /dev/urandom behind it.
std::optional<std::uint32_t> os_random_u32();

// "The resource id {id} is invalid."
std::string invalid_resource_id(ResourceId id);
inline constexpr std::string_view kNoRandomBytes = "failed to get random bytes";

class ResourceTable {
 public:
  explicit ResourceTable(RandomSource random = os_random_u32) : random_(std::move(random)) {}
  ResourceTable(const ResourceTable&) = delete;
  ResourceTable& operator=(const ResourceTable&) = delete;
  ~ResourceTable();

  // The table held for a run of several adds and gets that must see no other change.
  class Lock {
   public:
    // A fresh id, drawn again while it is taken; the error is kNoRandomBytes.
    std::expected<ResourceId, std::string> add(ResourcePtr object);
    std::expected<ResourcePtr, std::string> get(ResourceId id, ResourceKind kind) const;

   private:
    friend class ResourceTable;
    explicit Lock(ResourceTable& table) : table_(table), lock_(table.mutex_) {}
    ResourceTable& table_;
    std::unique_lock<std::mutex> lock_;
  };

  Lock lock() { return Lock(*this); }

  std::expected<ResourceId, std::string> add(ResourcePtr object);
  std::expected<ResourcePtr, std::string> get(ResourceId id, ResourceKind kind) const;
  // The entry as T, for a kind whose objects are all T.
  template <class T>
  std::expected<std::shared_ptr<T>, std::string> get_as(ResourceId id, ResourceKind kind) const {
    auto found = get(id, kind);
    if (!found) return std::unexpected(std::move(found.error()));
    return std::static_pointer_cast<T>(std::move(*found));
  }
  // Removes the entry and runs the object's close action.
  std::expected<void, std::string> close(ResourceId id);
  // Drops every entry, letting go of the table's hold on each object (their close actions
  // do not run).
  void clear();
  std::size_t size() const;

 private:
  std::expected<ResourcePtr, std::string> find_locked(ResourceId id, ResourceKind kind) const;

  RandomSource random_;
  mutable std::mutex mutex_;
  std::map<ResourceId, ResourcePtr> entries_;
};

using ResourceTablePtr = std::shared_ptr<ResourceTable>;

// The tables a call can reach, found by the labels its request carries. A web view or window
// that has gone has no table (nullptr).
class ResourcePort {
 public:
  virtual ~ResourcePort() = default;
  virtual ResourceTablePtr web_view_table(std::string_view webview_label) = 0;
  virtual ResourceTablePtr window_table(std::string_view window_label) = 0;
  virtual ResourceTablePtr app_table() = 0;
};

// Closes `id` in the web view's table, else the window's, else the application's; the error
// is the last attempt's.
std::expected<void, std::string> close_resource(ResourcePort& scope, std::string_view webview_label,
                                                std::string_view window_label, ResourceId id);

// Empties the tables at exit: the application's first, then each window's, then each web
// view's. Null entries are skipped.
void empty_resource_tables(ResourceTable& app, std::span<const ResourceTablePtr> windows,
                           std::span<const ResourceTablePtr> web_views);

}  // namespace commands

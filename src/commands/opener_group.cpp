#include "commands/opener_group.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "acl/access_check.h"
#include "app/os_error.h"
#include "bridge/args.h"
#include "bridge/resolved_access.h"
#include "commands/opener_scope.h"

namespace commands {
namespace {

using bridge::Call;
using bridge::Reply;
using bridge::RunOn;
using Target = OpenerScopeEntry::Target;

// The group reads its scope through an Authority of its own over the shared, immutable
// access table; its cache converts the "opener" row once for the rest of the run.
struct OpenerState {
  acl::Authority authority;
  OpenerPorts ports;
};

// The scope of one request: its command scope (from the entries that admitted it; empty with
// the built-in table) before the group's global scope, allow and deny lists alike.
class RequestScope {
 public:
  static std::expected<RequestScope, std::string> load(const OpenerState& state,
                                                       const bridge::Request& request) {
    auto global = state.authority.global_scope<OpenerScopeEntry>(kOpenerGroupName);
    if (!global) return std::unexpected(std::move(global.error()));
    RequestScope scope;
    scope.global_ = std::move(*global);
    if (request.access) {
      auto command = state.authority.command_scope<OpenerScopeEntry>(request.access->entries);
      if (!command) return std::unexpected(std::move(command.error()));
      if (!command->allow.empty() || !command->deny.empty()) {
        OpenerScope merged = std::move(*command);
        merged.allow.insert(merged.allow.end(), scope.global_->allow.begin(),
                            scope.global_->allow.end());
        merged.deny.insert(merged.deny.end(), scope.global_->deny.begin(),
                           scope.global_->deny.end());
        scope.merged_ = std::move(merged);
      }
    }
    return scope;
  }

  const OpenerScope& get() const { return merged_ ? *merged_ : *global_; }

 private:
  std::shared_ptr<const OpenerScope> global_;
  std::optional<OpenerScope> merged_;
};

// The decoded `with` argument: absent and null both mean no program.
std::optional<std::string_view> program_of(const std::optional<std::string>& with) {
  if (!with) return std::nullopt;
  return std::string_view(*with);
}

Reply null_reply() { return bridge::ok(nullptr); }

Reply open_url(const OpenerState& state, Call& call) {
  const bridge::Args args = call.args();
  auto url = args.required<std::string>("url");
  if (!url) return bridge::fail(url.error());
  auto with = args.optional<std::string>("with");
  if (!with) return bridge::fail(with.error());
  auto scope = RequestScope::load(state, call.request());
  if (!scope) return bridge::fail(scope.error());
  const auto program = program_of(*with);
  if (!scope_admits(scope->get(), Target::url, *url, program))
    return bridge::fail(not_allowed_text(Target::url, *url, program));
  auto launched = state.ports.launcher->open(*url, program);
  if (!launched) return bridge::fail(launched.error());
  return null_reply();
}

// The path is judged in its canonical form, so neither ".." nor a symbolic link can carry it
// out of a pattern's directory, and that form is what is launched. A path that cannot be
// resolved is refused like one outside the scope, which tells nothing about what exists.
Reply open_path(const OpenerState& state, Call& call) {
  const bridge::Args args = call.args();
  auto path = args.required<std::string>("path");
  if (!path) return bridge::fail(path.error());
  auto with = args.optional<std::string>("with");
  if (!with) return bridge::fail(with.error());
  auto scope = RequestScope::load(state, call.request());
  if (!scope) return bridge::fail(scope.error());
  const auto program = program_of(*with);
  auto canonical = canonical_path(*path);
  if (!canonical || !scope_admits(scope->get(), Target::path, *canonical, program))
    return bridge::fail(not_allowed_text(Target::path, *path, program));
  auto launched = state.ports.launcher->open(*canonical, program);
  if (!launched) return bridge::fail(launched.error());
  return null_reply();
}

// What one reveal carries from one bus callback to the next. The first path's descriptor is
// opened on the worker with the paths, so that no callback touches the file system.
struct Reveal {
  Reveal(bridge::DeferredReply r, std::vector<std::string> paths)
      : reply(std::move(r)), canonical(std::move(paths)) {}
  bridge::DeferredReply reply;
  std::vector<std::string> canonical;
  int first_fd = -1;
  int first_errno = 0;
  BusConnectionPtr connection;
  Reveal(const Reveal&) = delete;
  Reveal& operator=(const Reveal&) = delete;
  ~Reveal() {
    if (first_fd >= 0) ::close(first_fd);
  }
};

// The portal for the first path, after the file manager failed.
void reveal_with_portal(const std::shared_ptr<Reveal>& reveal) {
  if (reveal->first_fd < 0) {
    reveal->reply.reply(bridge::fail(app::os_error_text(reveal->first_errno)));
    return;
  }
  BusConnectionPtr connection = reveal->connection;
  connection->open_directory("", reveal->first_fd, [reveal](std::expected<void, BusError> opened) {
    reveal->reply.reply_from([&] {
      if (!opened) return bridge::fail(bus_error_text(opened.error()));
      return null_reply();
    });
  });
}

void reveal_on_bus(const std::shared_ptr<Reveal>& reveal) {
  std::vector<std::string> urls;
  urls.reserve(reveal->canonical.size());
  for (const std::string& path : reveal->canonical) {
    auto url = file_url(path);
    if (!url) {
      reveal->reply.reply(bridge::fail(url.error()));
      return;
    }
    urls.push_back(std::move(*url));
  }
  BusConnectionPtr connection = reveal->connection;
  connection->show_items(urls, "", [reveal](std::expected<void, BusError> shown) {
    if (shown) {
      reveal->reply.reply(null_reply());
      return;
    }
    // A file manager that took the call and did not answer in time may still show the
    // items: the portal would show them a second time, so the wait's end is the answer.
    if (reveal->canonical.empty() || shown.error().timed_out) {
      reveal->reply.reply(bridge::fail(bus_error_text(shown.error())));
      return;
    }
    reveal_with_portal(reveal);
  });
}

// Resolves the paths on the worker, then leaves the bus work to callbacks: the worker is free
// again while the file manager or the portal takes its time.
std::optional<Reply> reveal_item_in_dir(const OpenerState& state, Call& call) {
  auto paths = call.args().required<std::vector<std::string>>("paths");
  if (!paths) return bridge::fail(paths.error());
  // Every path is resolved before anything is shown: the first that cannot be ends the call.
  std::vector<std::string> canonical;
  canonical.reserve(paths->size());
  for (const std::string& path : *paths) {
    auto resolved = canonical_path(path);
    if (!resolved) return bridge::fail(resolved.error());
    canonical.push_back(std::move(*resolved));
  }
  auto reveal = std::make_shared<Reveal>(call.defer(), std::move(canonical));
  if (!reveal->canonical.empty()) {
    // The portal takes the item as a descriptor, which proves the caller can reach it; O_PATH
    // needs no read permission and has no side effect on special files.
    reveal->first_fd = ::open(reveal->canonical.front().c_str(), O_PATH | O_CLOEXEC);
    if (reveal->first_fd < 0) reveal->first_errno = errno;
  }
  state.ports.bus->connect([reveal](std::expected<BusConnectionPtr, std::string> connection) {
    if (!connection) {
      reveal->reply.reply(bridge::fail(connection.error()));
      return;
    }
    reveal->connection = std::move(*connection);
    reveal_on_bus(reveal);
  });
  return std::nullopt;
}

// Binds a command's body to the group's state.
template <auto Body>
bridge::Routine bound(std::shared_ptr<const OpenerState> state) {
  return
      [state = std::move(state)](Call& call) -> std::optional<Reply> { return Body(*state, call); };
}

bool keeps_in_file_url(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-._~!$&'()*+,;=:@/").find(static_cast<char>(c)) !=
         std::string_view::npos;
}

}  // namespace

std::expected<std::string, std::string> canonical_path(std::string_view path) {
  // realpath would read the text only up to the NUL and resolve another path.
  if (path.find('\0') != std::string_view::npos) return std::unexpected(app::os_error_text(EINVAL));
  const std::string text(path);
  char* resolved = ::realpath(text.c_str(), nullptr);
  if (resolved == nullptr) return std::unexpected(app::os_error_text(errno));
  std::string out(resolved);
  std::free(resolved);
  return out;
}

std::expected<std::string, std::string> file_url(std::string_view absolute_path) {
  if (!absolute_path.starts_with('/'))
    return std::unexpected(std::string("Failed to convert path to file:// url"));
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  url.reserve(url.size() + absolute_path.size());
  for (const char ch : absolute_path) {
    const auto c = static_cast<unsigned char>(ch);
    if (keeps_in_file_url(c)) {
      url += ch;
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 0xF];
    }
  }
  return url;
}

std::string bus_error_text(const BusError& error) {
  if (error.name.empty()) return error.message;
  return error.name + ": " + (error.message.empty() ? std::string("no details") : error.message);
}

bridge::GroupPtr make_opener_group(const app::Context& context, OpenerPorts ports) {
  return make_opener_group(context.shared_access_table(), std::move(ports));
}

bridge::GroupPtr make_opener_group(std::shared_ptr<const acl::AccessTable> table,
                                   OpenerPorts ports) {
  auto state = std::make_shared<const OpenerState>(
      OpenerState{acl::Authority(std::move(table)), std::move(ports)});
  return std::make_shared<const bridge::Group>(
      std::string(kOpenerGroupName),
      std::vector<bridge::Command>{
          {"open_url", RunOn::pool, bound<open_url>(state)},
          {"open_path", RunOn::pool, bound<open_path>(state)},
          {"reveal_item_in_dir", RunOn::pool, bound<reveal_item_in_dir>(state)},
      });
}

}  // namespace commands

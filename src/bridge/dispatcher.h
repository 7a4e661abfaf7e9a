// Routes a parsed page request: invoke-key test, access check (which classifies the caller,
// unless the request repeats the last admitted one), the group and command lookup, and the
// run of the command's routine, in that order. Dispatch runs on the GUI thread; a pool
// command's routine runs on the task pool.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "bridge/group.h"
#include "bridge/invoke_key.h"
#include "bridge/reply_sink.h"
#include "bridge/request.h"
#include "bridge/runtime.h"

namespace acl {
class Authority;
}

namespace bridge {

// The two per-launch keys. Documents whose origin the access table can admit get the
// trusted one; every other top-level document gets the untrusted one, whose requests are
// always checked as coming from a caller no entry admits, so a key read by such a document
// (or by a frame that once was one) never borrows a trusted document's access.
struct InvokeKeys {
  const InvokeKey& trusted;
  const InvokeKey& untrusted;
};

class Dispatcher {
 public:
  // Writes the one line about a request dropped for a wrong invoke key.
  using LogLine = std::function<void(std::string_view)>;

  Dispatcher(InvokeKeys keys, const acl::Authority& authority, GroupTable& groups, Runtime& runtime,
             LogLine log_line = {});

  // The request's labels must be set. A request with a wrong key is dropped: the sink is
  // never used and one line goes to standard error. Every other request is answered through
  // the sink exactly once, whatever its routine does. The request is taken (moved from).
  void dispatch(Request&& request, const ReplySinkPtr& sink) noexcept;

 private:
  void route(Request&& request, const ReplySinkPtr& sink);
  // The access entries of the last admitted request when this one has the same identifier,
  // labels and caller URL; false when it differs.
  bool same_as_last_admitted(const Request& request, std::shared_ptr<const ResolvedAccess>& access);
  void remember_admitted(const Request& request,
                         const std::shared_ptr<const ResolvedAccess>& access);

  // The access table never changes, and its verdict depends on nothing but the identifier,
  // the two labels and the caller URL: a page's run of calls to one command is checked once.
  struct LastAdmitted {
    std::string identifier;
    std::string webview_label;
    std::string window_label;
    std::string caller_href;
    std::shared_ptr<const ResolvedAccess> access;  // null when no entry was needed
    bool set = false;
  };
  std::mutex last_mutex_;
  LastAdmitted last_;

  InvokeKeys keys_;
  const acl::Authority& authority_;
  GroupTable& groups_;
  Runtime& runtime_;
  LogLine log_line_;
};

}  // namespace bridge

#include "bridge/dispatcher.h"

#include <cstdio>
#include <exception>

#include "acl/access_check.h"
#include "bridge/reply_sink.h"
#include "bridge/resolved_access.h"

namespace bridge {

namespace {

void write_stderr(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace

// An empty log_line is replaced by the stderr writer, since calling an empty std::function would
// throw.
Dispatcher::Dispatcher(InvokeKeys keys, const acl::Authority& authority, GroupTable& groups,
                       Runtime& runtime, LogLine log_line)
    : keys_(keys),
      authority_(authority),
      groups_(groups),
      runtime_(runtime),
      log_line_(log_line ? std::move(log_line) : LogLine(write_stderr)) {}

void Dispatcher::dispatch(Request&& request, const ReplySinkPtr& sink) noexcept {
  try {
    route(std::move(request), sink);
  } catch (const std::exception& e) {
    // Building the text or calling the sink can throw as well, and an exception leaving this
    // noexcept method would end the process.
    try {
      sink->fail(std::string("internal error: ") + e.what());
    } catch (...) {
    }
  } catch (...) {
    try {
      sink->fail("internal error");
    } catch (...) {
    }
  }
}

void Dispatcher::route(Request&& request, const ReplySinkPtr& sink) {
  const bool trusted_key = keys_.trusted.matches(request.invoke_key);
  if (!trusted_key && !keys_.untrusted.matches(request.invoke_key)) {
    // The identifier is page text: quoted, so it cannot break the line, and cut short.
    std::string identifier = request.identifier.substr(0, 200);
    log_line_("lumora-desktop: dropped a page request for " +
              json_engine::to_json_text(nlohmann::json(std::move(identifier))) +
              ": its invoke key does not match this launch");
    sink->drop();
    return;
  }

  if (!trusted_key) {
    // Nothing is exempt for such a caller, not even the channel fetch: it has no parked
    // messages of its own, and must not read another document's.
    sink->fail(acl::denial_text(request.identifier));
    return;
  }
  std::shared_ptr<const ResolvedAccess> access;
  if (!same_as_last_admitted(request, access)) {
    const acl::CallerOrigin caller = acl::classify_caller(request.caller_url);
    auto verdict = authority_.check(request.identifier, request.webview_label,
                                    std::string_view(request.window_label), caller);
    if (!verdict) {
      sink->fail(verdict.error());
      return;
    }
    if (!verdict->empty()) {
      access = std::make_shared<const ResolvedAccess>(ResolvedAccess{std::move(*verdict)});
    }
    remember_admitted(request, access);
  }
  request.access = std::move(access);
  request.runtime = &runtime_;

  const auto name = acl::split_identifier(request.identifier);
  if (!name) {
    sink->fail("Command " + request.identifier + " not found");
    return;
  }
  GroupPtr group = groups_.find(name->group);
  if (!group) {
    sink->fail("plugin " + std::string(name->group) + " not found");
    return;
  }
  const Command* command = group->find(name->command);
  if (command == nullptr) {
    sink->fail("Command " + std::string(name->command) + " not found");
    return;
  }
  Call call(std::move(request), command->name, sink);
  if (command->run_on == RunOn::gui) {
    run_routine(*command, call);
    return;
  }
  // The task keeps the group (and so the command) alive until the routine has run.
  runtime_.host().spawn([group = std::move(group), command, call = std::move(call)]() mutable {
    run_routine(*command, call);
  });
}

bool Dispatcher::same_as_last_admitted(const Request& request,
                                       std::shared_ptr<const ResolvedAccess>& access) {
  std::lock_guard lock(last_mutex_);
  if (!last_.set || last_.identifier != request.identifier ||
      last_.webview_label != request.webview_label || last_.window_label != request.window_label ||
      last_.caller_href != request.caller_url.href_view()) {
    return false;
  }
  // Shares ownership with the caller, so the entries survive when a later request overwrites the
  // record.
  access = last_.access;
  return true;
}

void Dispatcher::remember_admitted(const Request& request,
                                   const std::shared_ptr<const ResolvedAccess>& access) {
  std::lock_guard lock(last_mutex_);
  last_.set = false;  // stays unset should a copy below throw
  last_.identifier = request.identifier;
  last_.webview_label = request.webview_label;
  last_.window_label = request.window_label;
  last_.caller_href = request.caller_url.href_view();
  last_.access = access;
  last_.set = true;
}

}  // namespace bridge

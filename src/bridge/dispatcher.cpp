#include "bridge/dispatcher.h"

#include <cstdio>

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

Dispatcher::Dispatcher(const InvokeKey& key, const acl::Authority& authority, GroupTable& groups,
                       Runtime& runtime, LogLine log_line)
    : key_(key),
      authority_(authority),
      groups_(groups),
      runtime_(runtime),
      log_line_(log_line ? std::move(log_line) : LogLine(write_stderr)) {}

void Dispatcher::dispatch(Request request, const ReplySinkPtr& sink) {
  const acl::CallerOrigin caller = acl::classify_caller(request.caller_url);

  if (!key_.matches(request.invoke_key)) {
    // The identifier is page text: quoted, so it cannot break the line, and cut short.
    std::string identifier = request.identifier.substr(0, 200);
    log_line_("lumora-desktop: dropped a page request for " +
              to_json_text(nlohmann::json(std::move(identifier))) +
              ": its invoke key does not match this launch");
    sink->drop();
    return;
  }

  auto verdict = authority_.check(request.identifier, request.webview_label,
                                  std::string_view(request.window_label), caller);
  if (!verdict) {
    sink->fail(verdict.error());
    return;
  }
  if (!verdict->empty()) {
    request.access = std::make_shared<const ResolvedAccess>(ResolvedAccess{std::move(*verdict)});
  }
  request.runtime = &runtime_;

  const auto name = acl::split_identifier(request.identifier);
  if (!name) {
    sink->fail("Command " + request.identifier + " not found");
    return;
  }
  // The views point into the identifier, which a group may move out of the request.
  const std::string group(name->group), command(name->command);
  switch (groups_.route(group, command, request, sink)) {
    case GroupTable::Route::handled:
      return;
    case GroupTable::Route::no_group:
      sink->fail("plugin " + group + " not found");
      return;
    case GroupTable::Route::no_command:
      sink->fail("Command " + command + " not found");
      return;
  }
}

}  // namespace bridge

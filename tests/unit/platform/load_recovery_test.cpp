#include "platform/load_recovery.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using app::ErrorPageReason;

TEST(FailureReason, WhichFailedLoadsGetTheLocalPageAndWithWhatMessage) {
  struct Case {
    GQuark domain;
    int code;
    bool network_available;
    std::optional<ErrorPageReason> expected;
  };
  const std::vector<Case> cases{
      // Cancelled by the user or the page, refused by the navigation handler, downloads.
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, true, std::nullopt},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, false, std::nullopt},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, true,
       std::nullopt},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_MIME_TYPE, true, std::nullopt},
      {WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_NETWORK, true, std::nullopt},
      // A bad certificate stays a certificate error whatever the network says.
      {G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, true, ErrorPageReason::certificate},
      {G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, false, ErrorPageReason::certificate},
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, true, ErrorPageReason::host_not_found},
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE, true, ErrorPageReason::host_not_found},
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, false, ErrorPageReason::offline},
      {G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, true, ErrorPageReason::offline},
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, true, ErrorPageReason::no_answer},
      {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, true, ErrorPageReason::no_answer},
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, false, ErrorPageReason::offline},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_TRANSPORT, true, ErrorPageReason::no_answer},
  };
  for (const Case& c : cases) {
    g_autoptr(GError) error = g_error_new_literal(c.domain, c.code, "x");
    SCOPED_TRACE(std::string(g_quark_to_string(c.domain)) + " " + std::to_string(c.code) +
                 (c.network_available ? " online" : " offline"));
    EXPECT_EQ(platform::failure_reason(error, c.network_available), c.expected);
  }
  EXPECT_EQ(platform::failure_reason(nullptr, true), ErrorPageReason::no_answer);
}

}  // namespace

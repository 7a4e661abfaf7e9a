// Process entry point: puts the application together in a fixed order and runs the GTK
// main loop. Every start-up failure is a fatal stop: one report on standard error, exit 101.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <gtk/gtk.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/context.h"
#include "app/site_address.h"
#include "bridge/invoke_key.h"
#include "build_config.h"
#include "platform/main_window.h"
#include "platform/page_bridge.h"

namespace {

constexpr int kFatalStatus = 101;
constexpr char kContextThreadName[] = "generated shell context creation";
constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

[[noreturn]] void fatal_stop(std::string_view message, std::optional<std::string_view> detail) {
  std::string report(message);
  if (detail) {
    report += ": ";
    report += *detail;
  }
  report += '\n';
  (void)!::write(STDERR_FILENO, report.data(), report.size());
  // At once: no clean-up runs, and no window remains.
  ::_exit(kFatalStatus);
}

std::string os_error_text(int error) {
  return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
}

// Step 0: a closed standard descriptor would otherwise be reused by the first file opened,
// and a write to a closed pipe would kill the process instead of failing.
void prepare_process() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      int opened = ::open("/dev/null", O_RDWR);
      if (opened >= 0 && opened != fd) {
        ::dup2(opened, fd);
        ::close(opened);
      }
    }
  }
  ::signal(SIGPIPE, SIG_IGN);
}

struct ContextJob {
  std::unique_ptr<app::Context> context;
  bool failed = false;
};

void* build_context_thread(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  // The kernel keeps 15 bytes of a thread name; the full name is in the report below.
  const std::string short_name = std::string(kContextThreadName).substr(0, 15);
  ::pthread_setname_np(::pthread_self(), short_name.c_str());
  std::string failure;
  try {
    auto built = app::build_context();
    if (built) {
      job->context = std::make_unique<app::Context>(std::move(*built));
      return nullptr;
    }
    failure = built.error();
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown failure";
  }
  job->failed = true;
  const std::string report =
      std::string("thread '") + kContextThreadName + "' failed: " + failure + "\n";
  (void)!::write(STDERR_FILENO, report.data(), report.size());
  return nullptr;
}

// Step 4: the context is built on a thread of its own with an 8 MiB stack.
std::unique_ptr<app::Context> build_context_on_thread() {
  ContextJob job;
  pthread_attr_t attributes;
  ::pthread_attr_init(&attributes);
  int error = ::pthread_attr_setstacksize(&attributes, kContextThreadStack);
  pthread_t thread{};
  if (error == 0) error = ::pthread_create(&thread, &attributes, build_context_thread, &job);
  ::pthread_attr_destroy(&attributes);
  if (error != 0) fatal_stop("unable to create thread with 8MiB stack", os_error_text(error));
  ::pthread_join(thread, nullptr);
  if (job.failed || !job.context) {
    static constexpr std::string_view kLine =
        "the generated Shell `Context` panicked during creation\n";
    (void)!::write(STDERR_FILENO, kLine.data(), kLine.size());
    ::_exit(kFatalStatus);
  }
  return std::move(job.context);
}

struct Shell {
  const app::Context* context = nullptr;
  const bridge::InvokeKey* key = nullptr;
  bool set_up = false;
};

// Step 8, on the application's first activation, before any other event is handled.
void on_activate(GApplication* application, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  if (shell->set_up) return;
  shell->set_up = true;
  try {
    // Read once, here. An empty value is a value; unset or not UTF-8 gives the default.
    const char* raw = std::getenv(app::kSiteAddressVariable.data());
    std::optional<std::string_view> value;
    if (raw != nullptr) value = std::string_view(raw);
    const std::string address = app::choose_site_address(value, build_config::kDefaultSiteAddress);
    auto home_url = app::parse_home_url(address);
    if (!home_url) fatal_stop("LUMORA_DESKTOP_URL must be a valid URL", home_url.error());
    auto home_host = app::home_host_of(*home_url);

    auto created = platform::create_main_window(GTK_APPLICATION(application), *shell->context,
                                                *shell->key, *home_url, std::move(home_host));
    if (!created) {
      fatal_stop("Failed to setup app: error encountered during setup hook: " + created.error(),
                 std::nullopt);
    }
  } catch (const std::exception& e) {
    fatal_stop("Failed to setup app: error encountered during setup hook", e.what());
  } catch (...) {
    fatal_stop("Failed to setup app: error encountered during setup hook", "unknown failure");
  }
}

std::string display_failure_detail() {
  const char* name = gdk_get_display_arg_name();
  if (name == nullptr) name = std::getenv("DISPLAY");
  return std::string("cannot open display: ") + (name != nullptr ? name : "");
}

}  // namespace

int main(int argc, char** argv) {
  prepare_process();

  // Step 1: the builder's invoke key.
  auto key = bridge::InvokeKey::generate();
  if (!key) fatal_stop("failed to generate the invoke key", key.error());

  // Step 2: the opener goes first in the group list.
  platform::register_opener_group(*key);

  // Step 4.
  const std::unique_ptr<app::Context> context = build_context_on_thread();

  // Step 5.1: the process arguments go to GTK unchanged; the shell reads none of its own.
  // The plain initialisation: an option context would refuse unknown options and answer
  // --help, and the shell leaves every argument alone; only a missing display is fatal.
  if (!gtk_init_check(&argc, &argv)) {
    fatal_stop("Failed to initialize gtk backend!", display_failure_detail());
  }

  // Step 5.2: no application identifier, so instances never merge or hand over.
  GtkApplication* application = gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE);
  GError* register_error = nullptr;
  if (!g_application_register(G_APPLICATION(application), nullptr, &register_error)) {
    fatal_stop("error while running the Lumora desktop app",
               register_error != nullptr ? register_error->message : "registration failed");
  }

  // Step 6.
  if (auto groups = platform::register_command_groups(*context, *key); !groups) {
    fatal_stop("error while running the Lumora desktop app", groups.error());
  }

  // Steps 7 and 8: the loop ends when the last window is gone.
  Shell shell{context.get(), &*key, false};
  g_signal_connect(application, "activate", G_CALLBACK(on_activate), &shell);
  const int status = g_application_run(G_APPLICATION(application), 0, nullptr);

  platform::shutdown_page_bridge();
  g_object_unref(application);
  std::fflush(nullptr);
  // Skip static destructors: the web engine's threads may still be winding down.
  ::_exit(status);
}

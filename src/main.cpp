// Process entry point: puts the application together in a fixed order and runs the GTK
// main loop. Every start-up failure is a fatal stop: one report on standard error, exit 101.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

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
#include "app/os_error.h"
#include "app/site_address.h"
#include "bridge/invoke_key.h"
#include "build_config.h"
#include "platform/main_window.h"
#include "platform/shell.h"

namespace {

constexpr int kFatalStatus = 101;
#if defined(__SANITIZE_ADDRESS__)
constexpr int kLeakStatus = 23;
#endif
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

// A closed standard descriptor would otherwise be reused by the first file opened,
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

// The built-in context is made on a thread of its own with an 8 MiB stack.
std::unique_ptr<app::Context> build_context_on_thread() {
  ContextJob job;
  pthread_attr_t attributes;
  ::pthread_attr_init(&attributes);
  int error = ::pthread_attr_setstacksize(&attributes, kContextThreadStack);
  pthread_t thread{};
  if (error == 0) error = ::pthread_create(&thread, &attributes, build_context_thread, &job);
  ::pthread_attr_destroy(&attributes);
  if (error != 0) fatal_stop("unable to create thread with 8MiB stack", app::os_error_text(error));
  ::pthread_join(thread, nullptr);
  if (job.failed || !job.context) {
    static constexpr std::string_view kLine =
        "the generated Shell `Context` panicked during creation\n";
    (void)!::write(STDERR_FILENO, kLine.data(), kLine.size());
    ::_exit(kFatalStatus);
  }
  return std::move(job.context);
}

struct Setup {
  platform::Shell* shell = nullptr;
  bool done = false;
};

// The setup routine, on the application's first activation, before any other event is
// handled: reads the site address and creates the main window.
void on_activate(GApplication* application, gpointer data) {
  auto* setup = static_cast<Setup*>(data);
  if (setup->done) return;
  setup->done = true;
  try {
    // Read once, here. An empty value is a value; unset or not UTF-8 gives the default.
    const char* raw = std::getenv(app::kSiteAddressVariable.data());
    std::optional<std::string_view> value;
    if (raw != nullptr) value = std::string_view(raw);
    const std::string address = app::choose_site_address(value, build_config::kDefaultSiteAddress);
    auto home_url = app::parse_home_url(address);
    if (!home_url) fatal_stop("LUMORA_DESKTOP_URL must be a valid URL", home_url.error());
    auto home_host = app::home_host_of(*home_url);

    auto created = platform::create_main_window(GTK_APPLICATION(application), *setup->shell,
                                                *home_url, std::move(home_host));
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

// A Wayland desktop matches a window to its desktop entry, icon and launcher by the app_id
// alone, and GTK takes that from the program name when it makes the surface. X11's WM_CLASS
// comes from the program name as well and must stay as it is (the entry's StartupWMClass
// matches it), so the name changes only once the display is known to be a Wayland one. The
// old name stays the application name, which dialogs without a name of their own show.
void name_for_wayland([[maybe_unused]] const app::Context& context) {
#ifdef GDK_WINDOWING_WAYLAND
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_WAYLAND_DISPLAY(display)) return;
  const std::string identifier(context.identifier());
  if (g_get_application_name() != nullptr) g_set_application_name(g_get_application_name());
  g_set_prgname(identifier.c_str());
#endif
}

}  // namespace

int main(int argc, char** argv) {
  prepare_process();

  // The invoke keys, before anything else can fail: the launch's key, and the one that
  // documents of origins the access table cannot admit get instead.
  auto key = bridge::InvokeKey::generate();
  if (!key) fatal_stop("failed to generate the invoke key", key.error());
  auto untrusted_key = bridge::InvokeKey::generate();
  if (!untrusted_key) fatal_stop("failed to generate the invoke key", untrusted_key.error());

  const std::unique_ptr<app::Context> context = build_context_on_thread();

  // The process arguments go to the toolkit unchanged; the shell reads none of its own. The
  // plain initialisation: an option context would refuse unknown options and answer --help.
  // Only a missing display is fatal.
  if (!gtk_init_check(&argc, &argv)) {
    fatal_stop("Failed to initialize gtk backend!", display_failure_detail());
  }
  name_for_wayland(*context);

  // No application identifier, so instances never merge or hand over.
  GtkApplication* application = gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE);
  g_autoptr(GError) register_error = nullptr;
  if (!g_application_register(G_APPLICATION(application), nullptr, &register_error)) {
    fatal_stop("error while running the Lumora desktop app",
               register_error != nullptr ? register_error->message : "registration failed");
  }

  // The platform owner lives until _exit. The command groups go in, in their fixed order
  // (the opener first), before the loop starts.
  auto* shell = new platform::Shell(*context, std::move(*key), std::move(*untrusted_key));
  if (auto groups = shell->register_command_groups(); !groups) {
    fatal_stop("error while running the Lumora desktop app", groups.error());
  }

  // The loop ends when the last window is gone.
  Setup setup{shell, false};
  g_signal_connect(application, "activate", G_CALLBACK(on_activate), &setup);
  const int status = g_application_run(G_APPLICATION(application), 0, nullptr);

  // What pages still hold goes before the process does: the application's table, then each
  // window's, then each web view's.
  shell->resources().empty_all();
  std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
  // _exit skips the leak check a sanitized build runs at exit; a leak fails the run as it
  // would there (the sanitizer's own exit status for a found leak).
  if (__lsan_do_recoverable_leak_check() != 0) ::_exit(kLeakStatus);
#endif
  // Skip static destructors: the web engine's threads may still be winding down.
  ::_exit(status);
}

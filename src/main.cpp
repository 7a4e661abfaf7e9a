// Process entry point: puts the application together in a fixed order and runs the GTK
// main loop. Every start-up failure is a fatal stop: one report on standard error, exit 101.
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib-unix.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/context.h"
#include "app/data_directory.h"
#include "app/os_error.h"
#include "app/site_address.h"
#include "bridge/invoke_key.h"
#include "build_config.h"
#include "platform/main_window.h"
#include "platform/shell.h"
#include "platform/web_sandbox.h"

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

// The C library's allocator returns a large block to the system as soon as it is freed and
// maps fresh, zero-filled pages for the next one, unless its own adjustment has learnt better
// (it raises its limits after the first large block, and only so far that two blocks of that
// size in use at once are unmapped again). A large call (a 10 MiB argument, its 10 MiB reply)
// then spends more time faulting in pages than copying its bytes. These are the limits that
// adjustment reaches at most: blocks below 32 MiB come from the heap and up to 64 MiB of freed
// heap is kept. A user's own allocator tunables win.
void set_allocator_limits() {
  if (const char* tunables = std::getenv("GLIBC_TUNABLES");
      tunables != nullptr && std::strstr(tunables, "glibc.malloc.") != nullptr) {
    return;
  }
  ::mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  ::mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
}

// NVIDIA's proprietary driver leaves the engine's DMA-BUF renderer with a blank window, so the
// renderer is switched off while that driver is loaded, unless the variable is set already
// (the image's launcher applies the same rule). LUMORA_SYSFS_ROOT stands in for /sys, so
// tests can fake a loaded driver.
void apply_gpu_driver_rule() {
  static constexpr char kVariable[] = "WEBKIT_DISABLE_DMABUF_RENDERER";
  if (const char* set = std::getenv(kVariable); set != nullptr && *set != '\0') return;
  const char* root = std::getenv("LUMORA_SYSFS_ROOT");
  const std::string module =
      std::string(root != nullptr && *root != '\0' ? root : "/sys") + "/module/nvidia";
  struct stat info {};
  if (::stat(module.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    ::setenv(kVariable, "1", 1);
  }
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
  std::optional<app::DataStore> store;  // held for the life of the process
  bool terminated = false;
  GtkApplication* application = nullptr;
};

// A termination request ends the process as closing the last window does, so that the
// engine's last writes and the store's release happen as at any end; it still ends by the
// signal.
gboolean on_terminate(gpointer data) {
  auto* setup = static_cast<Setup*>(data);
  setup->terminated = true;
  GList* windows = g_list_copy(gtk_application_get_windows(setup->application));
  for (GList* item = windows; item != nullptr; item = item->next) {
    gtk_widget_destroy(GTK_WIDGET(item->data));
  }
  g_list_free(windows);
  g_application_quit(G_APPLICATION(setup->application));
  return G_SOURCE_CONTINUE;
}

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

    // The data directory is this process's alone, or it works on a snapshot of it.
    auto store = app::DataStore::open(setup->shell->context().identifier());
    if (!store) {
      fatal_stop("Failed to setup app: error encountered during setup hook: " + store.error(),
                 std::nullopt);
    }
    setup->store.emplace(std::move(*store));
    auto created =
        platform::create_main_window(GTK_APPLICATION(application), *setup->shell, *home_url,
                                     std::move(home_host), setup->store->engine_directory());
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
  set_allocator_limits();
  prepare_process();
  // Before anything of the engine starts: its processes read the variable when they start.
  apply_gpu_driver_rule();

  // The invoke keys, before anything else can fail: the launch's key, and the one that
  // documents of origins the access table cannot admit get instead.
  auto key = bridge::InvokeKey::generate();
  if (!key) fatal_stop("failed to generate the invoke key", key.error());
  auto untrusted_key = bridge::InvokeKey::generate();
  if (!untrusted_key) fatal_stop("failed to generate the invoke key", untrusted_key.error());

  // The sandbox probe runs while the context is built and the toolkit starts.
  std::optional<platform::WebSandboxProbe> sandbox_probe;
  if (!platform::sandbox_disabled_by_environment()) sandbox_probe.emplace();

  const std::unique_ptr<app::Context> context = build_context_on_thread();
  // What the context thread built and let go (the catalogue, the patterns' parse trees) is
  // free memory of an arena no thread uses yet; with the trim threshold raised above, only
  // this hands its pages back.
  ::malloc_trim(0);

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
  if (sandbox_probe) {
    // Where bubblewrap cannot start, the engine would end the program at its first page.
    if (auto usable = sandbox_probe->finish(); usable) {
      shell->set_web_sandbox(true);
    } else {
      const std::string notice = platform::sandbox_off_notice(usable.error());
      (void)!::write(STDERR_FILENO, notice.data(), notice.size());
    }
  }
  if (auto groups = shell->register_command_groups(); !groups) {
    fatal_stop("error while running the Lumora desktop app", groups.error());
  }

  // The loop ends when the last window is gone.
  Setup setup{shell, false, std::nullopt, false, application};
  g_signal_connect(application, "activate", G_CALLBACK(on_activate), &setup);
  g_unix_signal_add(SIGTERM, on_terminate, &setup);
  const int status = g_application_run(G_APPLICATION(application), 0, nullptr);

  // What pages still hold goes before the process does: the application's table, then each
  // window's, then each web view's.
  shell->resources().empty_all();
  // Items the application menu still holds: their channels end too.
  shell->menu_channels().clear();
  // The engine's processes write their last data as they end: the next owner of the store
  // must not start before, nor may a snapshot go while they write to it.
  if (setup.store) setup.store->close(std::chrono::seconds(5));
  std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
  // _exit skips the leak check a sanitized build runs at exit; a leak fails the run as it
  // would there (the sanitizer's own exit status for a found leak).
  if (__lsan_do_recoverable_leak_check() != 0) ::_exit(kLeakStatus);
#endif
  if (setup.terminated) {
    ::signal(SIGTERM, SIG_DFL);
    ::raise(SIGTERM);
  }
  // Skip static destructors: the web engine's threads may still be winding down.
  ::_exit(status);
}

// The playground: a row for every command the site is granted, each pressed through the
// module's function for it (lumora.js, the one in js/), with that function's arguments as
// editable JSON, the reply or error under it, and the events as they arrive. The commands the
// module leaves out (they fail in this build or do nothing here) go through its `invoke`.
//
// Arguments are a JSON array given to the function in order. "$image", "$menu", "$item" and
// "$listener" stand for what the last matching reply gave: an image, a menu, a menu item, and
// the function that stops the last listener.
import { app, events, image, invoke, isLumora, menu, opener, path, webview, win } from "./lumora.js";

const SQUARE = [255, 80, 0, 255, 255, 80, 0, 255, 0, 120, 255, 255, 0, 120, 255, 255];
const ICON = { rgba: [0, 160, 90, 255], width: 1, height: 1 };

const remembered = {};
const eventList = document.getElementById("events");

function note(text) {
  const time = new Date().toLocaleTimeString();
  eventList.prepend(element("li", {}, element("time", {}, time), " ", text));
  while (eventList.childElementCount > 200) eventList.lastElementChild.remove();
}

const clicked = (item) => note(`menu click: ${item.id}`);
// The menu the menu rows work on; every item reports its clicks under Events.
const MENU_ITEMS = [
  { text: "&Remember me", id: "remember", checked: true, onClick: clicked },
  { text: "&Hello", id: "hello", accelerator: "Ctrl + Shift + H", onClick: clicked },
  { text: "With an icon", id: "icon", icon: ICON, onClick: clicked },
  { text: "More", items: [{ text: "Inside", id: "inside", onClick: clicked }] },
  { item: "Separator" },
  { item: { About: { name: "Lumora", comments: "Made from the playground" } } },
];

// [command, what the row calls, default arguments, the call]
const GROUPS = [
  ["app", "Facts about the installed application.", [
    ["plugin:app|name", "app.name", [], () => app.name()],
    ["plugin:app|version", "app.version", [], () => app.version()],
    ["plugin:app|identifier", "app.identifier", [], () => app.identifier()],
    ["plugin:app|shell_version", "app.shellVersion", [], () => app.shellVersion()],
    ["plugin:app|bundle_type", "app.bundleType", [], () => app.bundleType()],
    ["plugin:app|supports_multiple_windows", "app.supportsMultipleWindows", [], () => app.supportsMultipleWindows()],
    ["plugin:app|register_listener", "invoke", [{}], (a) => invoke("plugin:app|register_listener", a)],
    ["plugin:app|remove_listener", "invoke", [{}], (a) => invoke("plugin:app|remove_listener", a)],
  ]],
  ["path", "Directories (by name: audio, cache, config, data, …, appData, …, template) and path strings.", [
    ["plugin:path|resolve_directory", "path.resolveDirectory", ["appData", "notes.txt"], (k, p) => path.resolveDirectory(k, p)],
    ["plugin:path|resolve", "path.resolve", ["/x", "y", "../z"], (...p) => path.resolve(...p)],
    ["plugin:path|normalize", "path.normalize", ["/a/./b/../c/"], (p) => path.normalize(p)],
    ["plugin:path|join", "path.join", ["a", "b/", "c"], (...p) => path.join(...p)],
    ["plugin:path|dirname", "path.dirname", ["/a/b/"], (p) => path.dirname(p)],
    ["plugin:path|basename", "path.basename", ["/a/b.txt", ".txt"], (p, e) => path.basename(p, e)],
    ["plugin:path|extname", "path.extname", ["archive.tar.gz"], (p) => path.extname(p)],
    ["plugin:path|is_absolute", "path.isAbsolute", ["/etc"], (p) => path.isAbsolute(p)],
  ]],
  ["window", "The calling window and the monitors; win.of(\"main\") names a window by label.", [
    ["plugin:window|get_all_windows", "win.all", [], async () => (await win.all()).map((w) => w.label)],
    ["plugin:window|title", "win.title", [], () => win.title()],
    ["plugin:window|inner_size", "win.of(label).innerSize", ["main"], (label) => win.of(label).innerSize()],
    ["plugin:window|outer_size", "win.outerSize", [], () => win.outerSize()],
    ["plugin:window|inner_position", "win.innerPosition", [], () => win.innerPosition()],
    ["plugin:window|outer_position", "win.outerPosition", [], () => win.outerPosition()],
    ["plugin:window|scale_factor", "win.scaleFactor", [], () => win.scaleFactor()],
    ["plugin:window|theme", "win.theme", [], () => win.theme()],
    ["plugin:window|is_fullscreen", "win.isFullscreen", [], () => win.isFullscreen()],
    ["plugin:window|is_minimized", "win.isMinimized", [], () => win.isMinimized()],
    ["plugin:window|is_maximized", "win.isMaximized", [], () => win.isMaximized()],
    ["plugin:window|is_focused", "win.isFocused", [], () => win.isFocused()],
    ["plugin:window|is_decorated", "win.isDecorated", [], () => win.isDecorated()],
    ["plugin:window|is_resizable", "win.isResizable", [], () => win.isResizable()],
    ["plugin:window|is_maximizable", "win.isMaximizable", [], () => win.isMaximizable()],
    ["plugin:window|is_minimizable", "win.isMinimizable", [], () => win.isMinimizable()],
    ["plugin:window|is_closable", "win.isClosable", [], () => win.isClosable()],
    ["plugin:window|is_visible", "win.isVisible", [], () => win.isVisible()],
    ["plugin:window|is_enabled", "win.isEnabled", [], () => win.isEnabled()],
    ["plugin:window|is_always_on_top", "win.isAlwaysOnTop", [], () => win.isAlwaysOnTop()],
    ["plugin:window|current_monitor", "win.currentMonitor", [], () => win.currentMonitor()],
    ["plugin:window|primary_monitor", "win.primaryMonitor", [], () => win.primaryMonitor()],
    ["plugin:window|available_monitors", "win.availableMonitors", [], () => win.availableMonitors()],
    ["plugin:window|monitor_from_point", "win.monitorFromPoint", [10, 10], (x, y) => win.monitorFromPoint(x, y)],
    ["plugin:window|cursor_position", "win.cursorPosition", [], () => win.cursorPosition()],
    ["plugin:window|internal_toggle_maximize", "win.toggleMaximize", [], () => win.toggleMaximize()],
    ["plugin:window|activity_name", "invoke", [{}], (a) => invoke("plugin:window|activity_name", a)],
    ["plugin:window|scene_identifier", "invoke", [{}], (a) => invoke("plugin:window|scene_identifier", a)],
  ]],
  ["webview", "The web view showing this page.", [
    ["plugin:webview|get_all_webviews", "webview.all", [], () => webview.all()],
    ["plugin:webview|webview_position", "webview.position", [], () => webview.position()],
    ["plugin:webview|webview_size", "webview.size", [], () => webview.size()],
    ["plugin:webview|internal_toggle_devtools", "invoke", [{}], (a) => invoke("plugin:webview|internal_toggle_devtools", a)],
  ]],
  ["event", "Listen, then emit: what the listener hears appears under Events; unlisten stops it.", [
    ["plugin:event|listen", "events.listen", ["playground"], (name) =>
      events.listen(name, (e) => note(`listener: ${describe(e)}`))],
    ["plugin:event|emit", "events.emit", ["playground", { hello: "world" }], (name, payload) => events.emit(name, payload)],
    ["plugin:event|emit_to", "events.emitTo", ["main", "playground", 42], (to, name, payload) => events.emitTo(to, name, payload)],
    ["plugin:event|unlisten", "(the function listen gave)", ["$listener"], (stop) => stop()],
  ]],
  ["image", "RGBA images kept by the shell; createImage remembers its image as $image.", [
    ["plugin:image|new", "image.createImage", [SQUARE, 2, 2], (rgba, w, h) => image.createImage(rgba, w, h)],
    ["plugin:image|size", "image.size", ["$image"], (img) => img.size()],
    ["plugin:image|rgba", "image.rgba", ["$image"], (img) => img.rgba()],
    ["plugin:image|from_bytes", "invoke", [{ bytes: [137, 80, 78, 71] }], (a) => invoke("plugin:image|from_bytes", a)],
    ["plugin:image|from_path", "invoke", [{ path: "/usr/share/icons/hicolor/48x48/apps/lumora.png" }],
      (a) => invoke("plugin:image|from_path", a)],
  ]],
  ["resources", "Closing what the shell keeps for this page.", [
    ["plugin:resources|close", "image.close", ["$image"], (img) => img.close()],
  ]],
  ["menu", "createMenu makes a menu ($menu) of the items below; items and get pick a child ($item). Clicks arrive under Events.", [
    ["plugin:menu|new", "menu.createMenu", [{ items: "(the items above)" }], () => menu.createMenu({ items: MENU_ITEMS })],
    ["plugin:menu|items", "menu.items", ["$menu"], (m) => m.items()],
    ["plugin:menu|text", "item.text", ["$item"], (i) => i.text()],
    ["plugin:menu|set_text", "item.setText", ["$item", "Renamed"], (i, t) => i.setText(t)],
    ["plugin:menu|is_enabled", "item.isEnabled", ["$item"], (i) => i.isEnabled()],
    ["plugin:menu|set_enabled", "item.setEnabled", ["$item", false], (i, e) => i.setEnabled(e)],
    ["plugin:menu|set_accelerator", "item.setAccelerator", ["$item", "Ctrl + K"], (i, a) => i.setAccelerator(a)],
    ["plugin:menu|is_checked", "item.isChecked", ["$item"], (i) => i.isChecked()],
    ["plugin:menu|set_checked", "item.setChecked", ["$item", false], (i, c) => i.setChecked(c)],
    ["plugin:menu|get", "menu.get", ["$menu", "icon"], (m, id) => m.get(id)],
    ["plugin:menu|set_icon", "item.setIcon", ["$item", ICON], (i, icon) => i.setIcon(icon)],
    ["plugin:menu|append", "menu.append", ["$menu", [{ text: "Appended", id: "appended" }]],
      (m, items) => m.append(items.map((i) => ({ ...i, onClick: clicked })))],
    ["plugin:menu|prepend", "menu.prepend", ["$menu", [{ text: "Prepended", id: "prepended" }]],
      (m, items) => m.prepend(items.map((i) => ({ ...i, onClick: clicked })))],
    ["plugin:menu|insert", "menu.insert", ["$menu", [{ item: "Copy" }, { item: "Paste" }], 1], (m, items, at) => m.insert(items, at)],
    ["plugin:menu|remove", "menu.remove", ["$menu", "$item"], (m, i) => m.remove(i)],
    ["plugin:menu|remove_at", "menu.removeAt", ["$menu", 0], (m, at) => m.removeAt(at)],
    ["plugin:menu|popup", "menu.popup", ["$menu"], (m) => m.popup()],
    ["plugin:menu|set_as_window_menu", "menu.setAsWindowMenu", ["$menu"], (m) => m.setAsWindowMenu()],
    ["plugin:menu|set_as_app_menu", "menu.setAsAppMenu", ["$menu"], (m) => m.setAsAppMenu()],
    ["plugin:menu|set_as_windows_menu_for_nsapp", "invoke", [{ rid: "$menu" }],
      (a) => invoke("plugin:menu|set_as_windows_menu_for_nsapp", a)],
    ["plugin:menu|set_as_help_menu_for_nsapp", "invoke", [{ rid: "$menu" }],
      (a) => invoke("plugin:menu|set_as_help_menu_for_nsapp", a)],
    ["plugin:menu|create_default", "menu.createDefault", [], () => menu.createDefault()],
  ]],
  ["opener", "Handing things to the desktop: only mailto:, tel:, http:// and https:// URLs.", [
    ["plugin:opener|open_url", "opener.openUrl", ["https://www.debian.org/"], (url) => opener.openUrl(url)],
    ["plugin:opener|reveal_item_in_dir", "opener.revealItemInDir", [["/tmp"]], (paths) => opener.revealItemInDir(paths)],
  ]],
  ["tray", "Granted, but this build has no tray: each answers \"plugin tray not found\".", [
    ["plugin:tray|new", {}],
    ["plugin:tray|get_by_id", { id: "main" }],
    ["plugin:tray|remove_by_id", { id: "main" }],
    ["plugin:tray|set_icon", {}],
    ["plugin:tray|set_icon_as_template", {}],
    ["plugin:tray|set_icon_with_as_template", {}],
    ["plugin:tray|set_menu", {}],
    ["plugin:tray|set_show_menu_on_left_click", {}],
    ["plugin:tray|set_temp_dir_path", {}],
    ["plugin:tray|set_title", {}],
    ["plugin:tray|set_tooltip", {}],
    ["plugin:tray|set_visible", {}],
  ].map(([cmd, args]) => [cmd, "invoke", [args], (a) => invoke(cmd, a)])],
];

const BUILT_IN_EVENTS = [
  "shell://resize", "shell://move", "shell://close-requested", "shell://destroyed",
  "shell://focus", "shell://blur", "shell://scale-change", "shell://theme-changed",
  "shell://drag-enter", "shell://drag-over", "shell://drag-drop", "shell://drag-leave",
  "shell://window-created", "shell://webview-created",
];

function element(tag, props = {}, ...children) {
  const node = Object.assign(document.createElement(tag), props);
  node.append(...children);
  return node;
}

// The module's objects are shown by what they are; bytes by their first 64.
function describe(value) {
  if (value instanceof Uint8Array) {
    return `Uint8Array(${value.length}) ${JSON.stringify(Array.from(value.subarray(0, 64)))}`;
  }
  return JSON.stringify(value, (key, v) => {
    if (v && typeof v === "object" && "rid" in v && "closed" in v) {
      return `${v.constructor.name} ${v.kind || ""} ${v.id || ""}`.replace(/ +/g, " ").trim();
    }
    return v;
  });
}

function fill(value) {
  if (Array.isArray(value)) return value.map(fill);
  if (value !== null && typeof value === "object") {
    return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, fill(v)]));
  }
  if (typeof value === "string" && value.startsWith("$") && value.slice(1) in remembered) {
    const kept = remembered[value.slice(1)];
    // Raw commands take the id, the module's functions the object.
    return kept;
  }
  return value;
}

// An item worth the item rows: the check item ("remember") when there is one.
function rememberItem(items) {
  const list = (Array.isArray(items) ? items : [items]).filter(Boolean);
  const check = list.find((i) => i.kind === "Check");
  if (check || list[0]) remembered.item = check || list[0];
}

// Keeps what replies give, for the "$" arguments of later rows.
function remember(cmd, result) {
  if (cmd === "plugin:image|new") remembered.image = result;
  else if (cmd === "plugin:event|listen") remembered.listener = result;
  else if (cmd === "plugin:menu|new" || cmd === "plugin:menu|create_default") remembered.menu = result;
  else if (cmd === "plugin:menu|items" || cmd === "plugin:menu|get") rememberItem(result);
}

// Raw rows name resource ids; an object stands for its id there.
function forInvoke(args) {
  return JSON.parse(JSON.stringify(args, (k, v) => (v && typeof v === "object" && "rid" in v && "closed" in v ? v.rid : v)));
}

function commandRow([cmd, name, defaults, call]) {
  const args = element("textarea", {
    rows: Math.min(8, JSON.stringify(defaults, null, 1).split("\n").length),
    spellcheck: false, value: JSON.stringify(defaults),
  });
  args.setAttribute("aria-label", `arguments of ${name} (${cmd})`);
  const output = element("output");
  const button = element("button", { type: "button" }, name === "invoke" ? cmd.slice(cmd.indexOf("|") + 1) : name);
  button.title = cmd;
  button.addEventListener("click", async () => {
    let list;
    try {
      list = fill(JSON.parse(args.value || "[]"));
      if (!Array.isArray(list)) throw new Error("give the arguments as an array");
    } catch (error) {
      output.className = "error";
      output.textContent = `The arguments are not a JSON array: ${error.message}`;
      return;
    }
    output.className = "";
    output.textContent = "…";
    try {
      const result = await call(...(name === "invoke" ? list.map(forInvoke) : list));
      remember(cmd, result);
      output.textContent = `→ ${typeof result === "function" ? "(a function that stops listening)" : describe(result ?? null)}`;
    } catch (error) {
      output.className = "error";
      output.textContent = `✗ ${typeof error === "string" ? error : error instanceof Error ? error.message : describe(error)}`;
    }
  });
  return element("div", { className: "command" }, button, args, output);
}

async function build() {
  const root = document.getElementById("playground");
  if (!isLumora()) {
    root.append(element("p", { className: "error" },
      "The page bridge is not available: open this page in Lumora desktop (make demo)."));
    return;
  }
  for (const [group, about, rows] of GROUPS) {
    const details = element("details", {}, element("summary", {}, `${group} (${rows.length})`),
      element("p", {}, about), ...rows.map(commandRow));
    root.append(details);
  }
  for (const event of BUILT_IN_EVENTS) {
    events.listen(event, (e) => note(`${e.event} ${describe(e.payload)}`))
      .catch((error) => note(`could not listen for ${event}: ${error}`));
  }
  note("listening for the built-in events: resize, move, focus or drop a file to see them");
}

build();

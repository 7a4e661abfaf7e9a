// Typed functions and objects over Lumora desktop's page bridge, for the site's own scripts.
// Plain JavaScript, no dependency, no build step: `import { win, menu } from "./lumora.js"`.
//
// It keeps the bookkeeping every site would otherwise repeat: callback ids, channels and
// their end messages, listener ids and unlistening, resource ids and closing, the raw-byte
// replies of either transport. Outside the shell importing it does nothing; every function
// then rejects with one NotInShell error, so a site shares its code with its web version.
//
// Errors made by the shell reject with the shell's own text (a string), unchanged. The
// module's own errors (not in the shell, a closed object, an unknown directory name) are
// LumoraError objects.
// @ts-check

/** An error made by this module rather than by the shell. */
export class LumoraError extends Error {
  /**
   * @param {"not-in-shell" | "closed" | "invalid-argument"} code
   * @param {string} message
   */
  constructor(code, message) {
    super(message);
    this.name = "LumoraError";
    this.code = code;
  }
}

export const NOT_IN_SHELL = "Lumora desktop is not available: this page is not running in the shell";

/** True inside the shell, false in a plain browser. */
export function isLumora() {
  const w = typeof window === "undefined" ? undefined : window;
  return !!w && w.isShell === true && !!w.__SHELL_INTERNALS__ &&
    typeof w.__SHELL_INTERNALS__.invoke === "function" &&
    typeof w.__SHELL_INTERNALS__.transformCallback === "function";
}

/** @returns {Lumora.Internals} */
function bridge() {
  if (!isLumora()) throw new LumoraError("not-in-shell", NOT_IN_SHELL);
  return /** @type {Lumora.Internals} */ (window.__SHELL_INTERNALS__);
}

// Every command goes through here, so a promise is returned even when there is no bridge.
/** @type {<C extends Lumora.Command>(cmd: C, ...rest: Lumora.InvokeRest<C>) => Promise<Lumora.Result<C>>} */
export const invoke = (cmd, ...rest) => {
  try {
    return /** @type {any} */ (bridge().invoke(cmd, ...rest));
  } catch (error) {
    return Promise.reject(error);
  }
};

/** Runs `body` with the bridge, turning a missing bridge into a rejection. */
async function withBridge(/** @type {(b: Lumora.Internals) => any} */ body) {
  return body(bridge());
}

/** @param {ArrayBuffer | ArrayBufferView | ArrayLike<number>} data */
function toBytes(data) {
  if (data instanceof Uint8Array) return data;
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  return Uint8Array.from(/** @type {ArrayLike<number>} */ (data));
}

// ----------------------------------------------------------------------------------------
// app and path

export const app = {
  /** @returns {Promise<string>} */ name: () => invoke("plugin:app|name"),
  /** @returns {Promise<string>} */ version: () => invoke("plugin:app|version"),
  /** @returns {Promise<string>} */ shellVersion: () => invoke("plugin:app|shell_version"),
  /** @returns {Promise<string>} */ identifier: () => invoke("plugin:app|identifier"),
  bundleType: () => invoke("plugin:app|bundle_type"),
  supportsMultipleWindows: () => invoke("plugin:app|supports_multiple_windows"),
};

/** The directory codes the shell takes, by name. */
const DIRECTORIES = Object.freeze({
  audio: 1, cache: 2, config: 3, data: 4, localData: 5, document: 6, download: 7,
  picture: 8, public: 9, video: 10, resource: 11, temp: 12, appConfig: 13, appData: 14,
  appLocalData: 15, appCache: 16, appLog: 17, desktop: 18, executable: 19, font: 20,
  home: 21, runtime: 22, template: 23,
});

export const path = {
  sep: "/",
  delimiter: ":",
  directories: DIRECTORIES,
  /**
   * @param {keyof typeof DIRECTORIES} kind
   * @param {string | null} [sub]
   */
  resolveDirectory(kind, sub) {
    return withBridge(() => {
      const directory = Object.prototype.hasOwnProperty.call(DIRECTORIES, kind) ? DIRECTORIES[kind] : undefined;
      if (directory === undefined) {
        throw new LumoraError("invalid-argument", `unknown directory kind ${JSON.stringify(kind)}`);
      }
      return invoke("plugin:path|resolve_directory", sub == null ? { directory } : { directory, path: sub });
    });
  },
  /** @param {string[]} parts */ join: (...parts) => invoke("plugin:path|join", { paths: parts }),
  /** @param {string[]} parts */ resolve: (...parts) => invoke("plugin:path|resolve", { paths: parts }),
  /** @param {string} p */ normalize: (p) => invoke("plugin:path|normalize", { path: p }),
  /** @param {string} p */ dirname: (p) => invoke("plugin:path|dirname", { path: p }),
  /** @param {string} p @param {string | null} [ext] */
  basename: (p, ext) => invoke("plugin:path|basename", ext == null ? { path: p } : { path: p, ext }),
  /** @param {string} p */ extname: (p) => invoke("plugin:path|extname", { path: p }),
  /** @param {string} p */ isAbsolute: (p) => invoke("plugin:path|is_absolute", { path: p }),
};

// ----------------------------------------------------------------------------------------
// events

// Listener records this document made, so that they can be dropped when it goes away.
/** @type {Set<{ event: string, id: number }>} */
const liveListeners = new Set();

/** @param {string | Lumora.EventTarget | undefined} target @returns {Lumora.EventTarget} */
function eventTarget(target) {
  if (target === undefined || target === null) return { kind: "Any" };
  if (typeof target === "string") return { kind: "AnyLabel", label: target };
  return target;
}

/**
 * Listens for an event; resolves with the function that stops listening.
 * @param {string} event
 * @param {(e: Lumora.Event<any>) => void} callback
 * @param {{ target?: string | Lumora.EventTarget }} [options]
 * @returns {Promise<() => Promise<void>>}
 */
function listen(event, callback, options = {}) {
  return withBridge(async (b) => {
    let active = true;
    const handler = b.transformCallback((/** @type {Lumora.Event<any>} */ e) => {
      if (active) callback(e);
    });
    let eventId;
    try {
      eventId = await invoke("plugin:event|listen", { event, target: eventTarget(options.target), handler });
    } catch (error) {
      b.unregisterCallback(handler);
      throw error;
    }
    const record = { event, id: eventId };
    liveListeners.add(record);
    /** @type {Promise<void> | undefined} */
    let stopping;
    return () => {
      if (stopping) return stopping;
      active = false;
      liveListeners.delete(record);
      // The callback and the page's listener record go first, so nothing runs or stays
      // registered in the page even while unlisten is on its way.
      const hooks = window.__SHELL_EVENT_PLUGIN_INTERNALS__;
      if (hooks) hooks.unregisterListener(event, eventId);
      b.unregisterCallback(handler);
      const registry = window.__internal_unstable_listeners_object_id__;
      if (registry && registry[event]) delete registry[event][eventId];
      stopping = invoke("plugin:event|unlisten", { event, eventId }).then(() => undefined);
      return stopping;
    };
  });
}

/**
 * Like listen, for the first event only: the listener is removed when it arrives.
 * @param {string} event
 * @param {(e: Lumora.Event<any>) => void} callback
 * @param {{ target?: string | Lumora.EventTarget }} [options]
 */
async function once(event, callback, options) {
  let fired = false;
  /** @type {(() => Promise<void>) | undefined} */
  let unlisten;
  unlisten = await listen(event, (e) => {
    if (fired) return;
    fired = true;
    if (unlisten) unlisten().catch(() => {});
    callback(e);
  }, options);
  if (fired) unlisten().catch(() => {});
  return unlisten;
}

export const events = {
  listen,
  once,
  /** @param {string} event @param {unknown} [payload] */
  emit: (event, payload) =>
    invoke("plugin:event|emit", payload === undefined ? { event } : { event, payload }),
  /** @param {string | Lumora.EventTarget} target @param {string} event @param {unknown} [payload] */
  emitTo: (target, event, payload) =>
    invoke("plugin:event|emit_to", payload === undefined
      ? { target: eventTarget(target), event }
      : { target: eventTarget(target), event, payload }),
};

// A document that goes away leaves its listeners in the shell, where a close-requested one
// would keep the window from closing: they are removed as the page is left (best effort,
// the document may be gone before the requests are).
if (typeof window !== "undefined" && typeof window.addEventListener === "function") {
  window.addEventListener("pagehide", (e) => {
    if (e.persisted || !isLumora()) return;
    for (const { event, id } of liveListeners) {
      void invoke("plugin:event|unlisten", { event, eventId: id }).catch(() => {});
    }
    liveListeners.clear();
  });
}

// ----------------------------------------------------------------------------------------
// windows and web views

/** @type {Readonly<Record<string, Lumora.Command>>} */
const WINDOW_QUERIES = Object.freeze({
  innerPosition: "plugin:window|inner_position",
  outerPosition: "plugin:window|outer_position",
  innerSize: "plugin:window|inner_size",
  outerSize: "plugin:window|outer_size",
  scaleFactor: "plugin:window|scale_factor",
  isFullscreen: "plugin:window|is_fullscreen",
  isMinimized: "plugin:window|is_minimized",
  isMaximized: "plugin:window|is_maximized",
  isFocused: "plugin:window|is_focused",
  isDecorated: "plugin:window|is_decorated",
  isResizable: "plugin:window|is_resizable",
  isMaximizable: "plugin:window|is_maximizable",
  isMinimizable: "plugin:window|is_minimizable",
  isClosable: "plugin:window|is_closable",
  isVisible: "plugin:window|is_visible",
  isEnabled: "plugin:window|is_enabled",
  isAlwaysOnTop: "plugin:window|is_always_on_top",
  title: "plugin:window|title",
  theme: "plugin:window|theme",
  currentMonitor: "plugin:window|current_monitor",
  primaryMonitor: "plugin:window|primary_monitor",
  availableMonitors: "plugin:window|available_monitors",
  cursorPosition: "plugin:window|cursor_position",
  toggleMaximize: "plugin:window|internal_toggle_maximize",
});

const DRAG_EVENTS = Object.freeze({
  "shell://drag-enter": "enter",
  "shell://drag-over": "over",
  "shell://drag-drop": "drop",
  "shell://drag-leave": "leave",
});

/** Listens for several events at once; resolves with one function that stops them all. */
async function listenAll(/** @type {[string, (e: Lumora.Event<any>) => void][]} */ pairs,
                         /** @type {Lumora.EventTarget} */ target) {
  /** @type {(() => Promise<void>)[]} */
  const stops = [];
  try {
    for (const [event, callback] of pairs) stops.push(await listen(event, callback, { target }));
  } catch (error) {
    await Promise.all(stops.map((stop) => stop()));
    throw error;
  }
  return async () => {
    await Promise.all(stops.map((stop) => stop()));
  };
}

/** @param {string | null} label */
function windowHandle(label) {
  /** Undefined means the caller's own window. */
  const args = label == null ? {} : { label };
  // The label events are sent to: the given one, or the caller's window's own.
  const eventLabel = () => label ?? bridge().metadata.currentWindow.label;
  /** @param {string} event @param {(payload: any, e: Lumora.Event<any>) => void} cb */
  const on = (event, cb) => withBridge(() =>
    listen(event, (e) => cb(e.payload, e), { target: { kind: "Window", label: eventLabel() } }));
  /** @type {Record<string, any>} */
  const handle = { label };
  for (const [name, cmd] of Object.entries(WINDOW_QUERIES)) {
    handle[name] = () => invoke(/** @type {any} */ (cmd), args);
  }
  Object.assign(handle, {
    /** @param {number} x @param {number} y */
    monitorFromPoint: (x, y) => invoke("plugin:window|monitor_from_point", { ...args, x, y }),
    /** @param {(size: Lumora.Size) => void} cb */
    onResized: (cb) => on("shell://resize", cb),
    /** @param {(position: Lumora.Position) => void} cb */
    onMoved: (cb) => on("shell://move", cb),
    /** @param {(theme: Lumora.Theme) => void} cb */
    onThemeChanged: (cb) => on("shell://theme-changed", cb),
    /** @param {(change: { scaleFactor: number, size: Lumora.Size }) => void} cb */
    onScaleChanged: (cb) => on("shell://scale-change", cb),
    /** While this listener lives the shell refuses to close the window and calls `cb`. */
    onCloseRequested: (/** @type {() => void} */ cb) => on("shell://close-requested", () => cb()),
    /** @param {(focused: boolean) => void} cb */
    onFocusChanged: (cb) => withBridge(() => listenAll([
      ["shell://focus", () => cb(true)],
      ["shell://blur", () => cb(false)],
    ], { kind: "Window", label: eventLabel() })),
    /** @param {(drag: any) => void} cb */
    onDragDrop: (cb) => withBridge(() => listenAll(Object.entries(DRAG_EVENTS).map(
      ([event, type]) => [event, (/** @type {Lumora.Event<any>} */ e) => cb({ type, ...(e.payload || {}) })],
    ), { kind: "Window", label: eventLabel() })),
  });
  return handle;
}

/** The calling window; `win.of(label)` for another, `win.all()` for every open one. */
export const win = Object.assign(windowHandle(null), {
  /** @param {string} label */
  of: (label) => windowHandle(label),
  all: async () => (await invoke("plugin:window|get_all_windows")).map((label) => windowHandle(label)),
});

/** @param {string | null} label */
function webviewHandle(label) {
  const args = label == null ? {} : { label };
  return {
    label,
    position: () => invoke("plugin:webview|webview_position", args),
    size: () => invoke("plugin:webview|webview_size", args),
  };
}

export const webview = Object.assign(webviewHandle(null), {
  /** @param {string} label */
  of: (label) => webviewHandle(label),
  all: () => invoke("plugin:webview|get_all_webviews"),
});

// ----------------------------------------------------------------------------------------
// resources and images

/** What the shell keeps for the page, named by its resource id. */
class Resource {
  /** @param {number} rid */
  constructor(rid) {
    this.rid = rid;
    this.closed = false;
  }

  /** The resource id, or a rejection once the object is closed. */
  _live() {
    if (this.closed) {
      return Promise.reject(new LumoraError("closed", `this ${this._what()} (resource id ${this.rid}) was closed`));
    }
    return Promise.resolve(this.rid);
  }

  _what() {
    return "object";
  }

  /** Lets the shell drop its entry; the object's methods reject from then on. */
  async close() {
    const rid = await this._live();
    this.closed = true;
    await invoke("plugin:resources|close", { rid });
  }
}

export class Image extends Resource {
  _what() {
    return "image";
  }

  /** The pixels, 4 bytes each, whichever transport the document uses. */
  async rgba() {
    const rid = await this._live();
    return toBytes(await invoke("plugin:image|rgba", { rid }));
  }

  async size() {
    const rid = await this._live();
    return invoke("plugin:image|size", { rid });
  }
}

/**
 * Makes an image of RGBA pixels (4 bytes a pixel, rows from the top-left).
 * @param {ArrayBuffer | ArrayBufferView | ArrayLike<number>} rgba
 * @param {number} width
 * @param {number} height
 */
export const image = {
  createImage: async (rgba, width, height) =>
    new Image(await invoke("plugin:image|new", { rgba: Array.from(toBytes(rgba)), width, height })),
};

/** An icon or image value as the shell takes it; an Image object becomes its id. */
async function iconValue(/** @type {any} */ icon) {
  if (icon instanceof Image) return icon._live();
  if (icon && typeof icon === "object" && "rgba" in icon) {
    return { rgba: Array.from(toBytes(icon.rgba)), width: icon.width, height: icon.height };
  }
  return icon;
}

// ----------------------------------------------------------------------------------------
// menus

/** A channel whose messages go to `onMessage`; its callback is dropped once the shell ends
 * the channel and every message before the end has arrived. */
function openChannel(/** @type {Lumora.Internals} */ b, /** @type {(message: any) => void} */ onMessage) {
  let received = 0;
  /** @type {number | undefined} */
  let expected;
  const id = b.transformCallback((/** @type {Lumora.ChannelMessage<any>} */ m) => {
    if (!m || typeof m !== "object") return;
    if ("end" in m) expected = m.index;
    else {
      received += 1;
      onMessage(m.message);
    }
    if (expected !== undefined && received >= expected) b.unregisterCallback(id);
  });
  return { id, ref: /** @type {Lumora.ChannelRef} */ (`__CHANNEL__:${id}`) };
}

/** @param {any} item @returns {Promise<[number, Lumora.MenuKind]>} */
async function itemPayload(item) {
  if (item instanceof MenuObject) return [await item._live(), item.kind];
  if (Array.isArray(item)) return /** @type {[number, Lumora.MenuKind]} */ (item);
  const made = await createFromDescription(item);
  return [made.rid, made.kind];
}

/** @param {any[] | any} items */
async function itemPayloads(items) {
  const list = Array.isArray(items) && !(items.length === 2 && typeof items[0] === "number") ? items : [items];
  const out = [];
  for (const item of list) out.push(await itemPayload(item));
  return out;
}

/** @param {[number, string, Lumora.MenuKind] | [number, string] | null} ref @param {Lumora.MenuKind} [kind] */
function wrap(ref, kind) {
  if (ref == null) return null;
  const k = ref.length === 3 ? ref[2] : kind || "Menu";
  const Class = CLASSES[k] || MenuObject;
  return new Class(ref[0], ref[1], k);
}

class MenuObject extends Resource {
  /** @param {number} rid @param {string} id @param {Lumora.MenuKind} kind */
  constructor(rid, id, kind) {
    super(rid);
    this.id = id;
    this.kind = kind;
  }

  _what() {
    return this.kind === "Menu" ? "menu" : "menu item";
  }

  /** @param {(rid: number, kind: any) => Promise<any>} body */
  async _call(body) {
    return body(await this._live(), this.kind);
  }
}

/** Text, for every kind but Menu. */
class TextItem extends MenuObject {
  text() {
    return this._call((rid, kind) => invoke("plugin:menu|text", { rid, kind }));
  }

  /** @param {string} text */
  setText(text) {
    return this._call((rid, kind) => invoke("plugin:menu|set_text", { rid, kind, text }));
  }
}

class EnabledItem extends TextItem {
  isEnabled() {
    return this._call((rid, kind) => invoke("plugin:menu|is_enabled", { rid, kind }));
  }

  /** @param {boolean} enabled */
  setEnabled(enabled) {
    return this._call((rid, kind) => invoke("plugin:menu|set_enabled", { rid, kind, enabled }));
  }
}

export class MenuItem extends EnabledItem {
  /** @param {string | null} accelerator */
  setAccelerator(accelerator) {
    return this._call((rid, kind) => invoke("plugin:menu|set_accelerator", { rid, kind, accelerator }));
  }
}

export class CheckMenuItem extends MenuItem {
  isChecked() {
    return this._call((rid) => invoke("plugin:menu|is_checked", { rid }));
  }

  /** @param {boolean} checked */
  setChecked(checked) {
    return this._call((rid) => invoke("plugin:menu|set_checked", { rid, checked }));
  }
}

export class IconMenuItem extends MenuItem {
  /** @param {any} icon */
  async setIcon(icon) {
    const value = await iconValue(icon);
    return this._call((rid, kind) => invoke("plugin:menu|set_icon", { rid, kind, icon: value }));
  }
}

export class PredefinedMenuItem extends TextItem {}

/** The container methods of menus and submenus. */
const containerMethods = {
  /** @this {MenuObject} @param {any} items */
  async append(items) {
    const payloads = await itemPayloads(items);
    return this._call((rid, kind) => invoke("plugin:menu|append", { rid, kind, items: payloads }));
  },
  /** @this {MenuObject} @param {any} items */
  async prepend(items) {
    const payloads = await itemPayloads(items);
    return this._call((rid, kind) => invoke("plugin:menu|prepend", { rid, kind, items: payloads }));
  },
  /** @this {MenuObject} @param {any} items @param {number} position */
  async insert(items, position) {
    const payloads = await itemPayloads(items);
    return this._call((rid, kind) => invoke("plugin:menu|insert", { rid, kind, items: payloads, position }));
  },
  /** @this {MenuObject} @param {MenuObject} item */
  async remove(item) {
    const child = await itemPayload(item);
    return this._call((rid, kind) => invoke("plugin:menu|remove", { rid, kind, item: child }));
  },
  /** @this {MenuObject} @param {number} position */
  async removeAt(position) {
    return wrap(await this._call((rid, kind) => invoke("plugin:menu|remove_at", { rid, kind, position })));
  },
  /** @this {MenuObject} */
  async items() {
    const refs = await this._call((rid, kind) => invoke("plugin:menu|items", { rid, kind }));
    return refs.map((ref) => wrap(ref));
  },
  /** @this {MenuObject} @param {string} id */
  async get(id) {
    return wrap(await this._call((rid, kind) => invoke("plugin:menu|get", { rid, kind, id })));
  },
  /**
   * @this {MenuObject}
   * @param {Lumora.Position | Lumora.PopupAt | null} [at] a plain {x, y} is logical
   * @param {string | null} [window]
   */
  popup(at, window) {
    const where = at == null ? undefined : "x" in at ? { Logical: at } : at;
    return this._call((rid, kind) => invoke("plugin:menu|popup", {
      rid, kind, ...(where ? { at: where } : {}), ...(window == null ? {} : { window }),
    }));
  },
};

export class Submenu extends EnabledItem {
  /** @param {any} icon */
  async setIcon(icon) {
    const value = await iconValue(icon);
    return this._call((rid, kind) => invoke("plugin:menu|set_icon", { rid, kind, icon: value }));
  }
}
Object.assign(Submenu.prototype, containerMethods);

export class Menu extends MenuObject {
  /** Makes this the menu bar of the calling window (or of `window`); resolves with the one it replaced. */
  async setAsWindowMenu(/** @type {string | null} */ window) {
    const rid = await this._live();
    return wrap(await invoke("plugin:menu|set_as_window_menu", window == null ? { rid } : { rid, window }), "Menu");
  }

  /** Makes this the menu of every window without its own; resolves with the one it replaced. */
  async setAsAppMenu() {
    const rid = await this._live();
    return wrap(await invoke("plugin:menu|set_as_app_menu", { rid }), "Menu");
  }
}
Object.assign(Menu.prototype, containerMethods);

/** @type {Record<string, any>} */
const CLASSES = {
  Menu, Submenu, MenuItem, Check: CheckMenuItem, Icon: IconMenuItem, Predefined: PredefinedMenuItem,
};

/**
 * Creates one item with `menu|new`; an onClick gets a channel that calls it with the item.
 * @param {Lumora.MenuKind} kind
 * @param {Record<string, any>} options
 * @param {((item: any) => void) | undefined} onClick
 */
function createNew(kind, options, onClick) {
  return withBridge(async (b) => {
    /** @type {any} */
    let made;
    const channel = onClick ? openChannel(b, () => onClick(made)) : undefined;
    const clean = Object.fromEntries(Object.entries(options).filter(([, v]) => v !== undefined));
    try {
      const [rid, id] = await invoke("plugin:menu|new", {
        kind, options: clean, ...(channel ? { handler: channel.ref } : {}),
      });
      made = new CLASSES[kind](rid, id, kind);
      return made;
    } catch (error) {
      if (channel) b.unregisterCallback(channel.id);
      throw error;
    }
  });
}

/** @param {Record<string, any>} o */
function clickable(o) {
  return { id: o.id, text: o.text, enabled: o.enabled, accelerator: o.accelerator };
}

/** Creates an item from a description, choosing its kind the way the shell's payloads do. */
function createFromDescription(/** @type {any} */ d) {
  if (d === null || typeof d !== "object") {
    return Promise.reject(new LumoraError("invalid-argument", "a menu item is an item object or a description of one"));
  }
  if ("item" in d) return createPredefinedItem(d.item, d.text);
  if ("checked" in d) return createCheckItem(d);
  if ("icon" in d && !("items" in d)) return createIconItem(d);
  if ("items" in d) return createSubmenu(d);
  return createItem(d);
}

/** @param {any} o */
function createItem(o) {
  return createNew("MenuItem", clickable(o), o.onClick);
}

/** @param {any} o */
function createCheckItem(o) {
  return createNew("Check", { ...clickable(o), checked: o.checked }, o.onClick);
}

/** @param {any} o */
async function createIconItem(o) {
  return createNew("Icon", { ...clickable(o), icon: await iconValue(o.icon) }, o.onClick);
}

/** @param {any} o */
async function createSubmenu(o) {
  const items = await itemPayloads(o.items || []);
  return createNew("Submenu", { id: o.id, text: o.text, enabled: o.enabled, icon: await iconValue(o.icon), items }, undefined);
}

/** @param {any} o */
async function createMenu(o = {}) {
  const items = await itemPayloads(o.items || []);
  return createNew("Menu", { id: o.id, items }, undefined);
}

/** @param {any} name @param {string} [text] */
async function createPredefinedItem(name, text) {
  let item = name;
  if (name && typeof name === "object" && name.About && name.About.icon !== undefined) {
    item = { About: { ...name.About, icon: await iconValue(name.About.icon) } };
  }
  return createNew("Predefined", { item, text }, undefined);
}

export const menu = {
  createMenu,
  createSubmenu,
  createItem,
  createCheckItem,
  createIconItem,
  createPredefinedItem,
  /** The default menu: Edit, Window and Help submenus. */
  createDefault: async () => {
    const [rid, id] = await invoke("plugin:menu|create_default");
    return new Menu(rid, id, "Menu");
  },
};

// ----------------------------------------------------------------------------------------
// opener

export const opener = {
  /** Opens a mailto:, tel:, http:// or https:// URL with the desktop's default handler. */
  openUrl: (/** @type {string} */ url) => invoke("plugin:opener|open_url", { url }),
  /** Shows files in the desktop's file manager. */
  revealItemInDir: (/** @type {string | string[]} */ paths) =>
    invoke("plugin:opener|reveal_item_in_dir", { paths: typeof paths === "string" ? [paths] : paths }),
};

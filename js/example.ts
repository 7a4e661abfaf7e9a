// A site page's script written against the module: the same code runs in a plain browser,
// where it says so, and in the shell, where it shows facts, follows the window and offers a
// context menu.
import { app, events, image, isLumora, menu, opener, path, win, type Unlisten } from "./lumora.js";

const out = document.getElementById("out");
const say = (text: string): void => {
  if (out) out.textContent += text + "\n";
};

async function main(): Promise<void> {
  if (!isLumora()) {
    say("Not running in Lumora desktop.");
    return;
  }
  const [name, version] = await Promise.all([app.name(), app.version()]);
  say(`${name} ${version}`);

  const size = await win.innerSize();
  say(`window ${size.width}x${size.height}`);
  const stopResize: Unlisten = await win.onResized(({ width, height }) => say(`resized to ${width}x${height}`));
  await win.onFocusChanged((focused) => say(focused ? "focused" : "blurred"));
  await win.onDragDrop((drag) => {
    if (drag.type === "drop") say(`dropped ${drag.paths.join(", ")}`);
  });
  const monitor = await win.of("main").currentMonitor();
  if (monitor) say(`on ${monitor.name ?? "a monitor"} at scale ${monitor.scaleFactor}`);

  const notes = await path.resolveDirectory("appData", "notes.txt");
  say(`notes in ${notes}, named ${await path.basename(notes, ".txt")}`);

  const stopHello = await events.listen<{ who: string }>("hello", (e) => say(`hello from ${e.payload.who}`));
  await events.emit("hello", { who: "the page" });
  await events.once("shell://theme-changed", (e) => say(`theme now ${e.payload}`));

  const dot = await image.createImage(new Uint8Array([0, 160, 90, 255]), 1, 1);
  const pixels: Uint8Array = await dot.rgba();
  say(`image of ${pixels.length} bytes`);

  const remember = await menu.createCheckItem({
    text: "&Remember me",
    checked: true,
    onClick: async (item) => say(`remember: ${await item.isChecked()}`),
  });
  const context = await menu.createMenu({
    items: [
      { text: "&Hello", id: "hello", accelerator: "Ctrl + Shift + H", onClick: (item) => say(`clicked ${item.id}`) },
      remember,
      { text: "With an icon", icon: dot },
      { text: "More", items: [{ text: "Inside" }] },
      { item: "Separator" },
      { item: { About: { name, version, icon: dot } } },
    ],
  });
  document.addEventListener("contextmenu", (e) => {
    e.preventDefault();
    void context.popup({ x: e.clientX, y: e.clientY });
  });
  const previous = await context.setAsWindowMenu();
  if (previous) await previous.close();
  for (const item of await context.items()) {
    if (item.kind !== "Predefined") say(`item ${await item.text()}`);
  }

  try {
    await path.dirname("/");
  } catch (error) {
    say(`dirname of / fails: ${String(error)}`);
  }
  document.querySelector("a.help")?.addEventListener("click", (e) => {
    e.preventDefault();
    void opener.openUrl("https://zoduviredez.com/help");
  });

  window.addEventListener("pagehide", () => {
    void stopResize();
    void stopHello();
  });
}

void main();

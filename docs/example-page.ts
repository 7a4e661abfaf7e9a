// A site page's script written against docs/lumora.d.ts: it shows the shell's version and the
// window's size, follows resizes, and offers a context menu whose clicks it reports.
/// <reference path="./lumora.d.ts" />

async function main(): Promise<void> {
  const bridge = window.__SHELL_INTERNALS__;
  const out = document.getElementById("out");
  const say = (text: string): void => {
    if (out) out.textContent += text + "\n";
  };
  if (!window.isShell || !bridge) {
    say("Not running in Lumora desktop.");
    return;
  }

  const [name, version] = await Promise.all([
    bridge.invoke("plugin:app|name"),
    bridge.invoke("plugin:app|version"),
  ]);
  say(`${name} ${version}`);

  const size = await bridge.invoke("plugin:window|inner_size", { label: "main" });
  say(`window ${size.width}x${size.height}`);

  const handler = bridge.transformCallback((e: Lumora.Event<Lumora.BuiltInEvents["shell://resize"]>) =>
    say(`resized to ${e.payload.width}x${e.payload.height}`),
  );
  const eventId = await bridge.invoke("plugin:event|listen", {
    event: "shell://resize",
    target: { kind: "Window", label: "main" },
    handler,
  });

  const clicks = bridge.transformCallback((m: Lumora.ChannelMessage<string>) => {
    if ("message" in m) say(`clicked ${m.message}`);
  });
  const [menu] = await bridge.invoke("plugin:menu|new", {
    kind: "Menu",
    options: {
      items: [
        { text: "&Hello", id: "hello", handler: `__CHANNEL__:${clicks}` },
        { text: "Remember", checked: true },
        { item: "Separator" },
        { item: { About: { name, version } } },
      ],
    },
  });
  document.addEventListener("contextmenu", (e) => {
    e.preventDefault();
    void bridge.invoke("plugin:menu|popup", { rid: menu, kind: "Menu" });
  });

  try {
    await bridge.invoke("plugin:path|dirname", { path: "/" });
  } catch (error) {
    say(`dirname of / fails: ${String(error)}`);
  }

  window.addEventListener("pagehide", () => {
    window.__SHELL_EVENT_PLUGIN_INTERNALS__?.unregisterListener("shell://resize", eventId);
    void bridge.invoke("plugin:event|unlisten", { event: "shell://resize", eventId });
  });
}

void main();

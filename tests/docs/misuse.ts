// Calls the declarations must refuse: each line under @ts-expect-error has to be an error,
// so tsc fails when a declaration becomes too loose to catch it.
/// <reference path="../../docs/lumora.d.ts" />

declare const bridge: Lumora.Internals;

async function misuse(): Promise<void> {
  // @ts-expect-error a required argument is missing
  await bridge.invoke("plugin:path|join");
  // @ts-expect-error `paths` is an array of strings
  await bridge.invoke("plugin:path|join", { paths: "a/b" });
  // @ts-expect-error the argument is `eventId`, not `id`
  await bridge.invoke("plugin:event|unlisten", { event: "x", id: 1 });
  // @ts-expect-error targets with a label need it
  await bridge.invoke("plugin:event|emit_to", { event: "x", target: { kind: "Window" } });
  // @ts-expect-error a command without arguments takes none
  await bridge.invoke("plugin:app|version", { label: "main" });
  // @ts-expect-error channels are "__CHANNEL__:" and a number
  await bridge.invoke("plugin:menu|new", { kind: "MenuItem", handler: "channel-5" });
  // @ts-expect-error not a menu kind
  await bridge.invoke("plugin:menu|items", { rid: 1, kind: "Tray" });

  const size = await bridge.invoke("plugin:window|inner_size");
  // @ts-expect-error a size has width and height
  size.x;
  const theme: Lumora.Theme = await bridge.invoke("plugin:window|theme");
  // @ts-expect-error theme is "light" or "dark"
  const bad: "blue" = theme;
  void bad;

  // Identifiers outside the grant list are typed loosely.
  const anything: unknown = await bridge.invoke("plugin:window|start_dragging");
  void anything;
}
void misuse;

// Calls the module's declarations must refuse: each line under @ts-expect-error has to be an
// error, so tsc fails when a declaration becomes too loose to catch it.
import { app, events, image, menu, path, win } from "../../js/lumora.js";

async function misuse(): Promise<void> {
  // @ts-expect-error directories are named, not numbered
  await path.resolveDirectory(14);
  // @ts-expect-error not a directory name
  await path.resolveDirectory("appdata");
  // @ts-expect-error join takes strings
  await path.join(["a", "b"]);
  // @ts-expect-error version takes no argument
  await app.version("x");
  const size = await win.innerSize();
  // @ts-expect-error a size has width and height
  size.x;
  // @ts-expect-error theme is "light" or "dark"
  const bad: "blue" = await win.theme();
  void bad;
  // @ts-expect-error a resize carries a size
  await win.onResized((p: { x: number }) => p);
  // @ts-expect-error a label target needs its label
  await events.emitTo({ kind: "Window" }, "x");
  await events.listen("shell://move", (e) => {
    // @ts-expect-error a move carries a position
    e.payload.width;
  });
  const dot = await image.createImage([0, 0, 0, 255], 1, 1);
  // @ts-expect-error rgba() gives bytes, not numbers
  const numbers: number[] = await dot.rgba();
  void numbers;
  // @ts-expect-error an item needs its text
  await menu.createItem({ id: "x" });
  // @ts-expect-error not a predefined item
  await menu.createPredefinedItem("Explode");
  const item = await menu.createItem({ text: "x" });
  // @ts-expect-error plain items have no check mark
  await item.isChecked();
  const bar = await menu.createMenu();
  // @ts-expect-error a menu has no text
  await bar.text();
}
void misuse;

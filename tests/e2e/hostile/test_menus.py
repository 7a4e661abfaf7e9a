"""Menus a page builds to hang the shell or exhaust its memory: a menu put inside itself, a
chain of submenus each holding the next one twice, a menu bar of 20 000 items, and one large
image shown by hundreds of items. Each is refused with its text, or built without a copy of the
image per item, and the shell keeps answering."""

from hostile import HostileCase, harness

INSIDE_ITSELF = "menu error: a menu cannot contain itself"
TOO_LARGE = "menu error: a menu bar or pop-up may show at most 3000 items"
TOO_WIDE = "menu error: one menu of a menu bar or pop-up may hold at most 250 items"
SIDE = 1024  # the image: SIDE x SIDE pixels, 4 MiB of RGBA
ICON_ITEMS = 400

PAGE = """<!doctype html><meta charset="utf-8"><script src="/e2e.js"></script><script>
(async () => {
  const invoke = window.__SHELL_INTERNALS__.invoke;
  const step = async (name, p) => { try { return await p; } catch (e) {
    e2e.report({page: "menus-before-icons", failed: name + ": " + String(e)}); throw e; } };
  const settle = (p) => p.then((v) => ({ok: true, value: v}), (e) => ({ok: false, error: String(e)}));
  const out = {page: "menus"};
  const [menu] = await invoke("plugin:menu|new", {kind: "Menu"});
  out.self = await settle(invoke("plugin:menu|append", {rid: menu, kind: "Menu", items: [[menu, "Menu"]]}));
  const [sub] = await step("sub", invoke("plugin:menu|new", {kind: "Submenu", options: {text: "sub", items: [[menu, "Menu"]]}}));
  out.through = await settle(invoke("plugin:menu|append", {rid: menu, kind: "Menu", items: [[sub, "Submenu"]]}));
  // 16 levels, each submenu holding the next one twice: 131 070 items to realise.
  let [bottom] = await step("bottom", invoke("plugin:menu|new", {kind: "Submenu", options: {text: "bottom"}}));
  for (let i = 0; i < 15; i++) {
    const [up] = await invoke("plugin:menu|new", {kind: "Submenu", options: {text: "level"}});
    await invoke("plugin:menu|append", {rid: up, kind: "Submenu", items: [[bottom, "Submenu"], [bottom, "Submenu"]]});
    bottom = up;
  }
  const [deep] = await invoke("plugin:menu|new", {kind: "Menu", options: {items: [[bottom, "Submenu"], [bottom, "Submenu"]]}});
  out.deepBar = await settle(invoke("plugin:menu|set_as_window_menu", {rid: deep}));
  out.deepApp = await settle(invoke("plugin:menu|set_as_app_menu", {rid: deep}));
  out.deepPopup = await settle(invoke("plugin:menu|popup", {rid: deep, kind: "Menu"}));
  out.version = await settle(invoke("plugin:app|version"));
  const items = Array.from({length: 20000}, (_, i) => ({text: "item " + i}));
  const [wide] = await step("wide", invoke("plugin:menu|new", {kind: "Menu", options: {items}}));
  out.wideBar = await settle(invoke("plugin:menu|set_as_window_menu", {rid: wide}));
  const image = await step("image", invoke("plugin:image|new", {rgba: new Array(SIDE * SIDE * 4).fill(0), width: SIDE, height: SIDE}));
  await e2e.report({page: "menus-before-icons"});
  await new Promise((resolve) => setTimeout(resolve, 1500));
  const half = Array.from({length: ICON_ITEMS / 2}, () => ({text: "icon", icon: image}));
  const [icons] = await invoke("plugin:menu|new", {kind: "Menu", options: {items: [
      {text: "one", items: half}, {text: "two", items: half}]}});
  out.iconBar = await settle(invoke("plugin:menu|set_as_window_menu", {rid: icons}));
  // Every change builds the bar again.
  const [first] = (await invoke("plugin:menu|items", {rid: icons, kind: "Menu"}))[0];
  for (let i = 0; i < 3; i++) {
    await invoke("plugin:menu|set_text", {rid: first, kind: "Submenu", text: "one " + i});
    await new Promise((resolve) => setTimeout(resolve, 300));
  }
  out.after = await settle(invoke("plugin:app|version"));
  e2e.report(out);
})();
</script>""".replace("SIDE", str(SIDE)).replace("ICON_ITEMS", str(ICON_ITEMS))


def resident_mib(pid: int) -> float:
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("VmRSS:"):
            return int(line.split()[1]) / 1024
    raise AssertionError("no VmRSS")


class MenuBudgets(HostileCase):
    def test_menus_that_would_hang_or_exhaust_the_shell(self):
        self.site.add_page("/hostile/menus.html", PAGE)
        shell = self.start_shell("/hostile/menus.html")
        shell.wait_window()
        ready = self.site.expect_report(harness.TIMEOUT + 30, page="menus-before-icons")
        self.assertNotIn("failed", ready)
        before = resident_mib(shell.pid)
        report = self.site.expect_report(harness.TIMEOUT + 30, page="menus")
        after = resident_mib(shell.pid)
        self.assertEqual(report["self"], {"ok": False, "error": INSIDE_ITSELF})
        self.assertEqual(report["through"], {"ok": False, "error": INSIDE_ITSELF})
        for name in ("deepBar", "deepApp", "deepPopup"):
            self.assertEqual(report[name], {"ok": False, "error": TOO_LARGE}, name)
        self.assertEqual(report["version"], {"ok": True, "value": "0.1.2"})
        self.assertEqual(report["wideBar"], {"ok": False, "error": TOO_LARGE})
        self.assertEqual(report["iconBar"], {"ok": True, "value": None})
        self.assertEqual(report["after"], {"ok": True, "value": "0.1.2"})
        # A copy of the 4 MiB image per item would be 1.6 GiB a build.
        print(f"\n{ICON_ITEMS} items showing one {SIDE}x{SIDE} image, built 4 times: the shell "
              f"grew from {before:.0f} to {after:.0f} MiB")
        self.assertLess(after - before, 256, "the image was copied per item")
        self.assertTrue(shell.running(), shell.diagnostics())

    def test_one_menu_wider_than_a_level_may_be_is_refused(self):
        page = ('<!doctype html><meta charset="utf-8"><script src="/e2e.js"></script><script>'
                '(async () => { const invoke = window.__SHELL_INTERNALS__.invoke;'
                ' const items = Array.from({length: 251}, (_, i) => ({text: "x" + i}));'
                ' const [bar] = await invoke("plugin:menu|new", {kind: "Menu", options: {items}});'
                ' const result = await invoke("plugin:menu|popup", {rid: bar, kind: "Menu"})'
                '   .then((v) => ({ok: true, value: v}), (e) => ({ok: false, error: String(e)}));'
                ' e2e.report({page: "wide", result}); })();</script>')
        self.site.add_page("/hostile/wide-menu.html", page)
        shell = self.start_shell("/hostile/wide-menu.html")
        shell.wait_window()
        report = self.site.expect_report(page="wide")
        self.assertEqual(report["result"], {"ok": False, "error": TOO_WIDE})
        self.assertTrue(shell.running(), shell.diagnostics())


if __name__ == "__main__":
    harness.main()

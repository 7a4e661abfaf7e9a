// Calls one native command through the page bridge and shows what came back.
const button = document.getElementById("version");
const result = document.getElementById("version-result");

function show(text, isError) {
  result.textContent = text;
  result.classList.toggle("error", isError);
}

button.addEventListener("click", async () => {
  const bridge = window.__SHELL_INTERNALS__;
  if (!bridge || typeof bridge.invoke !== "function") {
    show("The page bridge is not available: open this page in Lumora desktop.", true);
    return;
  }
  show("Asking…", false);
  try {
    const version = await bridge.invoke("plugin:app|version");
    show(`Reply: ${JSON.stringify(version)}`, false);
  } catch (error) {
    show(`Error: ${typeof error === "string" ? error : JSON.stringify(error)}`, true);
  }
});

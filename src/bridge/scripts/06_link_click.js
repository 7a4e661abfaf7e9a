// Links meant for a new window open in the desktop's default handler instead.
window.addEventListener('click', function (event) {
  if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
  const link = event
    .composedPath()
    .find((node) => node instanceof Node && node.nodeName.toUpperCase() === 'A');
  if (!link || typeof link.href !== 'string' || link.href === '') return;
  if (!(link.target === '_blank' || event.ctrlKey || event.shiftKey)) return;
  let url;
  try {
    url = new URL(link.href);
  } catch (_) {
    return;
  }
  // The external schemes of the shell's access catalogue; a unit test keeps the two alike.
  if (!['http:', 'https:', 'mailto:', 'tel:'].includes(url.protocol)) return;
  event.preventDefault();
  window.__SHELL_INTERNALS__.invoke('plugin:opener|open_url', { url: url.toString() });
});

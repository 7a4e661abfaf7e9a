// Window dragging and maximising from elements marked data-shell-drag-region.
(function () {
  const osName = __TEMPLATE_os_name__;
  const attribute = 'data-shell-drag-region';
  const clickableTags = new Set(['A', 'BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'LABEL', 'SUMMARY']);
  const clickableRoles = new Set([
    'button',
    'link',
    'menuitem',
    'tab',
    'checkbox',
    'radio',
    'switch',
    'option',
  ]);

  function isClickable(element) {
    if (clickableTags.has(element.tagName)) return true;
    const editable = element.getAttribute('contenteditable');
    if (editable !== null && editable !== 'false') return true;
    const tabindex = element.getAttribute('tabindex');
    if (tabindex !== null && tabindex !== '-1') return true;
    return clickableRoles.has(element.getAttribute('role'));
  }

  function isDragRegion(path) {
    const innermost = path[0];
    for (const element of path) {
      if (!(element instanceof HTMLElement)) continue;
      const value = element.getAttribute(attribute);
      if (value === null) {
        if (isClickable(element)) return false;
        continue;
      }
      if (value === 'false') return false;
      if (value === 'deep') return true;
      if (value === '' || value === 'true') return element === innermost;
    }
    return false;
  }

  // The site is not granted start_dragging, so every press is refused; the refusal is dropped
  // here rather than left to surface as an unhandled rejection per press.
  function startDragging() {
    window.__SHELL_INTERNALS__.invoke('plugin:window|start_dragging').catch(() => {});
  }

  if (osName !== 'macos') {
    document.addEventListener('mousedown', (event) => {
      if (event.button !== 0 || (event.detail !== 1 && event.detail !== 2)) return;
      if (!isDragRegion(event.composedPath())) return;
      event.preventDefault();
      event.stopImmediatePropagation();
      if (event.detail === 2) {
        window.__SHELL_INTERNALS__.invoke('plugin:window|internal_toggle_maximize');
      } else {
        startDragging();
      }
    });
  } else {
    // There, a double click maximises on release and a press only starts the drag.
    document.addEventListener('mousedown', (event) => {
      if (event.button !== 0 || event.detail !== 1) return;
      if (!isDragRegion(event.composedPath())) return;
      event.preventDefault();
      event.stopImmediatePropagation();
      startDragging();
    });
    document.addEventListener('mouseup', (event) => {
      if (event.button !== 0 || event.detail !== 2) return;
      if (!isDragRegion(event.composedPath())) return;
      window.__SHELL_INTERNALS__.invoke('plugin:window|internal_toggle_maximize');
    });
  }
})();

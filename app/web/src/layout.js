// The page's layout that a person sets and the page keeps across reloads: the width of the task panel
// (the splitter between it and the 3D view) and the widths of the list's columns. Kept in the browser's
// local storage, which is the server's origin's own (127.0.0.1 and its port).

const KEY = 'qelhost.page.layout';
const PANEL_MIN = 300; // the list's three columns stay readable
const VIEW_MIN = 240; // and the 3D view stays usable
export const COLUMN_MIN = 40;

function load() {
  try {
    const saved = JSON.parse(window.localStorage.getItem(KEY) || '{}');
    return {
      panel: Number.isFinite(saved.panel) ? saved.panel : null,
      columns: saved.columns && typeof saved.columns === 'object' ? saved.columns : {},
    };
  } catch {
    return { panel: null, columns: {} };
  }
}

const layout = load();

function save() {
  try {
    window.localStorage.setItem(KEY, JSON.stringify(layout));
  } catch {
    // storage refused (private window, quota): the layout holds for this page only
  }
}

// The width a column was given by hand, in pixels, or null.
export function columnWidth(index) {
  const width = layout.columns[index];
  return Number.isFinite(width) ? width : null;
}

export function setColumnWidth(index, width) {
  layout.columns[index] = Math.max(COLUMN_MIN, Math.round(width));
  save();
}

export function resetColumnWidth(index) {
  delete layout.columns[index];
  save();
}

const clampPanel = (width) => Math.round(Math.max(PANEL_MIN, Math.min(width, window.innerWidth - VIEW_MIN)));

// The splitter between the panel and the 3D view: dragged, or moved with the arrow keys (Shift: further),
// Home and End; a double-click gives the panel its default width again. `app` carries --panel-width.
export function installSplitter(splitter, panel, app) {
  const apply = (width, { keep = true } = {}) => {
    if (width === null) {
      app.style.removeProperty('--panel-width');
    } else {
      app.style.setProperty('--panel-width', `${clampPanel(width)}px`);
    }
    splitter.setAttribute('aria-valuenow', String(Math.round(panel.getBoundingClientRect().width)));
    splitter.setAttribute('aria-valuemin', String(PANEL_MIN));
    splitter.setAttribute('aria-valuemax', String(Math.max(PANEL_MIN, window.innerWidth - VIEW_MIN)));
    if (keep) {
      layout.panel = width === null ? null : clampPanel(width);
      save();
    }
  };
  apply(layout.panel, { keep: false });

  let drag = null;
  splitter.addEventListener('pointerdown', (event) => {
    if (event.button !== 0) return;
    event.preventDefault();
    splitter.setPointerCapture(event.pointerId);
    drag = { x: event.clientX, width: panel.getBoundingClientRect().width };
    splitter.classList.add('dragging');
  });
  splitter.addEventListener('pointermove', (event) => {
    if (!drag) return;
    apply(drag.width + event.clientX - drag.x, { keep: false });
  });
  const end = (event) => {
    if (!drag) return;
    apply(drag.width + event.clientX - drag.x);
    drag = null;
    splitter.classList.remove('dragging');
  };
  splitter.addEventListener('pointerup', end);
  splitter.addEventListener('pointercancel', end);
  splitter.addEventListener('dblclick', () => apply(null));
  splitter.addEventListener('keydown', (event) => {
    const width = panel.getBoundingClientRect().width;
    const step = event.shiftKey ? 64 : 16;
    const widths = {
      ArrowLeft: width - step,
      ArrowRight: width + step,
      Home: PANEL_MIN,
      End: window.innerWidth - VIEW_MIN,
    };
    if (!(event.key in widths)) return;
    event.preventDefault();
    apply(widths[event.key]);
  });
  // A narrower window keeps the 3D view in sight.
  window.addEventListener('resize', () => apply(layout.panel, { keep: false }));
}

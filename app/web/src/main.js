// The page: one page state from the server, drawn; every user gesture sent as one journal line, and the
// state that comes back drawn in its place. The page keeps nothing of the model beyond the last state.

import { getBinary, getGeometryLines, getScene, getState, postGesture } from './api.js';
import { DialogView, findNode, isInsensitive } from './dialog.js';
import { clickGesture, editGesture, menuGesture, pickGesture, selectGesture } from './gesture.js';
import { count, toggled, withRange } from './selection.js';
import { Viewer } from './viewer.js';

const $ = (id) => document.getElementById(id);
const VIEWER_HINT = $('viewer-hint').textContent;

const page = {
  state: null,
  anchor: null, // the line a Shift-click extends from
  queue: Promise.resolve(),
  pending: 0, // gestures queued or in flight
  renderedRevision: null, // the revision whose list and 3D view are drawn
  errors: [],
  sceneLoaded: false,
  renderWaiters: [], // resolved with the revision each time a state is drawn
};

// The dialog's widget tree: its window, null when the command has no dialog.
const treeOf = (state) => (state ? state.window : null);
const listNode = () => findNode(treeOf(page.state), (node) => node.type === 'MultiList');
const menuIsOpen = () => !$('menu-layer').hidden;

function showError(error, { quiet = false } = {}) {
  const text = error && error.message ? error.message : String(error);
  page.errors.push(text);
  if (quiet) return;
  const status = $('status');
  status.classList.add('error');
  $('status-message').textContent = `Error: ${text}`;
}

// Gestures go out one at a time, in the order the user made them. `make` builds the gesture from the
// state that is current when its turn comes, or returns null for nothing to send.
function send(make) {
  page.pending += 1;
  page.queue = page.queue
    .then(async () => {
      if (!page.state || page.state.ended) return;
      const gesture = typeof make === 'function' ? await make() : make;
      if (!gesture) return;
      try {
        await apply(await postGesture(gesture));
      } catch (error) {
        showError(error);
        // The session is unchanged; draw the state again (an editor the user closed comes back).
        await apply(page.state);
      }
    })
    .finally(() => {
      page.pending -= 1;
    });
  return page.queue;
}

const sameRanges = (a, b) => JSON.stringify(a) === JSON.stringify(b);

const handlers = {
  select(line, { ctrl, shift }) {
    send(() => {
      const current = (listNode() && listNode().selection) || [];
      let next;
      if (shift) {
        const anchor = page.anchor ?? (current.length ? current[0][0] : line);
        next = withRange(ctrl ? current : [], anchor, line);
      } else {
        page.anchor = line;
        next = ctrl ? toggled(current, line) : [[line, line]];
      }
      // A click on the only selected line changes nothing; it is not sent.
      return sameRanges(next, current) && !menuIsOpen() ? null : selectGesture(next);
    });
  },
  menu(line, x, y) {
    dialog.menuAnchor = { line, x, y };
    send(menuGesture(line));
  },
  activate(line, column) {
    send(() => {
      const selected = (listNode() && listNode().selection) || [];
      return selected.length ? `activate ${column}` : null;
    });
  },
  commit(text) {
    send(editGesture(text));
  },
  cancel() {
    send('cancel-edit');
  },
  menuItem(name) {
    send(clickGesture(name));
  },
  closeMenu() {
    send(() => (menuIsOpen() ? 'close-menu' : null));
  },
  pick(part) {
    send(pickGesture(part));
  },
  // A click in 3D outside the pick: the annotations whose geometry is there are selected (Ctrl: added), as
  // the journal's own select; nothing there clears the selection.
  clickModel({ geometryId, partId, ctrl }) {
    let reveal = null;
    let remark = '';
    send(async () => {
      const current = (listNode() && listNode().selection) || [];
      const clear = () => (ctrl || !current.length ? null : selectGesture([]));
      if (!geometryId) {
        if (partId) remark = `No annotation's geometry is here (part ${partId})`;
        return clear();
      }
      const { annotationLines } = await getGeometryLines(geometryId);
      if (!annotationLines.length) {
        remark = `No annotation holds ${geometryId}`;
        return clear();
      }
      reveal = annotationLines[0][0];
      page.anchor = reveal;
      const next = ctrl ? annotationLines.reduce((ranges, [a, b]) => withRange(ranges, a, b), current) : annotationLines;
      return sameRanges(next, current) ? null : selectGesture(next);
    }).then(() => {
      // Said once the state it leads to is drawn (a new highlight takes the view's last remark away).
      viewer.note(remark);
      if (reveal !== null && dialog.list()) dialog.list().ensureVisible(reveal);
    });
  },
  error: showError,
};

const dialog = new DialogView($('dialog'), $('menu-layer'), handlers);
const viewer = new Viewer($('viewer'), { pick: handlers.pick, clickModel: handlers.clickModel, error: showError });

async function apply(state) {
  page.state = state;
  const tree = treeOf(state);
  document.title = `${(tree && tree.text) || 'Connection'} – qelhost`;
  // Once the command has ended the state has no window: the last one drawn stays, under the outcome.
  if (tree || !state.ended) dialog.render(tree);
  const insensitive = state.state && state.state.awaitsPick !== undefined ? state.state.awaitsPick : isInsensitive(state.sensitivity);
  $('panel').classList.toggle('insensitive', insensitive);
  $('prompt').hidden = !insensitive;
  $('viewer').classList.toggle('awaiting-pick', insensitive);
  const prompt = (state.state && state.state.message) || 'Pick a part in the 3D view';
  $('prompt-text').textContent = prompt;
  $('viewer-hint').textContent = insensitive ? `${prompt}: click it here` : VIEWER_HINT;

  const status = $('status');
  status.classList.remove('error');
  // Once the command has ended there is no state message: the line says how it ended.
  const ended = state.ended ? `The command ended with ${state.ended.by}` : '';
  $('status-message').textContent = (state.state && state.state.message) || ended;
  $('status-state').textContent = (state.state && state.state.name) || '';
  const list = listNode();
  const selected = list ? count(list.selection || []) : 0;
  $('status-count').textContent = list
    ? `${list.lineCount} lines${selected ? ` · ${selected} selected` : ''} · ${state.highlighted ? state.highlighted.count : 0} highlighted`
    : '';
  drawMessages(state.messages || []);

  $('ok').disabled = Boolean(state.ended) || insensitive;
  $('cancel').disabled = Boolean(state.ended);
  drawEnded(state.ended);

  viewer.setPicking(Boolean(insensitive));
  viewer.applyHighlight((state.highlighted && state.highlighted.targets) || [], selectionContext(list));
  const revision = state.revision;
  await Promise.all([dialog.list() ? dialog.list().whenDrawn() : null, viewer.whenDrawn()]);
  if (page.state === state) {
    page.renderedRevision = revision;
    const waiters = page.renderWaiters;
    page.renderWaiters = [];
    for (const resolve of waiters) resolve(revision);
  }
}

// What the 3D view says about the selection: how many lines, and whether every selected annotation line the
// page has read is outdated.
function selectionContext(list) {
  const selection = (list && list.selection) || [];
  const view = dialog.list();
  let annotations = 0;
  let outdated = 0;
  for (const [first, last] of selection) {
    for (let line = first; line <= Math.min(last, first + 200); ++line) {
      const cells = view ? view.cellsOf(line) : null;
      if (!cells || !cells[2] || cells[2].text === '') continue;
      annotations += 1;
      if (cells[3] && cells[3].text !== '' && !cells[3].icon) outdated += 1;
    }
  }
  return { selected: count(selection), outdated: annotations > 0 && outdated === annotations };
}

function drawMessages(messages) {
  const box = $('messages');
  box.replaceChildren(
    ...messages.map((text) => {
      const item = document.createElement('li');
      item.textContent = text;
      if (/^(warning|error)\b/i.test(text)) item.className = /^error/i.test(text) ? 'error' : 'warning';
      return item;
    }),
  );
  box.hidden = messages.length === 0;
}

function drawEnded(ended) {
  const box = $('ended');
  box.hidden = !ended;
  if (!ended) return;
  const saved = ended.saved
    ? `Saved ${ended.saved}${ended.bytes != null ? ` (${ended.bytes} bytes)` : ''}.`
    : 'Nothing was saved.';
  $('ended-title').textContent = `The command ended with ${ended.by}.`;
  $('ended-saved').textContent = saved;
}

// Buttons, keys and clicks beside the menu.
$('ok').addEventListener('click', () => send('ok'));
$('cancel').addEventListener('click', () => send('cancel'));
$('menu-layer').addEventListener('mousedown', (event) => {
  if (event.target === $('menu-layer')) handlers.closeMenu();
});
$('menu-layer').addEventListener('contextmenu', (event) => {
  event.preventDefault();
  if (event.target === $('menu-layer')) handlers.closeMenu();
});
document.addEventListener('keydown', (event) => {
  if (event.target instanceof HTMLInputElement) return;
  if (event.key === 'Escape' && menuIsOpen()) {
    event.preventDefault();
    handlers.closeMenu();
    return;
  }
  const list = listNode();
  if (!list || !list.lineCount || (event.key !== 'ArrowDown' && event.key !== 'ArrowUp')) return;
  if (!document.activeElement || !document.activeElement.closest('.multilist')) return;
  event.preventDefault();
  const current = list.selection && list.selection.length ? list.selection[list.selection.length - 1][1] : -1;
  const line = Math.max(0, Math.min(list.lineCount - 1, current + (event.key === 'ArrowDown' ? 1 : -1)));
  handlers.select(line, { ctrl: false, shift: event.shiftKey });
  dialog.list().ensureVisible(line);
});

// What the tests read: the lines shown, the geometry lit in 3D and the revision drawn.
window.qelTest = {
  get revision() {
    return page.state ? page.state.revision : null;
  },
  get renderedRevision() {
    return page.renderedRevision;
  },
  get sceneLoaded() {
    return page.sceneLoaded;
  },
  get sceneMode() {
    return viewer.mode;
  },
  get errors() {
    return [...page.errors];
  },
  state: () => page.state,
  shownLines: () => (dialog.list() ? dialog.list().shownLines() : []),
  litGeometry: () => viewer.litGeometry(),
  litPixels: () => viewer.litPixels(),
  litOnScreen: () => viewer.litOnScreen(),
  pixelAt: (x, y) => viewer.pixelAt(x, y),
  viewerContext: () => viewer.contextFacts(),
  viewerWords: () => ({
    lit: viewer.litLine.hidden ? '' : viewer.litLine.textContent,
    note: viewer.noteLine.hidden ? '' : viewer.noteLine.textContent,
    tooltip: viewer.tooltip.hidden ? '' : viewer.tooltip.textContent,
  }),
  get frameCount() {
    return viewer.frameCount;
  },
  screenPointOfPart: (id) => viewer.screenPointOf(id),
  screenPointOfGeometry: (id) => viewer.screenPointOf(null, id),
  scrollToLine: (line) => dialog.list() && dialog.list().scrollToLine(line),
  // Resolves once no gesture is waiting and the last state is drawn, list and 3D view, and the lines in
  // view are drawn (a scroll fetches lines without any gesture).
  async idle() {
    for (;;) {
      await page.queue;
      if (page.pending === 0 && page.state && page.renderedRevision === page.state.revision && page.sceneLoaded) {
        const list = dialog.list();
        if (!list) return;
        await list.whenDrawn();
        if (page.pending === 0 && page.renderedRevision === page.state.revision) return;
        continue;
      }
      await Promise.race([new Promise((resolve) => page.renderWaiters.push(resolve)), new Promise((resolve) => setTimeout(resolve, 50))]);
    }
  },
  // Resolves with the revision of the next state drawn.
  nextRender: () => new Promise((resolve) => page.renderWaiters.push(resolve)),
  finishFrame: () => viewer.finishFrame(),
  frameSelection: () => viewer.frameSelection(),
  fitAll: () => viewer.fitAll(),
  timeFrame: () => viewer.timeFrame(),
  orbitBy: (degrees) => viewer.orbitBy(degrees),
  zoomBy: (factor) => viewer.zoomBy(factor),
};

async function start() {
  try {
    const [state, scene] = await Promise.all([getState(), getScene()]);
    await viewer.load(scene, getBinary);
    page.sceneLoaded = true;
    await apply(state);
  } catch (error) {
    page.sceneLoaded = true;
    showError(error);
  }
}

start();
